// The turbo's records on the simulated machine: a start whose state file
// cannot be written is undone at once, and the services a stop without
// administrator rights could not resume are kept until an elevated start.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "core/engine/power.h"
#include "core/engine/turbo.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "core/storage/state_keys.h"
#include "tests/engine/state_slots.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"
#include "tests/support/unwritable_state.h"

namespace {

namespace fs = std::filesystem;
namespace Turbo = kz::Turbo;

constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";

fs::path TurboTemp() {
    fs::path temp = Turbo::StatePath();
    temp += ".tmp";
    return temp;
}

class TurboRecordsSim : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        kz::test::MakeStateWritable();
        kz::test::ForgetState();
        std::error_code ec;
        fs::remove(Turbo::StatePath(), ec);
        fs::remove_all(TurboTemp(), ec);
        Turbo::SetCompanions({});
    }
    kz::sim::testing::FreshMachine machine_;
};

TEST_F(TurboRecordsSim, AStartWhoseStateFileCannotBeWrittenIsUndoneAtOnce) {
    fs::create_directories(TurboTemp());  // no save can replace the turbo's file
    const kz::TurboReport report = Turbo::Start({}, true, true);
    EXPECT_FALSE(report.Active);
    EXPECT_EQ(report.Lines, std::vector<std::string>{std::string(kz::State::kNotSavedMessage)});
    EXPECT_EQ(kz::Power::ActiveScheme(), kBalanced);
    for (std::string_view s : Turbo::Services) EXPECT_TRUE(Turbo::ServiceRunning(s)) << s;
    EXPECT_FALSE(fs::exists(Turbo::StatePath()));
}

TEST_F(TurboRecordsSim, ServicesAStopWithoutRightsCouldNotResumeWaitForAnElevatedStart) {
    ASSERT_TRUE(Turbo::Start({}, true, false).Active);
    machine_.Set("/system/is_admin", false);  // the program's default at start-up

    const std::vector<std::string> lines = Turbo::RestoreLeftover();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Windows Update reanudado"), lines.end());
    EXPECT_FALSE(fs::exists(Turbo::StatePath())) << "no turbo counts as running";
    EXPECT_EQ(Turbo::Unresumed(), (std::vector<std::string>{"wuauserv", "BITS", "DoSvc"}));
    for (std::string_view s : Turbo::Services) EXPECT_FALSE(Turbo::ServiceRunning(s)) << s;

    Turbo::RestoreLeftover();  // still without rights: kept
    EXPECT_EQ(Turbo::Unresumed().size(), 3u);

    machine_.Set("/system/is_admin", true);
    const std::size_t logStart = kz::test::ReadBytes(kz::Paths::LogFile()).size();
    EXPECT_EQ(Turbo::RestoreLeftover(), std::vector<std::string>{"Windows Update reanudado"});
    for (std::string_view s : Turbo::Services) EXPECT_TRUE(Turbo::ServiceRunning(s)) << s;
    EXPECT_TRUE(Turbo::Unresumed().empty());
    EXPECT_FALSE(kz::State::Load().contains(kz::StateKeys::kTurboUnresumed));
    EXPECT_NE(kz::test::ReadBytes(kz::Paths::LogFile())
                  .substr(logStart)
                  .find("Turbo: servicio wuauserv reanudado (seguía en pausa desde un turbo anterior)."),
              std::string::npos);
}

// Without a record of the services left paused, the turbo's file is all that
// remembers them: it stays.
TEST_F(TurboRecordsSim, AStopThatCannotRecordWhatStaysPausedKeepsTheTurbo) {
    ASSERT_TRUE(Turbo::Start({}, true, true).Active);
    machine_.Set("/system/is_admin", false);
    {
        kz::test::UnwritableState unwritable;
        Turbo::Stop();
    }
    EXPECT_TRUE(fs::exists(Turbo::StatePath()));
    EXPECT_EQ(kz::Power::ActiveScheme(), kBalanced) << "the rest is restored all the same";
    machine_.Set("/system/is_admin", true);
    Turbo::Stop();
    EXPECT_FALSE(fs::exists(Turbo::StatePath()));
    for (std::string_view s : Turbo::Services) EXPECT_TRUE(Turbo::ServiceRunning(s)) << s;
}

}  // namespace
