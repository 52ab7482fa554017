#pragma once
// The helper program the process-runner tests start (tests/helpers/kz_child.cpp),
// built beside the test executable.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/quoting.h"
#include "core/platform/shell.h"
#include "tests/support/test_env.h"

namespace kz::test {

inline std::string ChildProgram() {
    return (SelfPath().parent_path() / KZ_TEST_CHILD_NAME).string();
}

// Whether a process still runs, asked through the helper itself.
inline bool ProcessAlive(long long pid) {
    return Shell::Start(ChildProgram(), "alive " + std::to_string(pid), 30).Code == 0;
}

inline bool GoneWithin(long long pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (ProcessAlive(pid)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

inline std::vector<long long> ReadIds(const std::filesystem::path& file) {
    std::vector<long long> ids;
    std::ifstream in(file);
    long long id;
    while (in >> id) ids.push_back(id);
    return ids;
}

inline std::string HexOf(const std::string& s) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

// The texts every quoting helper must carry through unchanged.
inline const std::vector<std::string>& HostileArguments() {
    static const std::vector<std::string> kArgs = {
        "a & calc",
        "x\" & y",
        "'; Remove-Item",
        "",
        " ",
        "plain",
        "two words",
        "trailing\\",
        "trailing space\\",
        "C:\\Program Files\\x\\",
        "\\\\server\\share",
        "\\\"",
        "\"\"",
        "a\\\\\"b",
        "%PATH%",
        "50% %OS% %% %cd:~,%",
        "!x!",
        "^caret^",
        "a|b<c>d(e)f",
        "tab\there",
        "ñandú ‘cita’ €",
        "\"quoted\"",
        "a\\b\\\\c\"",
        "%CD%",
        "\\\\\\\"",
        "\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9B",  // U+2018..U+201B
        "(a) ^& \"b\" | c < d > e",
        std::string(600, 'x') + " \" " + std::string(600, '\\') + "\"" + std::string(600, '\\'),
    };
    return kArgs;
}

// Texts with line breaks and other control characters. Started directly
// they arrive unchanged; through cmd (which would end the command at a line
// break) each line break arrives as a blank, inside the same argument.
struct ControlText {
    std::string text;
    std::string throughCmd;
};
inline const std::vector<ControlText>& ControlArguments() {
    static const std::vector<ControlText> kArgs = {
        {"a\rb", "a b"}, {"a\nb", "a b"},   {"x\r\n/f", "x  /f"},
        {"\r", " "},     {"fin\n", "fin "}, {"bell\x07 esc\x1B[0m \x01\x7F", "bell\x07 esc\x1B[0m \x01\x7F"},
    };
    return kArgs;
}

}  // namespace kz::test
