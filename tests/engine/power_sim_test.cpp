// The power schemes of the simulated machine, through its powercfg.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/engine/power.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "core/storage/state_keys.h"
#include "tests/engine/state_slots.h"
#include "tests/support/sim_machine.h"

namespace {

namespace Power = kz::Power;

// ActiveScheme and Schemes give GUIDs in lower case, and the tests compare them as plain text, so
// these constants have to be in lower case too.
constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr const char* kHigh = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";

TEST(PowerSim, ReadsListsAndActivatesSchemes) {
    kz::sim::testing::FreshMachine machine;
    EXPECT_EQ(Power::ActiveScheme(), kBalanced);
    const auto schemes = Power::Schemes();
    // Stops the test on a shorter list, because schemes[1] is read next.
    ASSERT_EQ(schemes.size(), 3u);
    EXPECT_EQ(schemes[1], (Power::Scheme{kHigh, "Alto rendimiento"}));
    ASSERT_TRUE(Power::SetActive(kHigh));
    EXPECT_EQ(Power::ActiveScheme(), kHigh);
    // This text has the full shape of a GUID, so the refusal tests a scheme that does not exist,
    // not malformed text.
    EXPECT_FALSE(Power::SetActive("00000000-0000-0000-0000-000000000000")) << "powercfg refuses an unknown scheme";
}

TEST(PowerSim, TextThatIsNotASchemeRunsNothing) {
    kz::sim::testing::FreshMachine machine;
    // Empties the log so that the final check speaks only for the two calls below.
    machine.ClearCommands();
    // kHigh alone is accepted in the test above, so it is the added text that makes the call fail:
    // the whole argument must match, not just its beginning.
    EXPECT_FALSE(Power::SetActive(std::string(kHigh) + " & shutdown /s"));
    EXPECT_FALSE(Power::SetActive("SCHEME_CURRENT"));
    EXPECT_TRUE(machine.CommandLines().empty());
}

TEST(PowerSim, UltimateIsCreatedOnceAndFoundAfterwards) {
    kz::sim::testing::FreshMachine machine;
    // EnsureUltimate can find a copy through a GUID kept in the state, so the test starts without
    // one.
    kz::test::ForgetState();
    const auto created = Power::EnsureUltimate();
    ASSERT_TRUE(created.has_value());
    EXPECT_NE(*created, Power::kUltimateTemplate) << "a copy of the template";
    EXPECT_EQ(Power::Schemes().size(), 4u);
    // Drops the commands of the first call, which had to make the copy; the loop below may see
    // only those of the second.
    machine.ClearCommands();
    EXPECT_EQ(Power::EnsureUltimate(), created);
    EXPECT_EQ(Power::Schemes().size(), 4u) << "no second copy";
    for (const std::string& line : machine.CommandLines())
        EXPECT_EQ(line.find("duplicatescheme"), std::string::npos) << line;
    EXPECT_NE(Power::ActiveScheme(), created) << "not activated here";
}

TEST(PowerSim, AMaximoRendimientoSchemeIsTakenAsItIs) {
    kz::sim::testing::FreshMachine machine;
    machine.Set("/power/schemes/8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c/name", "Máximo rendimiento");
    machine.ClearCommands();
    EXPECT_EQ(Power::EnsureUltimate(), kHigh);
    // With an empty log the loop would pass without checking a single command.
    ASSERT_FALSE(machine.CommandLines().empty());
    for (const std::string& line : machine.CommandLines())
        EXPECT_EQ(line.find("duplicatescheme"), std::string::npos) << line;
}

// On a Windows in another language the copy's name holds neither
// "Máximo rendimiento" nor "Ultimate": it is found by the GUID kept for it.
TEST(PowerSim, TheUltimateCopyIsFoundAgainWhateverItsName) {
    kz::sim::testing::FreshMachine machine;
    kz::test::ForgetState();
    const auto created = Power::EnsureUltimate();
    ASSERT_TRUE(created.has_value());
    // The kept GUID is what lets the second call find the copy once it is renamed.
    EXPECT_EQ(kz::Json::Str(kz::State::Load(), kz::StateKeys::kUltimateScheme), *created);
    machine.Set("/power/schemes/" + *created + "/name", "Ultimative Leistung");
    machine.ClearCommands();
    EXPECT_EQ(Power::EnsureUltimate(), created);
    EXPECT_EQ(Power::Schemes().size(), 4u) << "no second copy";
    for (const std::string& line : machine.CommandLines())
        EXPECT_EQ(line.find("duplicatescheme"), std::string::npos) << line;

    // A kept GUID whose scheme is gone is passed over.
    kz::State::Update(
        [](kz::JsonValue& doc) { doc[kz::StateKeys::kUltimateScheme] = "deadbeef-0000-4000-8000-000000000000"; });
    // The kept GUID now leads nowhere, so a matching name is the only way left to find the copy.
    machine.Set("/power/schemes/" + *created + "/name", "Máximo rendimiento");
    EXPECT_EQ(Power::EnsureUltimate(), created);
    kz::test::ForgetState();
}

TEST(PowerSim, NoUltimateCopyIsMadeWhenItsGuidCannotBeKept) {
    kz::sim::testing::FreshMachine machine;
    kz::test::ForgetState();
    // A folder at the path of the state file makes it impossible to write the file there.
    std::filesystem::create_directories(kz::Paths::StateFile());  // a folder in its place
    EXPECT_EQ(Power::EnsureUltimate(), std::nullopt);
    // Three schemes are what a fresh machine starts with, so the failed call leaves no copy
    // behind.
    EXPECT_EQ(Power::Schemes().size(), 3u);
    // Removes the empty folder, since later tests need this path for a file.
    std::filesystem::remove(kz::Paths::StateFile());
}

}  // namespace
