#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/platform/single_instance.h"

namespace kz {
namespace {

using SingleInstance::Attempt;

// The retry rule with scripted answers: how many attempts and waits it made.
struct Script {
    explicit Script(std::vector<Attempt> a) : answers(std::move(a)) {}
    std::vector<Attempt> answers;
    int attempts = 0;
    std::vector<std::chrono::milliseconds> waits;
    bool Run() {
        return SingleInstance::Decide(
            [this] {
                const Attempt a = attempts < static_cast<int>(answers.size()) ? answers[attempts] : Attempt::Exists;
                ++attempts;
                return a;
            },
            [this](std::chrono::milliseconds ms) { waits.push_back(ms); });
    }
};

TEST(SingleInstance, RetriesWhileTheMutexExistsThenGivesUp) {
    Script created({Attempt::Created});
    EXPECT_TRUE(created.Run());
    EXPECT_EQ(created.attempts, 1);
    EXPECT_TRUE(created.waits.empty());

    Script failed({Attempt::Failed});
    EXPECT_TRUE(failed.Run());  // a mutex that cannot be made never blocks the start

    // The first copy lets go after three tries: this one then runs.
    Script released({Attempt::Exists, Attempt::Exists, Attempt::Exists, Attempt::Created});
    EXPECT_TRUE(released.Run());
    EXPECT_EQ(released.attempts, 4);
    EXPECT_EQ(released.waits, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(250)));

    Script held({});
    EXPECT_FALSE(held.Run());
    EXPECT_EQ(held.attempts, 16);
    EXPECT_EQ(held.waits.size(), 15u);
}

}  // namespace
}  // namespace kz
