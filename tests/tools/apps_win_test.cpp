// The app catalogue on the Windows leg: winget found on the real Path (the
// simulated one, installed in the test prefix's system folder) and started
// as a program, its export written to the user's real temporary folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/ascii.h"
#include "core/platform/windows_paths.h"
#include "core/tools/apps.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace {

namespace Apps = kz::Apps;
namespace fs = std::filesystem;
using kz::sim::testing::FreshMachine;

// Checks how winget is located and driven. The first test goes through lookup, listing, install,
// raw table output and uninstall against the simulated machine, and its later assertions rely on
// the state its earlier installs left. The second test plants files in a temporary working folder
// and rewrites Path to show that relative places are passed over while an absolute entry is
// searched. ScopedSearchPlaces saves and restores the working folder and Path, because both belong
// to the whole process and would leak into later tests.
TEST(AppsWindows, WingetFromThePathAgainstTheSimulatedOne) {
    FreshMachine machine;
    // Must stay ahead of the first Apps call, since Install and Uninstall act on whatever winget
    // the Path leads to.
    if (!FreshMachine::ToolsAreSimulated())
        GTEST_SKIP() << "winget no es el simulado aquí: la prueba cambiaría los programas de este equipo.";
    const std::string found = kz::WindowsPaths::FindOnPath("winget.exe");
    ASSERT_TRUE(kz::Ascii::ContainsIgnoreCase(found, "\\system32\\winget.exe")) << found;
    EXPECT_TRUE(Apps::Available());

    const auto installed = Apps::Installed();
    EXPECT_TRUE(installed.contains("Valve.Steam"));
    EXPECT_TRUE(installed.contains("Discord.Discord"));
    EXPECT_FALSE(installed.contains("Mozilla.Firefox"));
    const auto [windowsPath, localPath] = Apps::DefaultExportFile();
    ASSERT_FALSE(localPath.empty());
    EXPECT_FALSE(fs::exists(localPath));

    // Differs from the installed id Valve.Steam in the case of one letter, yet is refused:
    // catalogue ids are compared with letter case.
    EXPECT_EQ(Apps::Install("Valve.steam"), std::make_pair(false, std::string("Programa fuera del catálogo")));
    EXPECT_EQ(Apps::Install("Mozilla.Firefox"), std::make_pair(true, std::string("Instalado.")));
    EXPECT_EQ(Apps::Install("Microsoft.Sysinternals.ProcessExplorer").first, true);
    EXPECT_EQ(Apps::Install("Brave.Brave").second,
              "El instalador no coincidió con su huella publicada; winget lo bloqueó por seguridad.");
    const std::vector<std::string> lines = machine.CommandLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "winget install --id Mozilla.Firefox -e --source winget --silent --accept-package-agreements "
                        "--accept-source-agreements --disable-interactivity"),
              lines.end());

    // The table comes through the pipe as UTF-8: the Spanish header and the cut id.
    const kz::CommandResult list = Apps::Winget("list", 180);
    EXPECT_NE(list.Output.find("Versión"), std::string::npos) << list.Output;
    EXPECT_NE(list.Output.find("Microsoft.Sysinternals.Proc…"), std::string::npos) << list.Output;
    // The full ProcessExplorer id is found here although the table above cut it, so membership
    // cannot be read from the table's id column.
    const auto after = Apps::Installed();
    EXPECT_TRUE(after.contains("Mozilla.Firefox"));
    EXPECT_TRUE(after.contains("Microsoft.Sysinternals.ProcessExplorer"));
    EXPECT_EQ(Apps::Uninstall("Mozilla.Firefox"), std::make_pair(true, std::string("Desinstalado.")));
    EXPECT_FALSE(fs::exists(localPath));
}

// Puts the process's working folder and Path back as they were.
class ScopedSearchPlaces {
public:
    ScopedSearchPlaces() {
        // With size 0 the call returns the length including the terminating null; the second call
        // returns it without, so the second resize drops the null. For "C:\T" that is 5, then 4.
        // Path is read the same way.
        cwd_.resize(GetCurrentDirectoryW(0, nullptr));
        cwd_.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd_.size()), cwd_.data()));
        path_.resize(GetEnvironmentVariableW(L"PATH", nullptr, 0));
        path_.resize(GetEnvironmentVariableW(L"PATH", path_.data(), static_cast<DWORD>(path_.size())));
    }
    ~ScopedSearchPlaces() {
        SetCurrentDirectoryW(cwd_.c_str());
        SetEnvironmentVariableW(L"PATH", path_.c_str());
    }

private:
    std::wstring cwd_;
    std::wstring path_;
};

TEST(AppsWindows, AWingetInTheWorkingFolderIsNotFound) {
    kz::test::TempDir dir;
    fs::create_directories(dir.path() / "sub");
    kz::test::WriteBytes(dir.path() / "winget.exe", "MZ");
    kz::test::WriteBytes(dir.path() / "sub" / "winget.exe", "MZ");
    // Declared after dir so that it is destroyed first: the process leaves the folder before
    // TempDir removes it, and Windows does not delete a process's current folder.
    ScopedSearchPlaces restore;
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
    // The working folder, relative entries and a folder without it.
    const std::wstring windows = fs::path(kz::WindowsPaths::WindowsFolder()).wstring();
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (L".;sub;" + windows).c_str()));
    EXPECT_EQ(kz::WindowsPaths::FindOnPath("winget.exe"), "");
    EXPECT_FALSE(Apps::Available());
    // The same folder named absolutely is searched.
    const std::wstring absolute = (dir.path() / "sub").wstring();
    // The absolute entry stands last, so the search must go on past the Windows folder, which has
    // no match.
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (windows + L";" + absolute).c_str()));
    const std::string found = kz::WindowsPaths::FindOnPath("winget.exe");
    EXPECT_TRUE(kz::Ascii::EqualsIgnoreCase(fs::path(found).lexically_normal().string(),
                                            (dir.path() / "sub" / "winget.exe").lexically_normal().string()))
        << found;
}

}  // namespace
