#include "core/engine/step_hooks.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace kz::StepHooks {
namespace {

std::mutex g_lock;
Hook g_hook;                     // guarded by g_lock
std::atomic<bool> g_set{false};  // whether g_hook is set, read without the lock

}  // namespace

void Reach(std::string_view step) {
    if (!g_set.load(std::memory_order_acquire)) return;
    Hook hook;
    {
        std::lock_guard guard(g_lock);
        hook = g_hook;
    }
    if (hook) hook(step);
}

Hook SetForTests(Hook hook) {
    std::lock_guard guard(g_lock);
    g_set.store(static_cast<bool>(hook), std::memory_order_release);
    return std::exchange(g_hook, std::move(hook));
}

}  // namespace kz::StepHooks
