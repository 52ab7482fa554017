// The machine document: created from the seed, saved atomically, repaired
// when damaged, and shared safely between threads and processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/embedded_file.h"
#include "sim/drive.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/seed.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace kz::sim::detail::seed {
extern const kz::EmbeddedFile kTable[];
extern const std::size_t kCount;
}  // namespace kz::sim::detail::seed

namespace kz::sim {
namespace {
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Machine, FirstUseCreatesTheFileFromTheSeed) {
    testing::FreshMachine m;
    fs::remove(m.File());
    EXPECT_EQ(Machine::Read([](const JsonValue& d) { return d.value("culture", ""); }), "es-ES");
    ASSERT_TRUE(fs::exists(m.File()));
    JsonValue onDisk = JsonValue::parse(ReadAll(m.File()));
    EXPECT_EQ(onDisk, Machine::Seed());
}

TEST(Machine, WritesAreSavedAndSeenByAFreshReader) {
    testing::FreshMachine m;
    Machine::Write([](JsonValue& d) { d["system"]["on_ac"] = false; });
    JsonValue onDisk = JsonValue::parse(ReadAll(m.File()));
    EXPECT_EQ(onDisk["system"]["on_ac"], false);

    // Another writer (here: the file replaced behind the machine's back) is picked up.
    onDisk["system"]["on_ac"] = true;
    {
        std::ofstream out(m.File().string() + ".new", std::ios::binary);
        out << onDisk.dump();
    }
    fs::rename(m.File().string() + ".new", m.File());
    EXPECT_TRUE(Machine::Read([](const JsonValue& d) { return d["system"]["on_ac"].get<bool>(); }));
}

// One member read straight from a changed file gives what the whole read
// gives, whatever the file holds: odd spacing, escaped or repeated keys,
// nested brackets inside strings, a missing member, or damage.
TEST(Machine, OneMemberReadFromTheFileAgreesWithTheWholeRead) {
    testing::FreshMachine m;
    // Each text replaces the file behind the machine's back, so both reads below find it changed.
    auto replace = [&](const std::string& text) {
        {
            std::ofstream out(m.File().string() + ".new", std::ios::binary);
            out << text;
        }
        fs::rename(m.File().string() + ".new", m.File());
    };
    const std::string seedText = Machine::Seed().dump();
    const std::vector<std::string> texts = {
        seedText,
        R"({"system": {"is_admin": false}, "culture": "en-US"})",
        " \n\t{ \"a\" : [1, {\"b\": \"}]\\\"\"}], \"system\" :{\"is_admin\":true} , \"n\": -1.5e3 } \n",
        R"({"system": {"is_admin": true}, "system": {"is_admin": false}})",
        R"({"\u0073ystem": {"is_admin": false}})",
        R"({"culture": "es-ES"})",
        R"({})",
        R"({"system": {"is_admin": false}, "registry": { broken)",
        R"({"system": {"is_admin": false}} trailing)",
        R"([{"system": {"is_admin": false}}])",
        "",
    };
    for (const std::string& text : texts) {
        for (const char* key : {"system", "culture", "a", "absent"}) {
            replace(text);
            const JsonValue part = Machine::ReadMember(key, [](const JsonValue& v) { return v; });
            replace(text);
            const JsonValue whole =
                Machine::Read([&](const JsonValue& d) { return d.contains(key) ? d[key] : JsonValue(); });
            EXPECT_EQ(part, whole) << key << " in: " << text;
        }
    }
    // With the cache up to date the member comes from it.
    Machine::Write([](JsonValue& d) { d["system"]["is_admin"] = false; });
    EXPECT_EQ(Machine::ReadMember("system", [](const JsonValue& v) { return v.value("is_admin", true); }), false);
}

TEST(Machine, SavingLeavesNoTemporaryFiles) {
    testing::FreshMachine m;
    for (int i = 0; i < 5; ++i) Machine::Write([&](JsonValue& d) { d["counter"] = i; });
    for (const auto& entry : fs::directory_iterator(m.Folder())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "sim_machine.json" || name == "sim_machine.json.lock") << name;
    }
}

// A save writes only what changed, but the file must read exactly as the
// whole document dumped at once, whatever the change: new, moved and removed
// keys at each depth, a member turning from an object into a value and back,
// an emptied object, a key that needs escaping.
TEST(Machine, TheSavedTextIsTheWholeDocumentAfterEveryKindOfChange) {
    testing::FreshMachine m;
    const std::vector<std::function<void(JsonValue&)>> changes = {
        [](JsonValue& d) {
            d["registry"]["HKCU\\Software\\Nueva"] = {{"x", {{"type", "DWORD"}, {"value", 1}}}};
        },
        [](JsonValue& d) { d["registry"]["HKCU\\Software\\Nueva"]["x"]["value"] = 2; },
        [](JsonValue& d) { d["registry"].erase("HKCU\\Software\\Nueva"); },
        [](JsonValue& d) {
            // The first key of the registry moves to the end.
            JsonValue& reg = d["registry"];
            const std::string first = reg.begin().key();
            JsonValue v = reg[first];
            reg.erase(first);
            reg[first] = std::move(v);
        },
        [](JsonValue& d) { d["services_runtime"] = JsonValue::object(); },
        [](JsonValue& d) { d["services_runtime"] = "texto"; },
        [](JsonValue& d) {
            d["services_runtime"] = {{"Spooler", "stopped"}};
        },
        [](JsonValue& d) {
            d["clave \"rara\"\t\u00e9"] = {{"a\\b", {1, 2}}, {"vacío", JsonValue::object()}};
        },
        [](JsonValue& d) { d.erase("culture"); },
        [](JsonValue& d) { d["culture"] = "es-ES"; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Machine::Write(changes[i]);
        const JsonValue doc = m.State();
        EXPECT_EQ(ReadAll(m.File()), doc.dump(1, '\t', false, JsonValue::error_handler_t::replace) + "\n")
            << "cambio " << i;
    }
}

TEST(Machine, AWriteThatChangesNothingLeavesTheFileAlone) {
    testing::FreshMachine m;
    Machine::Write([](JsonValue& d) { d["system"]["on_ac"] = true; });
    const auto before = fs::last_write_time(m.File());
    struct stat first {};
    ASSERT_EQ(::stat(m.File().c_str(), &first), 0);
    Machine::Write([](JsonValue& d) { d["system"]["on_ac"] = true; });
    struct stat second {};
    ASSERT_EQ(::stat(m.File().c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(fs::last_write_time(m.File()), before);
}

TEST(Machine, DamagedFileIsSetAsideAndReplacedBySeed) {
    testing::FreshMachine m;
    {
        std::ofstream out(m.File(), std::ios::binary | std::ios::trunc);
        out << "{ \"registry\": { broken";
    }
    Machine::Write([](JsonValue& d) { d["touched"] = true; });
    EXPECT_EQ(ReadAll(m.File().string() + ".damaged"), "{ \"registry\": { broken");
    JsonValue onDisk = JsonValue::parse(ReadAll(m.File()));
    EXPECT_EQ(onDisk["touched"], true);
    EXPECT_EQ(onDisk["culture"], "es-ES");
}

TEST(Machine, AChangeThatFailsHalfWayIsNotKept) {
    testing::FreshMachine m;
    EXPECT_THROW(Machine::Write([](JsonValue& d) {
                     d["a_medias"] = true;
                     throw std::runtime_error("fallo");
                 }),
                 std::runtime_error);
    EXPECT_TRUE(m.Get("/a_medias").is_null());
    // Text that is not UTF-8 does not stop the save.
    Machine::Write([](JsonValue& d) { d["bytes"] = std::string("a\xff"); });
    Machine::UsePath(m.File());  // read the file again
    EXPECT_EQ(m.Get("/bytes"), "a\xef\xbf\xbd");
}

TEST(Machine, ResetGoesBackToTheSeed) {
    testing::FreshMachine m;
    registry::SetValue("HKCU\\Software\\Prueba", "x", RegData::Dword(1));
    Machine::Reset();
    EXPECT_FALSE(registry::KeyExists("HKCU\\Software\\Prueba"));
    EXPECT_EQ(m.State(), Machine::Seed());
}

TEST(Machine, EnvironmentNamesTheDefaultFile) {
    // The test process points KZ_SIM_MACHINE into its private home.
    Machine::UsePath({});
    const char* env = std::getenv("KZ_SIM_MACHINE");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(Machine::Path(), fs::path(env));
}

TEST(Machine, ThreadsChangingTheMachineAtOnceLoseNothing) {
    testing::FreshMachine m;
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i)
                Machine::Write([](JsonValue& d) { d["counter"] = d.value("counter", 0) + 1; });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(m.Get("/counter"), kThreads * kEach);
}

// Threads that ask for the drive at once all find it whole: no one sees the
// folder before its seeded files are in it.
TEST(Machine, EveryThreadThatAsksForTheDriveFindsItWhole) {
    for (int round = 0; round < 20; ++round) {
        testing::FreshMachine m;
        std::vector<std::string> seeded;
        Machine::Read([&](const JsonValue& d) {
            for (const auto& f : d["drive"]["files"]) seeded.push_back(f["path"].get<std::string>());
        });
        ASSERT_FALSE(seeded.empty());
        std::atomic<int> missing = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                drive::EnsureCreated();
                for (const auto& path : seeded)
                    if (!fs::exists(*drive::LocalPath(path))) ++missing;
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(missing, 0) << "round " << round;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(drive::Root('C').parent_path()))
            if (entry.path().filename() != "C") left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// Two real processes (this test executable started twice) add to the same
// counter and each writes its own registry values; every change must survive.
constexpr int kChildWrites = 60;

void ChildWork(const char* file, const char* id) {
    Machine::UsePath(file);
    for (int i = 0; i < kChildWrites; ++i) {
        Machine::Write([&](JsonValue& d) {
            d["counter"] = d.value("counter", 0) + 1;
            registry::SetValue(d, std::string("HKCU\\Software\\Prueba\\") + id, "v" + std::to_string(i),
                               RegData::Dword(static_cast<std::uint32_t>(i)));
        });
        // A reader between the writes must always see a whole document.
        bool whole = Machine::Read([](const JsonValue& d) { return d.contains("registry") && d.contains("culture"); });
        if (!whole) std::exit(3);
    }
}

pid_t Spawn(const std::string& file, const std::string& id) {
    std::string self = kz::test::SelfPath().string();
    std::string filter = "--gtest_filter=MachineAcrossProcesses.TwoProcessesLoseNothing";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("KZ_SIM_CHILD_FILE=" + file);
    env.push_back("KZ_SIM_CHILD_ID=" + id);
    std::vector<char*> envp, argv;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    argv.push_back(self.data());
    argv.push_back(filter.data());
    argv.push_back(nullptr);
    // The child's own test report stays out of this one's output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

TEST(MachineAcrossProcesses, TwoProcessesLoseNothing) {
    if (const char* file = std::getenv("KZ_SIM_CHILD_FILE")) {
        ChildWork(file, std::getenv("KZ_SIM_CHILD_ID") ? std::getenv("KZ_SIM_CHILD_ID") : "x");
        return;
    }
    testing::FreshMachine m;
    pid_t a = Spawn(m.File().string(), "a");
    pid_t b = Spawn(m.File().string(), "b");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (pid_t p : {a, b}) {
        int status = 0;
        ASSERT_EQ(waitpid(p, &status, 0), p);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    Machine::UsePath(m.File());  // read what the children left
    EXPECT_EQ(m.Get("/counter"), 2 * kChildWrites);
    for (const char* id : {"a", "b"}) {
        auto values = registry::Values(std::string("HKCU\\Software\\Prueba\\") + id);
        EXPECT_EQ(values.size(), static_cast<std::size_t>(kChildWrites)) << id;
    }
}

TEST(Seed, EveryFragmentIsAJsonObject) {
    namespace seed = detail::seed;
    ASSERT_GT(seed::kCount, 0u);
    for (std::size_t i = 0; i < seed::kCount; ++i) {
        std::string text(reinterpret_cast<const char*>(seed::kTable[i].begin),
                         static_cast<std::size_t>(seed::kTable[i].end - seed::kTable[i].begin));
        JsonValue part = JsonValue::parse(text, nullptr, false);
        EXPECT_TRUE(!part.is_discarded() && part.is_object()) << seed::kTable[i].name;
    }
}

TEST(Seed, FragmentsMergeObjectsAndReplaceTheRest) {
    JsonValue base = JsonValue::parse(R"({"a": {"x": 1, "y": [1, 2]}, "b": 1})");
    detail::MergeInto(base, JsonValue::parse(R"({"a": {"y": [3], "z": true}, "c": "n"})"));
    EXPECT_EQ(base, JsonValue::parse(R"({"a": {"x": 1, "y": [3], "z": true}, "b": 1, "c": "n"})"));
}

}  // namespace
}  // namespace kz::sim
