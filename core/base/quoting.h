#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kz {

// Every text that did not come from the program's own constants reaches a
// command line or a PowerShell script only through these helpers, so that no
// name read from the system, a data file or the network can change what the
// command does.
namespace Quoting {

// One argument for a Windows command line, quoted so that CommandLineToArgvW
// (and the C runtime's argv splitting) gives back exactly `text`. Plain words
// come back unchanged; an empty text becomes "", and a text with a blank, a
// quote or any control character (CR, LF, NUL...) is quoted. A NUL cannot
// reach a real command line: Shell refuses a line that holds one.
std::string WinArg(std::string_view text);

// The arguments joined with single spaces, each through WinArg.
std::string WinArgs(const std::vector<std::string>& args);

// Splits an argument line (the part after the program name) the way
// CommandLineToArgvW does.
std::vector<std::string> SplitWinArgs(std::string_view line);

// Escapes cmd.exe's metacharacters ( ) ! ^ " < > & | with a caret, so that
// cmd passes the text on literally and never enters or leaves a quoted
// stretch because of it; a % becomes %%cd:~,% so that no %NAME% in the text
// is ever expanded. Line breaks, which would end the command, become blanks.
// For command lines run by cmd /c (not for batch files).
std::string CmdEscape(std::string_view text);

// One argument for a command line that runs through cmd.exe (Shell::Run):
// CmdEscape(WinArg(text)).
std::string CmdArg(std::string_view text);

// A PowerShell single-quoted string literal holding `text`. Every quote
// character PowerShell accepts as a single quote (' and the typographic
// U+2018, U+2019, U+201A, U+201B) is doubled.
std::string PsLiteral(std::string_view text);

}  // namespace Quoting
}  // namespace kz
