/*
 * Repeats an attempt to become the single running copy until it stops finding another one or the
 * tries run out.
 */
#include "core/platform/single_instance.h"

#include <thread>

namespace kz::SingleInstance {

bool Decide(const std::function<Attempt()>& attempt, const std::function<void(std::chrono::milliseconds)>& wait) {
    for (int i = 0; i < kAttempts; ++i) {
        const Attempt result = attempt();
        if (result != Attempt::Exists) return true;
        // The last attempt has no wait after it: 16 attempts mean 15 waits, 3.75 seconds.
        if (i + 1 < kAttempts) wait(kRetryWait);
    }
    return false;
}

bool Claim(std::string_view name) {
    return Decide([name] { return TryCreate(name); },
                  [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });
}

}  // namespace kz::SingleInstance
