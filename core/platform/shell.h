#pragma once
#include <string>
#include <string_view>

#include "core/base/command_result.h"

namespace kz {

// Runs outside programs hidden, with a time-out, and captures what they
// print. Nothing here throws; every call is safe from any thread.
//
// Outside text (names read from the system, data files, the network) goes
// into an argument line only through the helpers of core/base/quoting.h.
namespace Shell {

// Starts `program` with the Windows-style argument line `arguments`, waits
// at most `timeoutSeconds` and returns what it printed. The system tools
// (cmd, sc, powercfg, schtasks, bcdedit, netsh, fsutil, reg, ipconfig, sfc,
// dism, powershell, explorer) named without a folder always start from the
// system's own folders, with the system folder as working folder. On time-out
// the program and everything it started are killed; what it leaves running
// after a normal exit keeps running. A program or argument line holding a NUL
// character is refused (code -1), since the system would cut it there.
CommandResult Start(std::string_view program, std::string_view arguments, int timeoutSeconds);

// cmd.exe /d /s /c "<commandLine>".
CommandResult Run(std::string_view commandLine, int timeoutSeconds);

// Windows PowerShell with the script passed as -EncodedCommand, after the
// prelude that makes it print UTF-8 (PowerShellPrelude::kUtf8Output).
CommandResult PowerShell(std::string_view script, int timeoutSeconds);

// Opens Explorer on the folder of `path` with that file selected. Does not
// wait and ignores every error.
void Reveal(std::string_view path);

// Opens a target the program itself made (a file, a folder, an address)
// through the Windows shell's default verb. Does not wait; ignores errors.
void Open(std::string_view target);

// Opens an address that came from data: only http://, https:// and
// ms-settings: addresses are opened. Returns whether it was handed on.
bool OpenUrl(std::string_view address);

// Whether OpenUrl would open the address.
bool IsOpenableUrl(std::string_view address);

// The -EncodedCommand form of a script: Base64 of its UTF-16LE bytes,
// without a byte-order mark.
std::string EncodeScript(std::string_view script);

}  // namespace Shell
}  // namespace kz
