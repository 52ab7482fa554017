#pragma once
#include <string_view>

namespace kz {

namespace Services {

// Sets a Windows service's start mode through sc.exe ("sc config <name>
// start= <mode>", and "sc stop <name>" after the mode "disabled"), each with
// a time-out of 180 seconds. Only the modes boot, system, auto, demand,
// disabled and delayed-auto and a plain service name (no quotes, slashes or
// control characters) are accepted; anything else returns false without
// running a command. Returns whether sc config succeeded.
bool SetStart(std::string_view serviceName, std::string_view startMode);

// The checks SetStart makes before running anything.
bool IsStartMode(std::string_view startMode);
bool IsPlainServiceName(std::string_view serviceName);

}  // namespace Services
}  // namespace kz
