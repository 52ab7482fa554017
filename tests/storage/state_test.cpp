/*
 * Exercises the persisted state document through loads, saves and updates, then checks the bytes,
 * parsed keys, backups and log lines left on disk. The fixture wipes the state file, log and
 * backups folder before and after a test, so backup and log counts start at zero. Many
 * expectations read the file with JsonFile or ReadBytes as well as through State, because State
 * can answer from memory. The two-process tests start this same binary again with a filter that
 * picks a disabled worker test, and an environment variable tells that worker it was started by
 * its parent. The variable must be set before the child starts and cleared once it has ended.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "core/platform/shell.h"
#include "core/storage/json_file.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "core/storage/state_keys.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::ReadBytes;
using test::WriteBytes;

// A null value removes the variable: _putenv_s does that when given an empty string, while POSIX
// needs unsetenv. Passing "" is therefore not portable here, since it removes the variable on
// Windows but leaves it set and empty elsewhere. Child processes inherit whatever is set at the
// time they start.
void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// With the error_code overload a folder that cannot be opened gives an end iterator, so the result
// is an empty list and no exception. Directory order is unspecified, so callers sort the contents
// or expect a single file.
std::vector<fs::path> Backups() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Paths::BackupsDir(), ec)) files.push_back(e.path());
    return files;
}

// A final newline adds no empty line, but an unfinished last line counts. "a\nb\n" has size 4: the
// second line ends at 3, start becomes 4 and the loop stops with two lines.
std::vector<std::string> LogLines() {
    std::string bytes = ReadBytes(Paths::LogFile());
    // Searching backwards from position 0 can match only at the start, so this tests for a UTF-8
    // byte order mark, which would otherwise stick to the first line.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class StateTest : public testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    // The state file and the backups folder go through remove_all because tests put a folder in
    // place of the first and a plain file in place of the second. The backups folder is created
    // again so that tests begin with it present and empty.
    static void Clean() {
        std::error_code ec;
        fs::remove_all(Paths::StateFile(), ec);
        fs::remove(Paths::LogFile(), ec);
        fs::remove_all(Paths::BackupsDir(), ec);
        fs::create_directories(Paths::BackupsDir(), ec);
    }
    // Drops the result of Update, so a refused update goes unnoticed here and shows only in the
    // file or the log. Capturing by reference is enough because the action runs before Update
    // returns.
    static void Put(const char* key, JsonValue value) {
        State::Update([&](JsonValue& doc) { doc[key] = value; });
    }
};

TEST_F(StateTest, NoFileReadsEmptyAndTheFirstUpdateCreatesItInTheHomeFolder) {
    EXPECT_EQ(State::Load(), JsonValue::object());
    EXPECT_TRUE(State::AppliedIds().empty());
    Put("game_mode", true);
    ASSERT_TRUE(fs::exists(Paths::Home() / ".korvane_state.json"));
    // Compares exact bytes: CRLF line ends, two spaces of indent and no newline after the closing
    // brace, whatever the platform.
    EXPECT_EQ(ReadBytes(Paths::StateFile()), "{\r\n  \"game_mode\": true\r\n}");
    EXPECT_EQ(State::AppliedIds(), std::vector<std::string>{"game_mode"});
}

TEST_F(StateTest, AFileThatIsNoObjectReadsEmptyAndIsOverwritten) {
    struct Case {
        std::string bytes;
        bool backedUp;
    } cases[] = {
        {"[]", false},
        {"null", false},
        {"", false},
        {"  \r\n", false},
        {"not json", true},
        {"{\"a\":true,", true},
        {"[1,2]", true},
        {"\"text\"", true},
        {"{\"a\":1,}", true},
        // an object nested deeper than any document of ours: refused whole
        {"{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", true},
    };
    // A backup is due only when overwriting would lose something. An empty array, null, an empty
    // file and bare whitespace hold nothing, while [1,2] is valid JSON yet is still copied.
    // Cleaning on each pass keeps the count at 0 or 1 per case.
    for (const auto& c : cases) {
        Clean();
        WriteBytes(Paths::StateFile(), c.bytes);
        // Cut to 20 characters because the deeply nested case is over 200,000 bytes long.
        SCOPED_TRACE(c.bytes.substr(0, 20));
        EXPECT_EQ(State::Load(), JsonValue::object());
        EXPECT_TRUE(State::AppliedIds().empty());
        Put("b", true);
        EXPECT_EQ(JsonFile::Load(Paths::StateFile()), (JsonValue{{"b", true}}));
        const auto backups = Backups();
        ASSERT_EQ(backups.size(), c.backedUp ? 1u : 0u);
        if (c.backedUp) {
            // The copy must hold the raw bytes, since text that does not parse cannot be written
            // out again from a document.
            EXPECT_EQ(ReadBytes(backups[0]), c.bytes);
        }
    }
}

TEST_F(StateTest, ADamagedFileIsCopiedAsideOnceBeforeTheFirstSaveOverIt) {
    // Ends in the middle of a value, like a write that was cut short. The first key is complete,
    // but the document is still refused as a whole.
    const std::string damaged = "{\r\n  \"_v16_registry_originals\": {\"k\": 1},\r\n  \"power\": tru";
    WriteBytes(Paths::StateFile(), damaged);
    EXPECT_EQ(State::Load(), JsonValue::object());
    EXPECT_TRUE(Backups().empty());  // reading alone copies nothing
    EXPECT_EQ(ReadBytes(Paths::StateFile()), damaged);

    Put("a", true);
    Put("b", true);
    // The first Put replaced the damaged text with a valid document, so the second one finds
    // nothing to copy and the count stays at one.
    const auto files = Backups();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ReadBytes(files[0]), damaged);
    const std::string name = Paths::ToUtf8(files[0].filename());
    // korvane_state-yyyyMMdd-HHmmss.json
    ASSERT_EQ(name.size(), std::string("korvane_state-20240101-000000.json").size()) << name;
    // The prefix takes positions 0 to 13 and the eight date digits 14 to 21, which puts the dash
    // before the time at 22.
    EXPECT_EQ(name.substr(0, 14), "korvane_state-");
    EXPECT_EQ(name[22], '-');
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(name), std::string::npos) << lines[0];
    EXPECT_EQ(JsonFile::Load(Paths::StateFile()), (JsonValue{{"a", true}, {"b", true}}));
}

TEST_F(StateTest, SaveAlsoCopiesADamagedFileAsideAndTwoBackupsInOneSecondKeepBoth) {
    WriteBytes(Paths::StateFile(), "garbage one");
    State::Save(JsonValue{{"x", false}});
    WriteBytes(Paths::StateFile(), "garbage two");
    State::Save(JsonValue{{"y", false}});
    std::vector<std::string> contents;
    // Both saves can fall in the same second and so ask for the same timestamped name. Comparing
    // sorted contents proves that neither copy replaced the other without depending on how the
    // names differ.
    for (const auto& f : Backups()) contents.push_back(ReadBytes(f));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"garbage one", "garbage two"}));
    EXPECT_EQ(JsonFile::Load(Paths::StateFile()), (JsonValue{{"y", false}}));
}

TEST_F(StateTest, ADamagedFileThatCannotBeCopiedIsNotWrittenOver) {
    std::error_code ec;
    fs::remove_all(Paths::BackupsDir(), ec);
    // A plain file at the folder's path makes it impossible to create a backup inside it.
    WriteBytes(Paths::BackupsDir(), "a file where the folder belongs");
    WriteBytes(Paths::StateFile(), "{broken");
    Put("a", true);
    // Without a copy the damaged bytes are the only ones left, so the update gives way and leaves
    // one log line.
    EXPECT_EQ(ReadBytes(Paths::StateFile()), "{broken");
    EXPECT_EQ(LogLines().size(), 1u);
    fs::remove(Paths::BackupsDir(), ec);
}

// Every reserved key begins with "_" (any other key is a tweak id) and no
// two modules share one; the keys stored files already hold keep their names.
TEST(StateKeys, TheTableListsEachReservedKeyOnceUnderItsStoredName) {
    std::set<std::string_view> seen;
    for (const StateKeys::Entry& entry : StateKeys::kAll) {
        EXPECT_TRUE(entry.Key.starts_with("_")) << entry.Key;
        // insert reports false in second when the key is already in the set, which exposes a
        // duplicate entry.
        EXPECT_TRUE(seen.insert(entry.Key).second) << "dos veces: " << entry.Key;
        EXPECT_FALSE(entry.Owner.empty()) << entry.Key;
        EXPECT_TRUE(entry.Shape == "object" || entry.Shape == "array" || entry.Shape == "text") << entry.Key;
    }
    // Spelled out as literals instead of taken from the table, so renaming a key there fails here
    // before existing files lose their data.
    const std::set<std::string_view> stored = {"_v18_results",
                                               "_history",
                                               "_trial",
                                               "_v16_registry_originals",
                                               "_v18_service_originals",
                                               "_v18_bcd_originals",
                                               "_power_option_originals"};
    // Checks one direction only: the table may list further keys, but none of these may disappear.
    for (std::string_view key : stored) EXPECT_TRUE(seen.contains(key)) << key;
}

TEST_F(StateTest, AppliedIdsAreTheKeysHoldingTrueInDocumentOrder) {
    WriteBytes(Paths::StateFile(), R"({"zeta": true, "b": false, "c": "true", "d": 1, "_trial": true,
        "_history": [], "Alpha": true, "alpha": false, "m": {"x": true}, "a1": true})");
    // Only a boolean true counts, so "true", 1 and the object m are left out, and _trial is
    // skipped for its underscore. Alpha and alpha are different keys. The expected order is that
    // of the text, which is not sorted.
    EXPECT_EQ(State::AppliedIds(), (std::vector<std::string>{"zeta", "Alpha", "a1"}));
}

TEST_F(StateTest, UpdateKeepsOtherKeysAndTheirOrder) {
    WriteBytes(Paths::StateFile(), R"({"z": true, "_v18_results": {"z": "ok"}, "a": false})");
    State::Update([](JsonValue& doc) {
        // Assigning to a key that exists keeps its position, while a new key goes to the end,
        // hence z, _v18_results, a, m.
        doc["a"] = true;
        doc["m"] = false;
    });
    const JsonValue doc = State::Load();
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "_v18_results", "a", "m"}));
    EXPECT_EQ(doc["_v18_results"]["z"], "ok");
}

TEST_F(StateTest, AnActionThatThrowsSavesNothingAndReleasesTheLock) {
    Put("keep", true);
    EXPECT_THROW(State::Update([](JsonValue& doc) {
                     // The document is changed before the throw, so a save made during unwinding,
                     // or a changed copy kept in memory, would bring this key back.
                     doc["lost"] = true;
                     throw std::runtime_error("boom");
                 }),
                 std::runtime_error);
    EXPECT_EQ(JsonFile::Load(Paths::StateFile()), (JsonValue{{"keep", true}}));
    // Needs a second thread: the lock is recursive, so this thread could take it again even if the
    // failed update had never released it.
    std::thread other([] { Put("other", true); });  // would hang on a held lock
    other.join();
    EXPECT_EQ(State::AppliedIds(), (std::vector<std::string>{"keep", "other"}));
}

TEST_F(StateTest, AnActionMayReadTheStateAndLog) {
    Put("a", true);
    State::Update([](JsonValue& doc) {
        const JsonValue inner = State::Load();  // the state lock is recursive
        Log::Write("dentro de la actualización");
        // The inner load sees the stored document with its single key, not the one being edited,
        // so copy becomes 1.
        doc["copy"] = inner.size();
    });
    EXPECT_EQ(State::Load()["copy"], 1);
    EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(StateTest, AFileThatCannotBeReadSkipsTheUpdateAndKeepsTheStoredDocument) {
    // A folder in place of the file cannot be read, like a file another
    // program holds open without sharing.
    fs::create_directories(Paths::StateFile());
    bool called = false;
    const auto start = std::chrono::steady_clock::now();
    // The action must not run at all, because it would be editing an empty document that stands
    // for content nobody could read.
    State::Update([&](JsonValue& doc) {
        called = true;
        doc["x"] = true;
    });
    EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);  // it retried
    EXPECT_FALSE(called);
    EXPECT_TRUE(fs::is_directory(Paths::StateFile()));
    EXPECT_EQ(LogLines().size(), 1u);

    // A load that could not read hands out an empty document: saving it back
    // must not replace the stored keys.
    EXPECT_EQ(State::Load(), JsonValue::object());
    fs::remove(Paths::StateFile());
    WriteBytes(Paths::StateFile(), R"({"stored": true})");
    // This thread's latest load failed, so its save is refused even though the file can be read by
    // now. Accepting it would replace the stored key with an empty object.
    State::Save(JsonValue::object());
    EXPECT_EQ(JsonFile::Load(Paths::StateFile()), (JsonValue{{"stored", true}}));
    // Once a load reads the file again, saving works.
    JsonValue doc = State::Load();
    doc["more"] = true;
    // The load just above succeeded, which lifts the refusal for this thread.
    State::Save(doc);
    EXPECT_EQ(JsonFile::Load(Paths::StateFile()), (JsonValue{{"stored", true}, {"more", true}}));
}

TEST_F(StateTest, TwoThreadsUpdatingAtOnceBothLand) {
    constexpr int kEach = 50;
    std::atomic<bool> go{false};
    // Both threads spin until go is set so that their updates overlap. Each writes 50 keys of its
    // own, so an update built on a stale document would drop keys of the other thread and leave
    // fewer than 100.
    auto worker = [&](const std::string& prefix) {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kEach; ++i) State::Update([&](JsonValue& doc) { doc[prefix + std::to_string(i)] = true; });
    };
    std::thread a(worker, "a"), b(worker, "b");
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(State::AppliedIds().size(), 2u * kEach);
}

// The document is kept parsed between calls; a file another program wrote in
// between must never be answered from it, however much it looks like the
// one this process wrote (same size, same moment, same inode).
TEST_F(StateTest, AFileChangedBehindTheProcessIsReadAgain) {
    struct Case {
        const char* name;
        void (*change)();
        JsonValue expected;
    };
    const Case cases[] = {
        {"rewritten in place, same length",
         [] {
             std::string text = ReadBytes(Paths::StateFile());
             // Swaps three characters for three others, so the file size cannot give the change
             // away.
             text.replace(text.find("\"a\""), 3, "\"b\"");
             WriteBytes(Paths::StateFile(), text);
         },
         JsonValue{{"b", true}, {"n", 1}}},
        {"replaced by another file",
         [] {
             const fs::path other = Paths::StateFile().string() + ".other";
             WriteBytes(other, R"({"c": false})");
             // Puts a different file under the same name, unlike the case above, which writes into
             // the existing one.
             fs::rename(other, Paths::StateFile());
         },
         JsonValue{{"c", false}}},
        {"removed", [] { fs::remove(Paths::StateFile()); }, JsonValue::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clean();
        State::Update([](JsonValue& doc) {
            doc["a"] = true;
            doc["n"] = 1;
        });
        ASSERT_TRUE(State::Load().contains("a"));  // served from memory
        c.change();
        EXPECT_EQ(State::Load(), c.expected);
        // A removed file still yields a value here: absence reads as an empty document and not as
        // a failed read.
        ASSERT_TRUE(State::TryLoad().has_value());
        EXPECT_EQ(*State::TryLoad(), c.expected);
        // An update builds on the new file, not on what this process wrote.
        State::Update([](JsonValue& doc) { doc["d"] = true; });
        JsonValue stored = c.expected;
        stored["d"] = true;
        EXPECT_EQ(JsonFile::Load(Paths::StateFile()), stored);
        EXPECT_EQ(State::Load(), stored);
    }
}

// What a read gives after this process's own write is what parsing the
// written file gives, including the values that do not survive writing as
// they are.
TEST_F(StateTest, AReadAfterAWriteGivesWhatTheFileHolds) {
    // JSON has no form for NaN or infinity, so the file holds null in their place. A document kept
    // exactly as the action left it would still hold the numbers and differ from its own file.
    State::Update([](JsonValue& doc) {
        doc["nan"] = std::nan("");
        doc["inf"] = -std::numeric_limits<double>::infinity();
        doc["int"] = 5;
        doc["neg"] = -3;
        doc["real"] = 2.5;
        doc["nested"] = JsonValue{{"list", JsonValue::array({1, std::nan(""), "x"})}};
    });
    const JsonValue fromFile = *JsonFile::Parse(ReadBytes(Paths::StateFile()));
    const JsonValue read = State::Load();
    EXPECT_EQ(read, fromFile);
    EXPECT_TRUE(read["nan"].is_null());
    EXPECT_TRUE(read["nested"]["list"][1].is_null());
    // Types are compared as well, since two numbers can be equal in value while being held as
    // different number types.
    EXPECT_EQ(read["int"].type(), fromFile["int"].type());
    EXPECT_EQ(read["neg"].type(), fromFile["neg"].type());

    // Text that is not valid UTF-8 is written with replacement characters.
    State::Update([](JsonValue& doc) { doc["bad"] = std::string("a\xFF", 2); });
    // The lone 0xFF byte comes back as EF BF BD, the UTF-8 form of the replacement character
    // U+FFFD.
    EXPECT_EQ(State::Load()["bad"], "a\xEF\xBF\xBD");
    EXPECT_EQ(State::Load(), *JsonFile::Parse(ReadBytes(Paths::StateFile())));
}

// ---- two processes -------------------------------------------------------

constexpr int kWorkerUpdates = 40;
const char* const kWorkerFlag = "KZ_STATE_WORKER";

// Run only as the child of the test below, which sets the flag.
TEST(StateWorker, DISABLED_AddKeys) {
    // A plain TEST is used because the fixture would delete the state file the parent is working
    // on. Without the flag the worker skips, so running all disabled tests by hand does not wait
    // for a partner.
    if (!std::getenv(kWorkerFlag))
        GTEST_SKIP() << "only runs as a child of StateTest.TwoProcessesUpdatingAtOnceBothLand";
    // Two random numbers keep the workers' keys and gate files apart. The token holds digits only,
    // which matters because the parent splits keys at the first underscore.
    std::random_device rd;
    const std::string token = std::to_string(rd()) + std::to_string(rd());
    const fs::path gate = test::Home() / "state-workers";
    fs::create_directories(gate);
    WriteBytes(gate / token, "ready");
    // Start together: wait until both workers are up.
    const auto end = std::chrono::steady_clock::now() + 60s;
    // Each worker has left one file named after its token, so two files mean both are running. The
    // parent empties the folder beforehand, otherwise files from an earlier run would open the
    // gate too early. After 60 seconds the worker fails instead of hanging.
    for (;;) {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(gate)) n += e.is_regular_file() ? 1 : 0;
        if (n >= 2) break;
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the other worker never started";
        std::this_thread::sleep_for(5ms);
    }
    for (int i = 0; i < kWorkerUpdates; ++i)
        State::Update([&](JsonValue& doc) { doc["w" + token + "_" + std::to_string(i)] = true; });
}

const char* const kOneKeyFlag = "KZ_STATE_ONE_KEY";

// Run only as the child of the test below: adds the key the flag names.
TEST(StateWorker, DISABLED_AddOneKey) {
    const char* key = std::getenv(kOneKeyFlag);
    if (!key) GTEST_SKIP() << "only runs as a child of StateTest.AnotherProcesssWriteBetweenTwoUpdatesIsKept";
    // A failed update makes the child exit with a nonzero code, which the parent checks.
    ASSERT_TRUE(State::Update([&](JsonValue& doc) { doc[key] = true; }));
}

TEST_F(StateTest, AnotherProcesssWriteBetweenTwoUpdatesIsKept) {
    const std::string self = Paths::ToUtf8(test::SelfPath());
    const std::string args = "--gtest_filter=StateWorker.DISABLED_AddOneKey --gtest_also_run_disabled_tests";
    Put("first", true);
    for (const char* key : {"child1", "child2"}) {
        // Set in this process because the child inherits the environment when it starts.
        SetEnv(kOneKeyFlag, key);
        const CommandResult r = Shell::Start(self, args, 180);
        SetEnv(kOneKeyFlag, nullptr);
        ASSERT_EQ(r.Code, 0) << r.Output << r.Error;
        // A zero exit code is not enough: a run that skips the worker or matches no test also
        // returns 0, but does not print this line.
        ASSERT_NE(r.Output.find("[  PASSED  ] 1 test"), std::string::npos) << r.Output;
        Put((std::string("after_") + key).c_str(), true);
    }
    // Each child key sits between two parent writes. If the parent built an update on its
    // remembered document, the child key before it would be missing.
    const std::vector<std::string> all{"first", "child1", "after_child1", "child2", "after_child2"};
    EXPECT_EQ(State::AppliedIds(), all);
    std::vector<std::string> stored;
    const JsonValue file = JsonFile::Load(Paths::StateFile());
    // Reads the keys straight from the file, since AppliedIds could be answered from the document
    // in memory.
    for (auto it = file.begin(); it != file.end(); ++it) stored.push_back(it.key());
    EXPECT_EQ(stored, all);
}

TEST_F(StateTest, TwoProcessesUpdatingAtOnceBothLand) {
    std::error_code ec;
    // Gate files left by an earlier run would let one worker start without the other.
    fs::remove_all(test::Home() / "state-workers", ec);
    Put("before", true);
    SetEnv(kWorkerFlag, "1");
    const std::string self = Paths::ToUtf8(test::SelfPath());
    const std::string args = "--gtest_filter=StateWorker.DISABLED_AddKeys --gtest_also_run_disabled_tests";
    CommandResult ra, rb;
    // Start returns only when the child has ended, and each child waits for the other at the gate.
    // Started one after the other from a single thread, the first would time out.
    std::thread a([&] { ra = Shell::Start(self, args, 180); });
    std::thread b([&] { rb = Shell::Start(self, args, 180); });
    a.join();
    b.join();
    SetEnv(kWorkerFlag, nullptr);
    ASSERT_EQ(ra.Code, 0) << ra.Output << ra.Error;
    ASSERT_EQ(rb.Code, 0) << rb.Output << rb.Error;
    ASSERT_NE(ra.Output.find("[  PASSED  ] 1 test"), std::string::npos) << ra.Output;

    // Groups keys by the part before the underscore: w123_0 and w123_39 both count for w123. Two
    // groups of 40 mean no worker overwrote keys of the other.
    std::map<std::string, int> perWorker;
    const JsonValue doc = State::Load();
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key().starts_with("w")) ++perWorker[it.key().substr(0, it.key().find('_'))];
    EXPECT_TRUE(doc.contains("before"));
    ASSERT_EQ(perWorker.size(), 2u);
    for (const auto& [worker, count] : perWorker) EXPECT_EQ(count, kWorkerUpdates) << worker;
    fs::remove_all(test::Home() / "state-workers", ec);
}

}  // namespace
}  // namespace kz
