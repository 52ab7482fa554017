// Persistent priority rules on the simulated registry and the state document.
#include "core/games/priority_rules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/platform/registry.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"
#include "tests/support/unwritable_state.h"

namespace kz {
namespace {

// The trailing backslash lets an exe name be appended directly; the values then sit in that key's
// PerfOptions subkey.
constexpr const char* kIfeo = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\";

// GoogleTest builds a new fixture object for each test, so the simulated machine is new each time,
// while the state file and the log live on disk and are handled in SetUp.
class PriorityRulesTest : public ::testing::Test {
protected:
    sim::testing::FreshMachine machine;

    void SetUp() override {
        std::error_code ec;
        // The error_code form does not throw. It also removes an empty folder at that path, which
        // a test below puts there.
        std::filesystem::remove(Paths::StateFile(), ec);
        // The log is not cleared; its length is noted so that NewLog returns only what this test
        // added.
        logStart_ = test::ReadBytes(Paths::LogFile()).size();
    }

    // Reads the registry directly, not through PriorityRules::List, so a missing value shows as
    // nullopt instead of a default.
    static std::optional<RegValue> Value(const std::string& exe, const char* name) {
        return Reg::Get(Hive::LocalMachine, std::string(kIfeo) + exe + "\\PerfOptions", name);
    }
    // Gives null when the state has no entry, which differs from the empty array left after the
    // last rule is removed.
    static JsonValue Recorded() {
        const JsonValue state = State::Load();
        return state.contains(kPriorityRulesStateKey) ? state[std::string(kPriorityRulesStateKey)] : JsonValue();
    }
    // Replaces the recorded names without touching the registry, so a test can make the two
    // disagree.
    static void Record(JsonValue names) {
        State::Update([&](JsonValue& state) { state[std::string(kPriorityRulesStateKey)] = names; });
    }
    // The log must not shrink during a test: substr throws if the start lies past the end.
    std::string NewLog() const { return test::ReadBytes(Paths::LogFile()).substr(logStart_); }

private:
    std::size_t logStart_ = 0;
};

TEST_F(PriorityRulesTest, SetWritesTheValuesRecordsAndLogs) {
    // The numbers are CPU, I/O and page priority in that order. Set returns nullopt on success and
    // a message otherwise.
    EXPECT_EQ(PriorityRules::Set({"Game.exe", 3, 2, 5}), std::nullopt);
    EXPECT_EQ(Value("Game.exe", "CpuPriorityClass"), RegValue(std::int64_t{3}));
    EXPECT_EQ(Value("Game.exe", "IoPriority"), RegValue(std::int64_t{2}));
    EXPECT_EQ(Value("Game.exe", "PagePriority"), RegValue(std::int64_t{5}));
    EXPECT_EQ(Recorded(), JsonValue::parse(R"(["Game.exe"])"));
    EXPECT_NE(NewLog().find("Prioridad persistente Game.exe: CPU 3, E/S 2, memoria 5\n"), std::string::npos);
    EXPECT_EQ(PriorityRules::List(), (std::vector<PriorityRule>{{"Game.exe", 3, 2, 5}}));
}

TEST_F(PriorityRulesTest, SetAgainOverwritesAndKeepsOneEntry) {
    ASSERT_EQ(PriorityRules::Set({"game.exe", 3, 2, 5}), std::nullopt);
    ASSERT_EQ(PriorityRules::Set({"other.exe", 1, 0, 1}), std::nullopt);
    // Names match without regard to case, so this updates the first rule. The record keeps the old
    // spelling and place, while the numbers become 6, 3, 3.
    EXPECT_EQ(PriorityRules::Set({"GAME.EXE", 6, 3, 3}), std::nullopt);
    EXPECT_EQ(Recorded(), JsonValue::parse(R"(["game.exe", "other.exe"])"));
    EXPECT_EQ(PriorityRules::List(), (std::vector<PriorityRule>{{"game.exe", 6, 3, 3}, {"other.exe", 1, 0, 1}}));
}

TEST_F(PriorityRulesTest, SetRefusesWithTheSpanishMessages) {
    EXPECT_EQ(PriorityRules::Set({"game", 3, 2, 5}), PriorityRules::kInvalidName);
    EXPECT_EQ(PriorityRules::Set({"..\\x.exe", 3, 2, 5}), PriorityRules::kInvalidName);
    EXPECT_EQ(PriorityRules::Set({"lsass.exe", 3, 2, 5}), PriorityRules::kSystemProcess);
    EXPECT_EQ(PriorityRules::Set({"Registry.exe", 3, 2, 5}), PriorityRules::kSystemProcess);
    // The refusal comes before any write, so no value is left behind.
    EXPECT_EQ(Value("lsass.exe", "CpuPriorityClass"), std::nullopt);

    // The one system process that may get a rule.
    EXPECT_EQ(PriorityRules::Set({"CSRSS.EXE", 3, 2, 5}), std::nullopt);
    EXPECT_EQ(Value("CSRSS.EXE", "CpuPriorityClass"), RegValue(std::int64_t{3}));

    // Without administrator rights nothing is recorded.
    machine.Set("/system/is_admin", false);
    // The name is valid here, so the refusal comes from the registry write. The record still holds
    // just the earlier CSRSS.EXE, and the log does not mention game.exe.
    EXPECT_EQ(PriorityRules::Set({"game.exe", 3, 2, 5}), PriorityRules::kWriteRefused);
    EXPECT_EQ(Recorded(), JsonValue::parse(R"(["CSRSS.EXE"])"));
    EXPECT_EQ(NewLog().find("game.exe"), std::string::npos);
}

// A rule Windows would apply but the program could not list or remove is
// never made; a removal whose record stays behind says so.
TEST_F(PriorityRulesTest, ARuleWhoseRecordCannotBeWrittenIsNotMade) {
    // A folder cannot be opened as a file, so saving the state fails while the registry stays
    // writable. Set must then leave none of the three values.
    std::filesystem::create_directories(Paths::StateFile());  // a folder in its place
    EXPECT_EQ(PriorityRules::Set({"game.exe", 3, 2, 5}), std::string(State::kNotSavedMessage));
    EXPECT_EQ(Value("game.exe", "CpuPriorityClass"), std::nullopt);
    EXPECT_EQ(Value("game.exe", "IoPriority"), std::nullopt);
    EXPECT_EQ(Value("game.exe", "PagePriority"), std::nullopt);
    // The folder has to go before the next Set, which needs to save its record.
    std::filesystem::remove(Paths::StateFile());

    ASSERT_EQ(PriorityRules::Set({"game.exe", 3, 2, 5}), std::nullopt);
    {
        // The inner braces matter: the state is unwritable only while this object lives, and the
        // later removal needs it writable again.
        test::UnwritableState unwritable;
        // False here does not mean nothing happened: the registry values are gone, and only the
        // name stays in the record.
        EXPECT_FALSE(PriorityRules::Remove("game.exe"));
    }
    EXPECT_EQ(Value("game.exe", "CpuPriorityClass"), std::nullopt);
    EXPECT_EQ(Recorded(), JsonValue::parse(R"(["game.exe"])"));
    EXPECT_NE(NewLog().find("Prioridad persistente game.exe: se quitó, pero no se pudo borrar"), std::string::npos);
    // The name still being recorded is what lets the retry work. The values are already absent,
    // which does not count as a failure, so this call only clears the record.
    EXPECT_TRUE(PriorityRules::Remove("game.exe")) << "a second removal finishes the job";
    EXPECT_EQ(Recorded(), JsonValue::array());
}

TEST_F(PriorityRulesTest, ListReadsDefaultsForMissingOrOddValues) {
    // These numbers are chosen to differ from the defaults 2, 2, 5 in every field, so a default in
    // the result cannot be mistaken for a stored value.
    ASSERT_EQ(PriorityRules::Set({"game.exe", 3, 0, 1}), std::nullopt);
    const std::string key = std::string(kIfeo) + "game.exe\\PerfOptions";
    // Deleted outside the program, or not a 32-bit number.
    ASSERT_TRUE(Reg::Delete(Hive::LocalMachine, key, "CpuPriorityClass"));
    // The text "3" is not converted: a value of the wrong kind counts as missing, and IoPriority
    // reads as 2.
    ASSERT_TRUE(Reg::Set(Hive::LocalMachine, key, "IoPriority", RegKind::Sz, "3"));
    ASSERT_TRUE(Reg::Delete(Hive::LocalMachine, key, "PagePriority"));
    EXPECT_EQ(PriorityRules::List(), (std::vector<PriorityRule>{{"game.exe", 2, 2, 5}}));
    // A DWORD with the high bit set reads as Windows hands it over: negative.
    ASSERT_TRUE(Reg::Set(Hive::LocalMachine, key, "PagePriority", RegKind::Dword, 4294967295u));
    EXPECT_EQ(PriorityRules::List()[0].PagePriority, -1);
}

TEST_F(PriorityRulesTest, OnlyTheProgramsOwnRulesAreListedOrRemoved) {
    const std::string foreign = std::string(kIfeo) + "tool.exe\\PerfOptions";
    // Written straight to the registry, so the rule exists there but its name is not in the record
    // that List and Remove go by.
    ASSERT_TRUE(Reg::Set(Hive::LocalMachine, foreign, "CpuPriorityClass", RegKind::Dword, 3));
    ASSERT_EQ(PriorityRules::Set({"game.exe", 3, 2, 5}), std::nullopt);
    EXPECT_EQ(PriorityRules::List().size(), 1u);
    EXPECT_TRUE(PriorityRules::Remove("tool.exe"));  // not ours: nothing to remove
    EXPECT_EQ(Reg::Get(Hive::LocalMachine, foreign, "CpuPriorityClass"), RegValue(std::int64_t{3}));
}

TEST_F(PriorityRulesTest, RemoveDeletesTheThreeValuesAndTheRecord) {
    const std::string key = std::string(kIfeo) + "game.exe\\PerfOptions";
    ASSERT_EQ(PriorityRules::Set({"game.exe", 3, 2, 5}), std::nullopt);
    ASSERT_TRUE(Reg::Set(Hive::LocalMachine, key, "Other", RegKind::Dword, 7));
    // The record now has a number, the same name in two spellings, and a name with no registry
    // values, to show how Remove and List treat each.
    Record(JsonValue::parse(R"(["game.exe", 12, "GAME.exe", "keep.exe"])"));

    // Refused without administrator rights: the rule stays listed.
    machine.Set("/system/is_admin", false);
    EXPECT_FALSE(PriorityRules::Remove("Game.exe"));
    // The three are game.exe, GAME.exe and keep.exe. The number 12 is skipped, and keep.exe counts
    // although it has no values of its own.
    EXPECT_EQ(PriorityRules::List().size(), 3u);
    machine.Set("/system/is_admin", true);

    EXPECT_TRUE(PriorityRules::Remove("Game.exe"));
    EXPECT_EQ(Value("game.exe", "CpuPriorityClass"), std::nullopt);
    EXPECT_EQ(Value("game.exe", "IoPriority"), std::nullopt);
    EXPECT_EQ(Value("game.exe", "PagePriority"), std::nullopt);
    // Only the three values go: the key and its other values stay.
    EXPECT_EQ(Reg::Get(Hive::LocalMachine, key, "Other"), RegValue(std::int64_t{7}));
    // One removal drops both spellings of the name. The 12 is left alone, as are the other names.
    EXPECT_EQ(Recorded(), JsonValue::parse(R"([12, "keep.exe"])"));
    // Removing it again (values already absent) still succeeds.
    Record(JsonValue::parse(R"(["game.exe"])"));
    // The registry values went with the previous removal, so only the record changes here.
    EXPECT_TRUE(PriorityRules::Remove("game.exe"));
    EXPECT_EQ(Recorded(), JsonValue::array());
}

// Names read back from the state file are checked again, since the file can be changed outside
// Set. Of the five stored here only game.exe passes.
TEST_F(PriorityRulesTest, HostileStoredNamesNeverReachTheRegistry) {
    ASSERT_EQ(PriorityRules::Set({"game.exe", 3, 2, 5}), std::nullopt);
    Record(JsonValue::parse(R"(["..\\x.exe", "a\"b.exe", "", "game.exe", "x\\..\\..\\Run\\y.exe"])"));
    // The whole simulated registry is compared afterwards, so a write or deletion under any key
    // would show, not just one under the rules' own keys.
    const JsonValue registryBefore = machine.Get("/registry");

    EXPECT_EQ(PriorityRules::List(), (std::vector<PriorityRule>{{"game.exe", 3, 2, 5}}));
    // An invalid name gives false even though it is in the record, unlike a valid name that is not
    // recorded, which gives true.
    EXPECT_FALSE(PriorityRules::Remove("..\\x.exe"));
    EXPECT_FALSE(PriorityRules::Remove("a\"b.exe"));
    EXPECT_EQ(machine.Get("/registry"), registryBefore);
    // Refused names are not pruned: all five entries stay as they were.
    EXPECT_EQ(Recorded().size(), 5u);
}

TEST_F(PriorityRulesTest, MissingOrBrokenRecordListsNothing) {
    // SetUp removed the state file, so this is the case with no record at all.
    EXPECT_TRUE(PriorityRules::List().empty());
    // The record is a bare string instead of an array. It is not taken as a list of one, even
    // though the name itself is valid.
    Record("game.exe");
    EXPECT_TRUE(PriorityRules::List().empty());
    // Set starts a fresh record over one that is not a list.
    EXPECT_EQ(PriorityRules::Set({"game.exe", 3, 2, 5}), std::nullopt);
    EXPECT_EQ(Recorded(), JsonValue::parse(R"(["game.exe"])"));
}

TEST(PriorityRule, TablesAndTextForm) {
    EXPECT_EQ(PriorityRules::CpuLevels[1].Label, "Por debajo de lo normal");
    // The code is not the position in the table: index 1 holds code 5, so a level must be found by
    // its Code.
    EXPECT_EQ(PriorityRules::CpuLevels[1].Code, 5);
    EXPECT_EQ(PriorityRules::IoLevels[0].Code, 0);
    EXPECT_EQ(PriorityRules::PageLevels[2].Code, 5);
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((PriorityRule{"game.exe", 3, 2, 5}).ToString(),
              "PriorityRule { Exe = game.exe, CpuPriority = 3, IoPriority = 2, PagePriority = 5 }");
}

}  // namespace
}  // namespace kz
