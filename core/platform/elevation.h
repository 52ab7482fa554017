#pragma once
#include <string_view>

namespace kz::Elevation {

// True when the program runs with administrator rights; false on any error.
bool IsAdmin();

// Starts the program's own executable again through the elevation prompt
// with `argumentLine` (Windows quoting). True when a process was started;
// false when the user refused or the start failed. It neither waits nor ends
// this process: the caller does that.
bool RelaunchAsAdmin(std::string_view argumentLine);

}  // namespace kz::Elevation
