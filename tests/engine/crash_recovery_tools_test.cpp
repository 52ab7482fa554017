// Saved originals through a process ended at every step of apply and revert,
// for the stores that run console tools (service, power scheme, boot
// configuration), against the simulated machine the child shares: it lives in
// the test's home folder. On the Windows leg the tools are the simulated ones
// started as programs.
#include <cstdlib>
#include <optional>
#include <string>

#include "sim/machine.h"
#include "tests/engine/crash_recovery.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace kz::test::crash {
namespace {

// The machine of the test's home folder, which the child and the tools it
// starts use too: they find it through the environment they inherit (on
// Linux the test's start names it already; on Windows only tests do).
class CrashRecoveryTools : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (const char* previous = std::getenv("KZ_SIM_MACHINE")) previous_ = previous;
        SetEnv("KZ_SIM_MACHINE", (Home() / "sim_machine.json").string().c_str());
        sim::Machine::UsePath({});
    }
    void TearDown() override {
        SetEnv("KZ_SIM_MACHINE", previous_ ? previous_->c_str() : nullptr);
        sim::Machine::UsePath({});
    }

    std::optional<std::string> previous_;
};

TEST_P(CrashRecoveryTools, OriginalsSurviveACutAtEveryStep) {
    if (!sim::testing::FreshMachine::ToolsAreSimulated()) GTEST_SKIP() << "the system tools here are the real ones";
    const Kind* kind = FindKind(GetParam());
    ASSERT_NE(kind, nullptr);
    std::set<std::string> cutAt;
    CutAtEveryStep(*kind, cutAt);
    ExpectEveryStepCut(cutAt);
}

INSTANTIATE_TEST_SUITE_P(Stores, CrashRecoveryTools, testing::Values("servicio", "energia", "arranque"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace kz::test::crash
