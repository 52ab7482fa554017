#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "core/platform/single_instance.h"

namespace kz {
namespace {

using SingleInstance::Attempt;

constexpr const char* kProbe = "KZ_SINGLE_INSTANCE_PROBE";

// A fresh process (this test program started again, so it shares nothing
// with this one) answers TryCreate(name): 0 created, 3 exists, 4 failed.
int ChildAttempt(const std::string& name) {
    const pid_t child = fork();
    if (child == 0) {
        setenv(kProbe, name.c_str(), 1);
        execl("/proc/self/exe", "probe", "--gtest_filter=SingleInstancePosix.ASecondProcessFindsTheFirst",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstancePosix, ASecondProcessFindsTheFirst) {
    if (const char* probe = std::getenv(kProbe)) {
        const Attempt a = SingleInstance::TryCreate(probe);
        _exit(a == Attempt::Created ? 0 : a == Attempt::Exists ? 3 : 4);
    }
    const std::string name = "Local\\KzTest" + std::to_string(std::random_device{}());
    // Nobody holds it yet: another process may create it (and lets go as it ends).
    EXPECT_EQ(ChildAttempt(name), 0);
    ASSERT_EQ(SingleInstance::TryCreate(name), Attempt::Created);
    EXPECT_EQ(ChildAttempt(name), 3);
    // This process keeps it for its whole life.
    EXPECT_EQ(SingleInstance::TryCreate(name), Attempt::Created);
}

}  // namespace
}  // namespace kz
