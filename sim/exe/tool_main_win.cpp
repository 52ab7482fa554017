// One simulated console tool as a Windows program, for the Windows build's
// tests: built once per tool and named after it (sc.exe, powercfg.exe,
// powershell.exe, ...), it answers its command line from the simulated
// machine and prints as the real tool does, in the console's OEM code page
// (sfc.exe in UTF-16LE).
//
// The machine's file is the one KZ_SIM_MACHINE names; without it the program
// refuses to run, so that it never touches a real user's data. What it
// answered is appended to the command log beside that file.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ascii.h"
#include "sim/command_log.h"
#include "sim/commands.h"
#include "sim/machine.h"

namespace {

std::string Narrow(std::wstring_view wide, UINT codePage) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n > 0 ? static_cast<std::size_t>(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string WideBytes(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size() * 2);
    for (wchar_t c : wide) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return out;
}

// This program's name without folder and extension, in lower case ("sc").
std::string ToolName() {
    std::vector<wchar_t> buffer(32768);
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::filesystem::path self(std::wstring(buffer.data(), n));
    return kz::Ascii::Lower(Narrow(self.stem().wstring(), CP_UTF8));
}

// The argument line as the program received it: the command line without its
// first word, which is split as CreateProcess reads it (quoted, or up to the
// first blank).
std::wstring ArgumentLine() {
    std::wstring_view line = GetCommandLineW();
    std::size_t i = 0;
    if (!line.empty() && line[0] == L'"') {
        std::size_t close = line.find(L'"', 1);
        i = close == std::wstring_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
    }
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    return std::wstring(line.substr(i));
}

// PowerShell writes redirected output in the console's OEM code page unless
// the script sets [Console]::OutputEncoding to UTF-8 (the program's prelude,
// which the record keeps apart from the script, or the script itself).
bool ScriptSetsUtf8Output(const std::vector<kz::sim::RecordedCommand>& record) {
    for (const auto& c : record) {
        if (c.program != "powershell") continue;
        if (c.utf8Output) return true;
        std::string script = kz::Ascii::Lower(c.script);
        std::size_t at = script.find("[console]::outputencoding");
        if (at == std::string::npos) continue;
        std::size_t eq = script.find('=', at);
        std::size_t end = script.find(';', at);
        if (eq != std::string::npos && script.find("utf8", eq) < end) return true;
    }
    return false;
}

void WriteAll(DWORD which, const std::string& bytes) {
    HANDLE h = GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) return;
        done += n;
    }
}

}  // namespace

int wmain() {
    const wchar_t* machine = _wgetenv(L"KZ_SIM_MACHINE");
    if (!machine || !*machine || !std::filesystem::path(machine).is_absolute()) {
        WriteAll(STD_ERROR_HANDLE,
                 Narrow(L"KZ_SIM_MACHINE no indica el archivo de la m\u00e1quina simulada.\r\n", CP_OEMCP));
        return 1;
    }
    const std::filesystem::path machineFile(machine);
    kz::sim::Machine::UsePath(machineFile);

    const std::string tool = ToolName();
    kz::sim::CommandOutput result = kz::sim::Run(tool, Narrow(ArgumentLine(), CP_UTF8));
    const std::vector<kz::sim::RecordedCommand> record = kz::sim::CommandRecord();
    kz::sim::AppendToCommandLog(kz::sim::CommandLogPath(machineFile), record);

    if (tool == "sfc") {
        // The system file checker writes UTF-16LE, without a byte-order mark.
        WriteAll(STD_OUTPUT_HANDLE, WideBytes(Widen(result.out)));
        WriteAll(STD_ERROR_HANDLE, WideBytes(Widen(result.err)));
        return result.exitCode;
    }
    // winget writes UTF-8 whatever the console's code page.
    const UINT codePage =
        tool == "winget" || (tool == "powershell" && ScriptSetsUtf8Output(record)) ? CP_UTF8 : CP_OEMCP;
    WriteAll(STD_OUTPUT_HANDLE, Narrow(Widen(result.out), codePage));
    WriteAll(STD_ERROR_HANDLE, Narrow(Widen(result.err), codePage));
    return result.exitCode;
}
