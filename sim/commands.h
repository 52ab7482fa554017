#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kz::sim {

// What a simulated program printed: text already decoded to UTF-8 (the real
// tools print in the OEM code page; the sim hands over what the Windows
// build's decoding would produce). Line ends are "\r\n" as on Windows.
struct CommandOutput {
    int exitCode = 0;
    std::string out;
    std::string err;
};

// What a tool or script handler knows about the call.
struct ToolContext {
    std::string program;      // the tool's name as started, e.g. "sc" or "C:\\Windows\\System32\\sc.exe"
    std::string commandLine;  // the text of this one command (for cmd lines, after cmd's parsing)
    std::string input;        // standard input ("" unless redirected from a file the sim knows)
};

using ToolHandler = std::function<CommandOutput(const std::vector<std::string>& args, ToolContext& context)>;
using ScriptHandler = std::function<CommandOutput(const std::string& script, ToolContext& context)>;

// Whether the sim answers for this program: a bare name ("cmd", "cmd.exe",
// "powershell.exe") or a Windows path ("C:\\Windows\\System32\\sc.exe") of a
// registered tool, of cmd or of PowerShell.
bool IsWindowsProgram(std::string_view program);

// Runs a Windows program in the simulated machine instead of starting a
// process. `argumentLine` is the Windows argument line (after the program
// name). cmd.exe lines (/c, /k, /d, /s, /q) are parsed as cmd does; PowerShell
// takes -Command or -EncodedCommand. Unknown programs fail as cmd reports them
// (exit 9009). Every answered command is added to the command record, with
// the time-out the caller gave (0: none given).
CommandOutput Run(std::string_view program, std::string_view argumentLine, int timeoutSeconds = 0);

// Runs one cmd.exe command text (what follows "cmd /d /s /c", quotes already
// stripped by cmd's rule): chains with &, &&, ||, redirections, carets.
CommandOutput RunCmdLine(std::string_view commandText);

// Registers a tool by name ("sc", "powercfg": no ".exe", any letter case). A
// later registration of the same name replaces the earlier one.
void RegisterTool(std::string name, ToolHandler handler);

// Registers a PowerShell script handler. The program's scripts are constants:
// a handler matches when the script equals `key`, starts with it or contains
// it (a distinctive marker); the longest matching key wins.
void RegisterScript(std::string key, ScriptHandler handler);

// A PowerShell error as powershell.exe prints it on its error output:
//   <name> : <message>
//   En línea: 1 Carácter: <column>
//   + <line>
//   + <blanks up to column>~~~~ (as long as name)
//       + CategoryInfo          : <category>
//       + FullyQualifiedErrorId : <id>
// followed by " " and an empty line; without a category the record ends after
// the marker line.
struct PowerShellError {
    std::string name;  // the cmdlet or term that failed
    std::string message;
    std::string line;  // the script line it stands in
    std::size_t column = 1;
    std::string category;
    std::string id;
};
std::string ErrorRecord(const PowerShellError& error);

// Static registrars, so that a tool registers itself from its own file:
//   namespace { const kz::sim::ToolRegistrar kSc("sc", &RunSc); }
struct ToolRegistrar {
    ToolRegistrar(std::string name, ToolHandler handler) { RegisterTool(std::move(name), std::move(handler)); }
};
struct ScriptRegistrar {
    ScriptRegistrar(std::string key, ScriptHandler handler) { RegisterScript(std::move(key), std::move(handler)); }
};

// The command record: every command line and script the sim answered in this
// process, in order (the latest 10000). A cmd.exe line gives one entry for the whole line (program
// "cmd") and one per command it ran; a PowerShell call gives one entry whose
// `script` holds the decoded script.
struct RecordedCommand {
    std::string program;    // tool name as dispatched, lower case, without ".exe" ("cmd", "reg", "powershell")
    std::string arguments;  // the argument line (for "cmd": the command text it ran)
    std::string script;     // PowerShell only: the decoded script
    int exitCode = 0;
    int timeoutSeconds = 0;   // what the caller allowed the whole call (cmd's commands share their line's)
    bool utf8Output = false;  // PowerShell only: the call began with the program's UTF-8 output prelude
};
std::vector<RecordedCommand> CommandRecord();
void ClearCommandRecord();

// Windows argv splitting (CommandLineToArgvW rules for the arguments after the
// program name).
std::vector<std::string> SplitArgs(std::string_view line);

}  // namespace kz::sim
