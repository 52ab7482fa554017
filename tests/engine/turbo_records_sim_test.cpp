// The turbo's records on the simulated machine: a start whose state file
// cannot be written is undone at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "core/engine/power.h"
#include "core/engine/turbo.h"
#include "core/storage/state.h"
#include "tests/support/sim_machine.h"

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

}  // namespace
