#pragma once
#include <string_view>

namespace kz::PowerShellPrelude {

// Put before every script the program runs. Without it PowerShell writes
// redirected output in the console's OEM code page (850 on a Spanish
// Windows), while the program reads it as UTF-8: every accented letter would
// arrive as U+FFFD. The simulated PowerShell strips it before it matches a
// script, and prints in the OEM code page when a script lacks it.
inline constexpr std::string_view kUtf8Output =
    "[Console]::OutputEncoding=[System.Text.UTF8Encoding]::new($false);$OutputEncoding=[Console]::OutputEncoding;";

}  // namespace kz::PowerShellPrelude
