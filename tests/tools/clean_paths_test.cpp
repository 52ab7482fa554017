// The rules that decide whether a folder may be emptied, for both path styles.
#include <gtest/gtest.h>

#include "core/tools/clean_paths.h"

namespace {

using kz::PathStyle;
namespace CleanPaths = kz::CleanPaths;

// Feeds tables of path texts to three decisions, without creating a folder. Parse turns a text
// into an absolute local path or refuses it, and Format writes the result back in normal form.
// MayClean says whether a root may be emptied, given the ending it must have and a list of guarded
// folders. KeepsOut checks a folder that came from a variable against a Fence, which also closes
// what lies below its folders. In the Windows tables a refusal by either of these two must come
// with a reason.
TEST(CleanPaths, OnlyAbsoluteLocalPathsParse) {
    struct Case {
        const char* text;
        PathStyle style;
        const char* normalised;  // nullptr: refused
    };
    // "C:\a\b\..\c" loses b and gives C:\a\c, but "C:\..\Windows" would climb above the drive and
    // is refused, not clamped. "C:Temp" depends on the current folder of that drive and "\Temp" on
    // the current drive, so neither names a fixed place. Windows drops trailing dots and spaces
    // from names, so "C:\Windows.\Temp" could reach the real Windows folder while comparing as
    // different from it.
    const Case cases[] = {
        {"C:\\Users\\Ana\\AppData\\Local\\Temp", PathStyle::Windows, "C:\\Users\\Ana\\AppData\\Local\\Temp"},
        {"c:/x/./y//z\\", PathStyle::Windows, "C:\\x\\y\\z"},
        {"C:\\a\\b\\..\\c", PathStyle::Windows, "C:\\a\\c"},
        {"C:\\..\\Windows", PathStyle::Windows, nullptr},
        {"C:Temp", PathStyle::Windows, nullptr},
        {"\\Temp", PathStyle::Windows, nullptr},
        {"\\\\server\\share\\Temp", PathStyle::Windows, nullptr},
        {"\\\\?\\C:\\Temp", PathStyle::Windows, nullptr},
        {"\\\\.\\C:\\Temp", PathStyle::Windows, nullptr},
        {".", PathStyle::Windows, nullptr},
        {"Temp", PathStyle::Windows, nullptr},
        {"C:\\Temp\\x:stream", PathStyle::Windows, nullptr},
        {"C:\\Windows.\\Temp", PathStyle::Windows, nullptr},
        {"C:\\Temp \\x", PathStyle::Windows, nullptr},
        {"C:\\T*mp", PathStyle::Windows, nullptr},
        {"/home/ana/tmp", PathStyle::Posix, "/home/ana/tmp"},
        {"/a/./b//c/../d/", PathStyle::Posix, "/a/b/d"},
        {"/..", PathStyle::Posix, nullptr},
        {".", PathStyle::Posix, nullptr},
        {"tmp/x", PathStyle::Posix, nullptr},
        {"C:\\Temp", PathStyle::Posix, nullptr},
        {"", PathStyle::Posix, nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = CleanPaths::Parse(c.text, c.style);
        if (!c.normalised) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(CleanPaths::Format(*parsed, c.style), c.normalised);
    }
    // The explicit length keeps the null and the b after it. Without it the string would end at
    // "/tmp/a", an ordinary path that parses.
    std::string withNul("/tmp/a\0b", 8);
    EXPECT_FALSE(CleanPaths::Parse(withNul, PathStyle::Posix));
}

TEST(CleanPaths, RefusesRootsThatAreOrHoldProtectedFolders) {
    // A root is refused when it equals one of these or contains one. Lying below one is no
    // obstacle, which is why Local\Temp passes.
    const std::vector<std::string> guarded = {"C:\\Windows", "C:\\Windows\\System32", "C:\\Users", "C:\\Users\\Ana",
                                              "C:\\Users\\Ana\\AppData\\Local"};
    struct Case {
        const char* path;
        // Names the path must end in, outermost first; an empty list asks for no particular
        // ending.
        std::vector<std::string> tail;
        bool allowed;
    };
    // "Local\..\.." climbs from Local to AppData and then to C:\Users\Ana, which is guarded, so
    // the check runs on the resolved path. System32 has the ending asked for and is still refused:
    // a matching tail does not override the guarded list.
    const Case cases[] = {
        {"C:\\Users\\Ana\\AppData\\Local\\Temp", {}, true},
        {"C:\\users\\ANA\\appdata\\local\\temp", {}, true},
        {"C:\\", {}, false},
        {"C:\\Temp", {}, false},  // one level below the volume root
        {"C:\\Users\\Ana", {}, false},
        {"c:\\USERS\\ana\\", {}, false},
        {"C:\\Users", {}, false},
        {"C:\\Users\\Ana\\AppData", {}, false},  // holds Local
        {"C:\\Users\\Ana\\AppData\\Local\\..\\..", {}, false},
        {"C:\\Windows\\Temp", {"Temp"}, true},
        {"C:\\Windows\\System32", {"System32"}, false},
        {"C:\\Windows", {"Temp"}, false},
        {"C:\\Users\\Ana\\AppData\\Local\\D3DSCache", {"D3DSCache"}, true},
        {"C:\\Users\\Ana\\AppData\\Local\\Other", {"D3DSCache"}, false},
        {"C:\\D3DSCache", {"Local", "D3DSCache"}, false},
        {"\\\\srv\\c$\\Temp", {}, false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(CleanPaths::MayClean(c.path, c.tail, guarded, PathStyle::Windows, &why), c.allowed) << c.path;
        if (!c.allowed) {
            EXPECT_FALSE(why.empty()) << c.path;
        }
    }
    // POSIX compares names exactly.
    const std::vector<std::string> home = {"/home/ana"};
    EXPECT_TRUE(CleanPaths::MayClean("/home/ana/x/Cache", {"Cache"}, home, PathStyle::Posix));
    EXPECT_FALSE(CleanPaths::MayClean("/home/ana/x/cache", {"Cache"}, home, PathStyle::Posix));
    EXPECT_FALSE(CleanPaths::MayClean("/home", {}, home, PathStyle::Posix));
    EXPECT_FALSE(CleanPaths::MayClean("/", {}, home, PathStyle::Posix));
    // Two names below the root, so the rule that bars C:\Temp does not apply, and the different
    // capital makes it another folder than the guarded one.
    EXPECT_TRUE(CleanPaths::MayClean("/home/Ana", {}, home, PathStyle::Posix));
}

TEST(CleanPaths, AVariableFolderKeepsOutOfSystemAndUserFolders) {
    // The fields are the closed folders, the folder that holds the user profiles, and the one
    // profile left open inside it. The closed list wins over the open profile: Documents lies
    // below Ana and is refused.
    const CleanPaths::Fence fence{{"C:\\Windows", "C:\\Program Files", "C:\\Program Files (x86)", "C:\\ProgramData",
                                   "C:\\Users\\Ana\\Documents", "D:\\Fotos"},
                                  "C:\\Users",
                                  "C:\\Users\\Ana"};
    struct Case {
        const char* path;
        bool allowed;
    };
    // "Ana\..\Bea" is resolved before the comparison and lands in another profile. Whole names are
    // compared, since a plain text prefix test would let AnaB through as part of Ana.
    const Case cases[] = {
        {"C:\\Users\\Ana\\AppData\\Local\\Temp", true},
        {"D:\\Temp\\x", true},
        {"C:\\Windows\\System32\\drivers", false},
        {"c:\\windows", false},
        {"C:\\Program Files\\X", false},
        {"C:\\Program Files (x86)\\X\\Temp", false},
        {"C:\\ProgramData\\X", false},
        {"C:\\Users\\Bea\\AppData\\Local\\Temp", false},  // another user's profile
        {"C:\\Users\\Public\\Temp", false},
        {"C:\\Users\\Ana\\Documents\\Juegos", false},
        {"C:\\USERS\\ANA\\DOCUMENTS", false},
        {"D:\\Fotos\\2024", false},
        {"D:\\", false},  // holds a closed folder
        {"C:\\Users\\Ana\\..\\Bea\\Temp", false},
        {"C:\\Users\\AnaB\\Temp", false},  // a name that only starts like the profile
        {"C:Temp", false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(CleanPaths::KeepsOut(c.path, fence, PathStyle::Windows, &why), c.allowed) << c.path;
        if (!c.allowed) {
            EXPECT_FALSE(why.empty()) << c.path;
        }
    }
    // Without a profile, nothing under the Users folder is allowed.
    const CleanPaths::Fence noProfile{{}, "/home", ""};
    EXPECT_FALSE(CleanPaths::KeepsOut("/home/ana/tmp", noProfile, PathStyle::Posix));
    EXPECT_TRUE(CleanPaths::KeepsOut("/var/tmp/x", noProfile, PathStyle::Posix));
    const CleanPaths::Fence posix{{"/srv/win/Windows"}, "/srv/win/Users", "/srv/win/Users/ana"};
    EXPECT_TRUE(CleanPaths::KeepsOut("/srv/win/Users/ana/AppData/Local/Temp", posix, PathStyle::Posix));
    EXPECT_FALSE(CleanPaths::KeepsOut("/srv/win/Windows/Temp", posix, PathStyle::Posix));
    EXPECT_TRUE(CleanPaths::KeepsOut("/srv/win/windows/Temp", posix, PathStyle::Posix));  // POSIX keeps letter case
}

}  // namespace
