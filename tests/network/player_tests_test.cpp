// Player-test records: personal bests in either direction, a history of 30,
// and forgetting without writing when there is nothing to forget.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/network/player_tests.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/support/unwritable_state.h"

namespace {

namespace PT = kz::PlayerTests;

class PlayerTestsTest : public ::testing::Test {
protected:
    // Personal bests persist in the state file, so it is removed before and after each test;
    // otherwise a first result would be compared with an old one.
    void SetUp() override { std::filesystem::remove(kz::Paths::StateFile()); }
    void TearDown() override { SetUp(); }
};

// With lower as better, 250 is stored but returns false, 200 beats it, and 230 changes only the
// last value and the history. The history keeps the order of recording, not of quality.
TEST_F(PlayerTestsTest, LowerIsBetterKeepsTheBestAndItsHistory) {
    EXPECT_FALSE(PT::Record("reaction", 250, true, "250 ms")) << "a first result is no record";
    EXPECT_TRUE(PT::Record("reaction", 200, true, "200 ms"));
    EXPECT_FALSE(PT::Record("reaction", 230, true, "230 ms"));
    const auto entry = PT::Best("reaction");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ((*entry)["best"], 200);
    EXPECT_EQ((*entry)["best_summary"], "200 ms");
    EXPECT_EQ((*entry)["last"], 230);
    EXPECT_EQ(PT::History("reaction"), (std::vector<double>{250, 200, 230}));
    // The order of the keys is checked too, not just their presence: the "last" group comes before
    // the "best" group.
    std::vector<std::string> keys;
    for (const auto& [k, v] : entry->items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"last", "history", "last_summary", "last_when", "best", "best_summary",
                                              "best_when"}));
}

TEST_F(PlayerTestsTest, AResultThatCannotBeStoredIsNoNewRecord) {
    PT::Record("reaction", 250, true, "250 ms");
    std::string error;
    {
        // The state cannot be written while this object lives; the inner block ends it before the
        // checks below.
        kz::test::UnwritableState unwritable;
        EXPECT_FALSE(PT::Record("reaction", 180, true, "180 ms", &error));
    }
    EXPECT_EQ(error, kz::State::kNotSavedMessage);
    // The failed 180 left no trace in the best value, which is why the same 180 counts as a record
    // on the next call.
    EXPECT_EQ((*PT::Best("reaction"))["best"], 250);
    EXPECT_TRUE(PT::Record("reaction", 180, true, "180 ms")) << "still a record once it can be stored";
}

TEST_F(PlayerTestsTest, HigherIsBetterAndAnEqualValueIsNoRecord) {
    EXPECT_FALSE(PT::Record("cps", 8.4, false, "a"));
    // Taken before the tie is recorded: an equal value must leave both the time and the summary of
    // the first best alone.
    const std::string firstWhen = (*PT::Best("cps"))["best_when"];
    EXPECT_FALSE(PT::Record("cps", 8.4, false, "b"));
    EXPECT_EQ((*PT::Best("cps"))["best_summary"], "a");
    EXPECT_EQ((*PT::Best("cps"))["best_when"], firstWhen);
    EXPECT_TRUE(PT::Record("cps", 9, false, "c"));
}

TEST_F(PlayerTestsTest, TheHistoryHoldsTheLast30AndSkipsWhatIsNotANumber) {
    // 31 results of 1 to 31 go in; the oldest, 1, is dropped, so the history starts at 2.
    for (int i = 1; i <= 31; ++i) PT::Record("aim", i, false, "");
    const auto history = PT::History("aim");
    ASSERT_EQ(history.size(), 30u);
    EXPECT_EQ(history.front(), 2);
    // Puts a string among the stored numbers, as a damaged file might. History leaves it out and
    // keeps its neighbours.
    kz::State::Update(
        [](kz::JsonValue& s) { s["_v18_tests"]["aim"]["history"] = kz::JsonValue::parse(R"([1, "x", 3])"); });
    EXPECT_EQ(PT::History("aim"), (std::vector<double>{1, 3}));
}

TEST_F(PlayerTestsTest, ForgetRemovesTheEntryAndDoesNotWriteForAnUnknownKey) {
    PT::Record("_autoprueba", 1, true, "");
    PT::Forget("_autoprueba");
    EXPECT_FALSE(PT::Best("_autoprueba").has_value());
    // With the file gone, any write by the next call would bring it back, so its absence proves
    // that nothing was saved.
    std::filesystem::remove(kz::Paths::StateFile());
    PT::Forget("nunca");
    EXPECT_FALSE(std::filesystem::exists(kz::Paths::StateFile()));
}

}  // namespace
