/*
 * Checks how Windows path text is judged, joined and expanded. The tests compare given inputs with
 * expected results and share no state; only the expansion test depends on the machine, since it
 * builds its expected text from the real SystemRoot.
 */
#include "core/platform/windows_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "core/platform/environment.h"

namespace kz {
namespace {

namespace WP = WindowsPaths;

// A letter with a colon or one leading slash is enough: "c:relative" counts as rooted although it
// depends on the drive's current folder, while "1:\x" does not, as a digit names no drive.
TEST(WindowsPaths, RootedAsWindowsSeesIt) {
    struct Case {
        const char* path;
        bool rooted;
    } cases[] = {
        {"C:\\Windows", true},
        {"c:relative", true},
        {"\\SystemRoot\\x.sys", true},
        {"/usr", true},
        {"\\\\server\\s", true},
        {"System32\\x.sys", false},
        {"1:\\x", false},
        {"", false},
        {"C", false},
        {"%SystemRoot%", false},
    };
    for (const Case& c : cases) EXPECT_EQ(WP::IsRooted(c.path), c.rooted) << c.path;
}

TEST(WindowsPaths, CombineAddsOneSeparator) {
    EXPECT_EQ(WP::Combine("C:\\WINDOWS", "system32\\a.sys"), "C:\\WINDOWS\\system32\\a.sys");
    EXPECT_EQ(WP::Combine("C:\\WINDOWS\\", "a.sys"), "C:\\WINDOWS\\a.sys");
    // A rooted second part wins outright and the folder is dropped.
    EXPECT_EQ(WP::Combine("C:\\WINDOWS", "D:\\other.sys"), "D:\\other.sys");
    EXPECT_EQ(WP::Combine("", "a.sys"), "a.sys");
    EXPECT_EQ(WP::Combine("C:\\WINDOWS", ""), "C:\\WINDOWS");
}

TEST(WindowsPaths, ExpandsSetVariablesAndKeepsUnknownOnes) {
    const std::optional<std::string> root = Environment::Get("SystemRoot");
    ASSERT_TRUE(root && !root->empty());
    EXPECT_EQ(WP::ExpandVariables("%SystemRoot%\\System32\\alg.exe"), *root + "\\System32\\alg.exe");
    EXPECT_EQ(WP::ExpandVariables("%systemroot%"), *root);  // names ignore case
    EXPECT_EQ(WP::ExpandVariables("%KZ_NO_SUCH_VAR%\\a"), "%KZ_NO_SUCH_VAR%\\a");
    // The closing sign of an unknown name opens the next one.
    EXPECT_EQ(WP::ExpandVariables("%KZ_NO_SUCH_VAR%SystemRoot%"), "%KZ_NO_SUCH_VAR" + *root);
    // A percent sign without a partner is plain text.
    EXPECT_EQ(WP::ExpandVariables("100% sure"), "100% sure");
    EXPECT_EQ(WP::ExpandVariables("no variables"), "no variables");
    EXPECT_EQ(WP::ExpandVariables(""), "");
}

}  // namespace
}  // namespace kz
