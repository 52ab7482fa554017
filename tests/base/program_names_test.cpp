/*
 * Checks which program names GameProfiles::ValidExe accepts: a non-empty stem plus .exe in either
 * case, at most 128 UTF-16 units, valid UTF-8, and no path separators, reserved characters or
 * control characters.
 */
#include "core/base/program_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kz {
namespace {

TEST(ProgramNames, ValidExeAcceptsPlainProgramNamesOnly) {
    // 124 letters plus the 4 characters of .exe make 128, the longest name accepted.
    const std::string longest = std::string(124, 'a') + ".exe";
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"a.exe", true},
        {"Game.EXE", true},
        {"Adobe Desktop Service.exe", true},
        {"\xC3\xB1o.exe", true},  // "ño.exe": five characters, six bytes
        {longest, true},
        {"a" + longest, false},  // 129 characters
        {".exe", false},
        {"game", false},
        {"game.exe.txt", false},
        {"..\\x.exe", false},
        {"a/b.exe", false},
        {"c:x.exe", false},
        {"a\"b.exe", false},
        {"a*b.exe", false},
        {"a?b.exe", false},
        {"a<b.exe", false},
        {"a>b.exe", false},
        {"a|b.exe", false},
        {"a\tb.exe", false},
        {std::string("a\0b.exe", 7), false},
        {"a\xC2\x85"
         "b.exe",
         false},  // U+0085, a control character
        {"a\xFF"
         "b.exe",
         false},  // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(GameProfiles::ValidExe(c.name), c.valid) << c.name;
}

TEST(ProgramNames, ValidExeCountsUtf16Units) {
    // U+1F3AE takes two UTF-16 units: 62 of them and ".exe" make 128.
    std::string name;
    for (int i = 0; i < 62; ++i) name += "\xF0\x9F\x8E\xAE";
    // This name takes 252 bytes, so a limit counted in bytes would refuse it; the next has only 67
    // code points, so a limit counted in those would let it through.
    EXPECT_TRUE(GameProfiles::ValidExe(name + ".exe"));
    EXPECT_FALSE(GameProfiles::ValidExe(name + "a.exe"));
}

}  // namespace
}  // namespace kz
