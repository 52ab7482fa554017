#pragma once
// Pieces of Shell shared by its platform backends.
#include <string>
#include <string_view>

namespace kz::Shell::detail {

// Where a system tool named without a folder lives.
enum class ToolFolder { None, System, PowerShell, Windows };

// The folder of a system tool, and its file name with ".exe" (lower case),
// when `program` is one of the system tools written without a folder
// ("cmd", "SC.EXE", "powershell.exe", ...); ToolFolder::None otherwise.
ToolFolder SystemTool(std::string_view program, std::string* fileName);

// Whether the program prints in the console's OEM code page: cmd.exe and the
// console system tools, DISM and sfc among them (by file name, any letter
// case).
bool PrintsInOemCodePage(std::string_view program);

// Whether the program writes UTF-16LE into a pipe (sfc.exe, by file name,
// any letter case); its output is decoded as such when the bytes show it
// (LooksLikeUtf16Le), else in the OEM code page.
bool PrintsUtf16(std::string_view program);

// Whether bytes read as UTF-16LE text: a byte-order mark, or more NULs at
// odd offsets (the high bytes of Latin letters) than at even ones.
bool LooksLikeUtf16Le(std::string_view bytes);

// UTF-16LE bytes (a leading byte-order mark dropped) as UTF-8; a lone
// surrogate or a trailing odd byte becomes U+FFFD.
std::string FromUtf16Le(std::string_view bytes);

// UTF-8 text with every undecodable byte replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);

// UTF-8 to UTF-16 code units (undecodable bytes become U+FFFD).
std::u16string ToUtf16(std::string_view text);

}  // namespace kz::Shell::detail

#include "core/base/command_result.h"

namespace kz::Shell::detail {

// The halves of Start, Reveal and Open (shell_win.cpp / shell_sim.cpp). They
// may throw: the portable Start, Reveal and Open turn any exception into a
// failed result or silence, once for every platform.
CommandResult StartProgram(std::string_view program, std::string_view arguments, int timeoutSeconds);
void RevealPath(std::string_view path);
void OpenTarget(std::string_view target);

// Linux build: runs a real program (no simulated tool) in its own process
// group, both pipes drained while it runs, the group killed on time-out.
CommandResult StartProcess(std::string_view program, std::string_view arguments, int timeoutSeconds);

// Linux build: starts a program detached (its own session, no pipes, not
// waited for); errors are ignored.
void StartDetached(const std::string& program, const std::string& argument);

}  // namespace kz::Shell::detail
