#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace kz::SingleInstance {

// The interactive program's one-per-session mutex.
inline constexpr std::string_view kMutexName = "Local\\KorvaneZorariviv11";

// What one attempt to create the named mutex found.
enum class Attempt {
    Created,  // this process holds it now
    Exists,   // another copy holds it (an access-denied answer counts so)
    Failed,   // it could not be made for another reason
};

inline constexpr int kAttempts = 16;
inline constexpr std::chrono::milliseconds kRetryWait{250};

// The rule: up to 16 attempts 250 ms apart while the mutex exists; true when
// it was created, and also when it could not be made for another reason (the
// program then runs rather than refusing to start).
bool Decide(const std::function<Attempt()>& attempt, const std::function<void(std::chrono::milliseconds)>& wait);

// One attempt on the system. The handle of a created mutex is kept for the
// rest of the process and never closed. Windows: a named mutex whose
// descriptor lets the same user's elevated and standard copies open it.
// Linux: an exclusive lock on a file named after `name` in the user's
// runtime folder.
Attempt TryCreate(std::string_view name);

// Decide with TryCreate(name) and real sleeps.
bool Claim(std::string_view name = kMutexName);

}  // namespace kz::SingleInstance
