// Saved originals through a process ended at every step of apply and revert,
// for the registry store (both legs); the stores that run console tools are
// in crash_recovery_tools_test.cpp.
#include "tests/engine/crash_recovery.h"

namespace kz::test::crash {
namespace {

// Runs only as the child of the crash tests, which set the variables.
TEST(CrashChild, DISABLED_Run) {
    const char* kind = std::getenv(kKindVariable);
    const char* step = std::getenv(kStepVariable);
    if (!kind || !step) GTEST_SKIP() << "only runs as a child of the crash tests";
    const Kind* found = FindKind(kind);
    ASSERT_NE(found, nullptr) << kind;
    RunChild(*found, std::atoi(step));
}

TEST(CrashRecovery, RegistryOriginalsSurviveACutAtEveryStep) {
    const Kind* kind = FindKind("registro");
    ASSERT_NE(kind, nullptr);
    std::set<std::string> cutAt;
    CutAtEveryStep(*kind, cutAt);
    ExpectEveryStepCut(cutAt);
    Reg::Delete(Hive::CurrentUser, kRegKey, "Prioridad");
    Reg::Delete(Hive::CurrentUser, kRegKey, "Nuevo");
}

}  // namespace
}  // namespace kz::test::crash
