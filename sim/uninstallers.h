#pragma once
// The desktop programs' own uninstallers on the simulated machine. The
// machine document's "uninstallers" list says what each one does when the
// shell starts it:
//   {"file": "<absolute Windows path>", "removes": "<full key path>",
//    "elevates": true, "runs_seconds": 0, "hand_over_seconds": 0}
// It asks for elevation when "elevates" is true (system.elevation_prompt
// "decline" refuses it), runs for "runs_seconds", and deletes the "removes"
// key as it ends, or, with "hand_over_seconds", leaves that to a second
// process that finishes that many seconds after the start. An entry with
// "msi": true is Windows Installer: "/X{code}" removes the Uninstall key named
// {code} in either view; any other switch changes nothing.
#include <string>
#include <string_view>

namespace kz::sim::uninstallers {

struct Started {
    enum class Outcome { NotFound, Declined, Running } outcome = Outcome::NotFound;
    double endsAt = 0;  // Unix seconds at which the started process ends
};

// Starts the uninstaller `file` (compared without letter case and separator
// style) at the time `now` (Unix seconds).
Started Start(std::string_view file, std::string_view arguments, double now);

// Carries out what the second processes started before `now` have done by
// then. Cheap when nothing is pending.
void Settle(double now);

}  // namespace kz::sim::uninstallers
