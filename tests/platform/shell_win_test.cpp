// The Windows process runner against the real system tools (under Wine on
// the test machine): cmd.exe lines, the OEM code page, the absolute paths of
// the system tools, and hostile text carried through cmd.exe unchanged.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "core/base/ascii.h"
#include "core/base/quoting.h"
#include "core/platform/native.h"
#include "core/platform/services.h"
#include "core/platform/shell.h"
#include "tests/platform/child_process.h"
#include "tests/support/test_env.h"

namespace {

using kz::CommandResult;
namespace Shell = kz::Shell;
namespace fs = std::filesystem;

// The first call, with no buffer, gives the byte count and the second fills a string of just that
// size. Passing the length keeps a terminating null out of the result, and an empty input ends as
// an empty string because both calls give 0.
std::string Utf8(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Gives the expected values straight from the Windows API, independent of the runner's own
// decoding: bytes to UTF-16, then Utf8. With flags 0, bytes that are invalid in CP_UTF8 become
// replacement characters instead of making the call fail.
std::string FromCodePage(const std::string& bytes, UINT cp) {
    int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return Utf8(w);
}

std::string SystemFolder() {
    wchar_t buffer[MAX_PATH];
    // On success the returned length leaves out the terminating null, so n characters are exactly
    // the path.
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    return Utf8(std::wstring(buffer, n));
}

TEST(ShellRunWin, ExitCodeAndEchoThroughCmd) {
    CommandResult three = Shell::Run("exit 3", 30);
    EXPECT_EQ(three.Code, 3);
    EXPECT_FALSE(three.Ok());
    CommandResult echo = Shell::Run("echo hola", 30);
    EXPECT_EQ(echo, (CommandResult{0, "hola\r\n", ""}));
}

TEST(ShellRunWin, CmdInCapitalsIsDecodedInTheOemCodePage) {
    kz::test::TempDir dir;
    // Bytes that differ between the OEM code page and UTF-8.
    const std::string bytes = "\xA4\x81\x82";
    {
        // The inner block closes the stream, so the bytes are on disk before cmd's type reads
        // them.
        std::ofstream f(dir.path() / "oem.txt", std::ios::binary);
        f << bytes;
    }
    // The expected text depends on the code page of the machine that runs the test. If both
    // decodings gave the same text, the test could not tell them apart, so the next line stops it
    // there.
    std::string expected = FromCodePage(bytes, ::GetOEMCP());
    ASSERT_NE(expected, FromCodePage(bytes, CP_UTF8));
    EXPECT_EQ(kz::Native::GetOEMCP(), ::GetOEMCP());
    CommandResult r =
        Shell::Start("CMD.EXE", "/d /c type " + kz::Quoting::WinArg((dir.path() / "oem.txt").string()), 30);
    ASSERT_EQ(r.Code, 0) << r.Error;
    EXPECT_EQ(r.Output, expected);
    // The same bytes from any other program are read as UTF-8.
    EXPECT_EQ(Shell::Start(kz::test::ChildProgram(), "raw a48182", 30).Output, FromCodePage(bytes, CP_UTF8));
}

TEST(ShellRunWin, PlantedCmdBesideTheWorkingFolderNeverRuns) {
    kz::test::TempDir dir;
    // A "cmd.exe" that is really the helper: it would print its arguments.
    fs::copy_file(kz::test::ChildProgram(), dir.path() / "cmd.exe");
    fs::copy_file(kz::test::ChildProgram(), dir.path() / "sc.exe");
    // The old folder is put back before any expectation runs: Windows does not delete a folder
    // that is some process's current one, and TempDir has to go at the end.
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path().wstring().c_str()));
    CommandResult echo = Shell::Run("echo real", 30);
    CommandResult where = Shell::Run("cd", 30);
    CommandResult sc = Shell::Start("sc", "query KzNoSuchService", 30);
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(echo, (CommandResult{0, "real\r\n", ""}));
    // System tools run in the system folder.
    EXPECT_EQ(kz::Ascii::Lower(where.Output), kz::Ascii::Lower(SystemFolder()) + "\r\n");
    // This text and the code 99 would show that the planted helper had answered in place of the
    // real sc.
    EXPECT_EQ(sc.Error.find("modo desconocido"), std::string::npos);
    EXPECT_NE(sc.Code, 99);
}

TEST(ShellRunWin, HostileArgumentsPassThroughCmdUnchanged) {
    // cmd parses the program path as well, so it gets the same quoting as the arguments.
    std::string line = kz::Quoting::CmdArg(kz::test::ChildProgram()) + " args";
    std::string expected;
    for (const auto& a : kz::test::HostileArguments()) {
        line += " " + kz::Quoting::CmdArg(a);
        expected += kz::test::HexOf(a) + "\n";
    }
    CommandResult r = Shell::Run(line, 30);
    ASSERT_EQ(r.Code, 0) << r.Error;
    EXPECT_EQ(r.Output, expected);
}

// Line breaks arrive as blanks inside their argument; other control
// characters pass unchanged.
TEST(ShellRunWin, ControlCharactersStayInsideTheirArgumentThroughCmd) {
    std::string line = kz::Quoting::CmdArg(kz::test::ChildProgram()) + " args";
    std::string expected;
    for (const auto& c : kz::test::ControlArguments()) {
        line += " " + kz::Quoting::CmdArg(c.text);
        expected += kz::test::HexOf(c.throughCmd) + "\n";
    }
    // The closing "/f" shows that no control character cut the line short: a raw line break would
    // end the command before it.
    CommandResult r = Shell::Run(line + " /f", 30);
    ASSERT_EQ(r.Code, 0) << r.Error;
    EXPECT_EQ(r.Output, expected + kz::test::HexOf("/f") + "\n");
}

TEST(ShellRunWin, PowerShellRunsTheEncodedScript) {
    // The script joins two halves, so a mere echo of its text could not pass for the result. Only
    // code 0 with no output skips; any other failure still reaches the comparison.
    CommandResult r = Shell::PowerShell("Write-Output ('kz' + '-ps')", 60);
    if (r.Code == 0 && r.Output.empty()) GTEST_SKIP() << "Wine's powershell.exe is a stub that runs no script";
    EXPECT_EQ(r, (CommandResult{0, "kz-ps\r\n", ""}));
    // PowerShell takes the curly quotes as string delimiters too, so both kinds must survive
    // inside the literal.
    CommandResult quoted = Shell::PowerShell("Write-Output " + kz::Quoting::PsLiteral("'; Remove-Item ‘x’"), 60);
    EXPECT_EQ(quoted.Output, "'; Remove-Item ‘x’\r\n");
}

TEST(ServicesWin, StartModeChangesTheServiceConfiguration) {
    const char* name = "KzPruebaServicio";
    // Removes what an interrupted run may have left, since create fails on an existing name; the
    // result does not matter.
    Shell::Start("sc", "delete KzPruebaServicio", 60);
    CommandResult created = Shell::Start(
        "sc",
        "create KzPruebaServicio binPath= " + kz::Quoting::WinArg(SystemFolder() + "\\cmd.exe") + " start= demand", 60);
    ASSERT_EQ(created.Code, 0) << created.Output << created.Error;
    bool changed = kz::Services::SetStart(name, "disabled");
    // The configuration is read before the service is deleted, and the deletion comes before the
    // checks, so a failed check leaves no service behind. If only one of SetStart and qc fails,
    // the test fails instead of being skipped.
    CommandResult qc = Shell::Start("sc", "qc KzPruebaServicio", 60);
    Shell::Start("sc", "delete KzPruebaServicio", 60);
    if (!changed && qc.Code != 0) GTEST_SKIP() << "Wine's sc.exe implements neither config nor qc";
    EXPECT_TRUE(changed);
    EXPECT_NE(qc.Output.find("DISABLED"), std::string::npos) << qc.Output;
}

}  // namespace
