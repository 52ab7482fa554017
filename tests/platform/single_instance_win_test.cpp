#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/platform/single_instance.h"
#include "tests/platform/child_process.h"

namespace kz {
namespace {

using SingleInstance::Attempt;

TEST(SingleInstanceWin, ASecondProcessFindsTheMutex) {
    const std::string name = "Local\\KzTest" + std::to_string(std::random_device{}());
    // Before this process holds it, another process creates it anew.
    EXPECT_EQ(Shell::Start(test::ChildProgram(), "mutex " + name, 30).Code, 0);
    ASSERT_EQ(SingleInstance::TryCreate(name), Attempt::Created);
    EXPECT_EQ(Shell::Start(test::ChildProgram(), "mutex " + name, 30).Code, 3);
}

}  // namespace
}  // namespace kz
