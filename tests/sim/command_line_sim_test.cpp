// How the simulated command layer reads command lines: cmd.exe's switches
// and quote rule, its operators, redirections and carets, and Windows argv
// splitting.
#include <gtest/gtest.h>

#include "sim/cmd_line.h"
#include "sim/commands.h"
#include "sim/text.h"
#include "tests/support/sim_machine.h"

namespace kz::sim {
namespace {

bool KnownProgram(std::string_view name) {
    return IsWindowsProgram(name);
}

TEST(CmdInvocation, QuoteRuleAsCmdDescribesIt) {
    struct Case {
        const char* line;
        const char* text;
    };
    const Case cases[] = {
        // /s: the first and the last quote go, whatever is between.
        {"/d /s /c \"reg add \"HKCU\\A B\" /f\"", "reg add \"HKCU\\A B\" /f"},
        {"/d /s /c \"echo hola\"", "echo hola"},
        {"/S /C \"\"C:\\Windows\\System32\\reg.exe\" query HKCU\"", "\"C:\\Windows\\System32\\reg.exe\" query HKCU"},
        // Text after the last quote stays.
        {"/s /c \"echo a\" & echo b", "echo a & echo b"},
        // Without /s: exactly two quotes around an executable's name with a blank keep them.
        {"/c \"C:\\Program Files\\x\\reg.exe\"", "\"C:\\Program Files\\x\\reg.exe\""},
        // ... but not when the name is not a program the machine has, or has no blank.
        {"/c \"C:\\Program Files\\x\\nada.exe\"", "C:\\Program Files\\x\\nada.exe"},
        {"/c \"echo\"", "echo"},
        // No leading quote: nothing is stripped.
        {"/c echo \"a\"", "echo \"a\""},
        {"/c", ""},
        // Switches in any order and letter case; the command starts right after /c.
        {"/Q /D /C ver", "ver"},
        {"/c/d echo", "/d echo"},
    };
    for (const auto& c : cases) {
        cmd::Invocation inv = cmd::ParseInvocation(c.line, &KnownProgram);
        EXPECT_TRUE(inv.run) << c.line;
        EXPECT_EQ(inv.text, c.text) << c.line;
    }
    EXPECT_FALSE(cmd::ParseInvocation("/d /q", &KnownProgram).run);
    EXPECT_TRUE(cmd::ParseInvocation("/k echo", &KnownProgram).keep);
}

TEST(CmdParse, OperatorsRedirectionsAndCarets) {
    struct Case {
        const char* text;
        const char* tree;
    };
    const Case cases[] = {
        {"echo hola", "[echo hola]"},
        {"a & b", "([a ] & [ b])"},
        {"a && b || c", "(([a ] && [ b ]) || [ c])"},
        {"a & b && c", "([a ] & ([ b ] && [ c]))"},
        {"a | b && c", "(([a ] | [ b ]) && [ c])"},
        {"echo a^&b", "[echo a&b]"},
        {"echo \"a & b\" & echo c", "([echo \"a & b\" ] & [ echo c])"},
        {"echo \"a^b\"", "[echo \"a^b\"]"},
        {"echo ^\"a & b", "([echo \"a ] & [ b])"},
        {"echo a^", "[echo a]"},
        {"echo ^^", "[echo ^]"},
        {"reg add x /f >nul 2>&1", "[reg add x /f  ]{1>nul}{2>&1}"},
        {"echo a 2>nul", "[echo a ]{2>nul}"},
        {"echo a2>nul", "[echo a2]{1>nul}"},
        {"echo a > \"C:\\a b.txt\"", "[echo a ]{1>C:\\a b.txt}"},
        {"echo a >> log.txt", "[echo a ]{1>>log.txt}"},
        {"sort < nul", "[sort ]{0<nul}"},
        {"(echo a & echo b) > nul", "G(([echo a ] & [ echo b])){1>nul}"},
        {"echo (a)", "[echo (a)]"},
        {"echo a &", "[echo a ]"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto tree = cmd::Parse(c.text, &error);
        ASSERT_TRUE(tree) << c.text << ": " << error;
        EXPECT_EQ(cmd::Describe(tree.get()), c.tree) << c.text;
    }
}

TEST(CmdParse, DanglingOperatorsAreSyntaxErrors) {
    for (const char* text : {"&& echo a", "echo a &&", "| echo", "echo a ||", "echo >", "(echo a",
                             "echo a &&  && echo b", "echo a & & echo b"}) {
        std::string error;
        EXPECT_FALSE(cmd::Parse(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(CmdVariables, ExpandFromTheMachineEnvironment) {
    testing::FreshMachine m;
    CommandOutput o = RunCmdLine("echo %SystemRoot% %windir% %NoDefinida% 100% %systemdrive%");
    EXPECT_EQ(o.out, "C:\\WINDOWS C:\\WINDOWS %NoDefinida% 100% C:\r\n");
}

bool TableLookup(std::string_view name, std::string& value, void*) {
    static const std::pair<const char*, const char*> kVars[] = {{"X", "abcdefgh"}, {"Ene", "añoñu"}, {"Vacia", ""}};
    for (const auto& [n, v] : kVars) {
        if (text::IEquals(name, n)) {
            value = v;
            return true;
        }
    }
    return false;
}

TEST(CmdVariables, CutsAsCmdTakesThem) {
    struct Case {
        const char* text;
        const char* expanded;
    };
    const Case cases[] = {
        {"%X%", "abcdefgh"},
        {"%X:~2%", "cdefgh"},
        {"%X:~2,3%", "cde"},
        {"%x:~0,1%", "a"},
        // Negative numbers count from the end.
        {"%X:~-3%", "fgh"},
        {"%X:~-3,2%", "fg"},
        {"%X:~1,-1%", "bcdefg"},
        {"%X:~0,-10%", ""},
        // Outside the value: trimmed to it.
        {"%X:~-100%", "abcdefgh"},
        {"%X:~100%", ""},
        {"%X:~3,100%", "defgh"},
        // Empty numbers are 0: "~," is an empty cut, "~" the whole value.
        {"%X:~,%", ""},
        {"%X:~%", "abcdefgh"},
        {"%Vacia:~1,2%", ""},
        // Characters, not bytes.
        {"%Ene:~1,2%", "ño"},
        {"%Ene:~-2%", "ñu"},
        // An undefined name stays as written, cut and all.
        {"%Nada:~1%", "%Nada:~1%"},
        // The quoting helper's escape for %: a lone % and an empty cut.
        {"%%X:~,%", "%"},
        {"50%%X:~,% %%X:~,%X%%X:~,%", "50% %X%"},
        {"%X:~1,2%%X:~-1%", "bch"},
    };
    for (const auto& c : cases) EXPECT_EQ(cmd::ExpandVariables(c.text, &TableLookup, nullptr), c.expanded) << c.text;
}

TEST(CmdVariables, CdIsTheWorkingFolderUnlessTheEnvironmentHasOne) {
    testing::FreshMachine m;
    EXPECT_EQ(RunCmdLine("echo %CD% %cd:~0,2%").out, "C:\\Windows\\System32 C:\r\n");
    m.Set("/environment/CD", "D:\\Juegos");
    EXPECT_EQ(RunCmdLine("echo %cd%").out, "D:\\Juegos\r\n");
}

TEST(WindowsArgv, SplitsAsCommandLineToArgvW) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"a b  c", {"a", "b", "c"}},
        {"", {}},
        {"   ", {}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"a\\\\b", {"a\\\\b"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"a\"\"\" b", {"a\" b"}},  // "" ends the stretch, the next quote opens another
        {"ab\"c d\"e", {"abc de"}},
        {"start= disabled", {"start=", "disabled"}},
        {"\"HKCU\\Software\\A B\" /v \"x y\" /d \"\\\"q\\\"\"", {"HKCU\\Software\\A B", "/v", "x y", "/d", "\"q\""}},
        {"\tx\t", {"x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitArgs(c.line), c.args) << c.line;
}

TEST(CmdSplitName, ProgramNamesAsCmdReadsThem) {
    struct Case {
        const char* command;
        const char* name;
        const char* rest;
    };
    const Case cases[] = {
        {"reg add x", "reg", " add x"},
        {"  @ver", "ver", ""},
        {"ipconfig/flushdns", "ipconfig", "/flushdns"},
        {"\"C:\\Windows\\System32\\reg.exe\" query HKCU", "C:\\Windows\\System32\\reg.exe", " query HKCU"},
        {"echo.", "echo", "."},
        {"echo:x", "echo", ":x"},
        {"echo,hola", "echo", ",hola"},
    };
    for (const auto& c : cases) {
        auto parts = cmd::SplitName(c.command);
        EXPECT_EQ(parts.name, c.name) << c.command;
        EXPECT_EQ(parts.rest, c.rest) << c.command;
    }
}

}  // namespace
}  // namespace kz::sim
