#pragma once
// The one-click game boost: high-performance plan, Windows Update paused,
// DNS cache flushed, chosen background apps closed and memory freed, with
// what it changed kept in "turbo_state.json" so that it can be undone later,
// even after the program closed or crashed. The turbo is active exactly
// while that file exists.
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace kz {

struct TurboReport {
    bool Active = false;
    std::vector<std::string> Lines;
    int FreedMb = 0;
    std::vector<std::string> Closed;
    bool operator==(const TurboReport&) const = default;
};

std::string ToString(const TurboReport& report);

namespace Turbo {

inline constexpr std::array<std::string_view, 3> Services{"wuauserv", "BITS", "DoSvc"};
inline constexpr std::string_view kHighPerformance = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";

std::filesystem::path StatePath();

// A record that cannot be written undoes the plan and the services at once
// and gives a report that is not Active, whose one line is
// State::kNotSavedMessage.
TurboReport Start(const std::vector<std::string>& apps, bool pauseUpdates, bool highPerformance);
// The Spanish lines of what was restored; never throws. A service that will
// not start again (net start is refused without administrator rights) is
// kept in the state document (StateKeys::kTurboUnresumed) and the file still
// goes, so no turbo counts as running; when that record cannot be written,
// the file stays for another attempt.
std::vector<std::string> Stop();
// At start-up: when elevated, resumes the services an earlier stop left
// paused (logged; those that fail again stay recorded), then Stop's lines
// when a state file is left over.
std::vector<std::string> RestoreLeftover();
// The services an earlier stop could not resume, as recorded.
std::vector<std::string> Unresumed();
// Whether a service of `Services` runs ("sc query"); any other name is
// refused (false) without running anything.
bool ServiceRunning(std::string_view service);

// The parts of other subsystems the turbo uses, installed when the program
// starts; until then the turbo flushes no DNS cache and closes no apps.
struct Companions {
    std::function<bool()> flushDns;
    // Closes the apps and returns the watcher's closed-apps object (app ->
    // image paths); `closed` gets the names of the apps that closed.
    std::function<JsonValue(const std::vector<std::string>& apps, std::vector<std::string>& closed)> closeApps;
    // Reopens remembered apps through the watcher's safe rule; the names reopened.
    std::function<std::vector<std::string>(const JsonValue& watcher)> reopenApps;
};
void SetCompanions(Companions companions);

}  // namespace Turbo
}  // namespace kz
