#pragma once
#include <string_view>

namespace kz::ScheduledTasks {

// Whether the scheduled task exists and is disabled ("schtasks /Query /TN
// <task> /FO CSV /NH" succeeds and reports it "Deshabilitado" or
// "Disabled"). A task that does not exist, or a path that is refused, is
// not disabled.
bool IsDisabled(std::string_view taskPath);

// Disables or enables a scheduled task ("schtasks /Change /TN <task>
// /Disable" or "/Enable"), schtasks started directly so that no command
// interpreter reads the path. A refused path fails without running anything.
bool SetEnabled(std::string_view taskPath, bool enabled);

// Whether a task path may go on schtasks' command line: not empty, no double
// quote (which would end the quoted argument) and no control character.
bool IsAcceptedPath(std::string_view taskPath);

}  // namespace kz::ScheduledTasks
