// Saved originals through a process ended at every step of apply and revert,
// for the stores that run console tools (service, power scheme, boot
// configuration), against the simulated machine the child shares: it lives in
// the test's home folder. Linux only until the simulated tools run on the
// Windows leg.
#include "tests/engine/crash_recovery.h"

namespace kz::test::crash {
namespace {

class CrashRecoveryTools : public testing::TestWithParam<const char*> {};

TEST_P(CrashRecoveryTools, OriginalsSurviveACutAtEveryStep) {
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
