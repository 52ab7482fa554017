/*
 * Splits the process's own wide command line, ignoring the parameters, and converts it to UTF-8; a
 * failed split gives an empty list.
 */
#include <windows.h>

#include <shellapi.h>

#include "core/platform/command_line.h"
#include "core/platform/win/native.h"

namespace kz::CommandLine {

std::vector<std::string> Arguments(int, char**) {
    std::vector<std::string> out;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return out;
    for (int i = 1; i < count; ++i) out.push_back(win::Narrow(wide[i]));
    // The array and its strings are one block, so a single free after the copying releases them
    // all.
    LocalFree(wide);
    return out;
}

}  // namespace kz::CommandLine
