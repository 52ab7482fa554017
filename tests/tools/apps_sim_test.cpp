// The app catalogue against the simulated machine's winget, found on its Path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/environment.h"
#include "core/platform/windows_paths.h"
#include "core/tools/apps.h"
#include "tests/support/sim_machine.h"

namespace {

namespace Apps = kz::Apps;
namespace fs = std::filesystem;
using kz::JsonValue;

constexpr const char* kWingetFile = "C:\\Users\\Jugador\\AppData\\Local\\Microsoft\\WindowsApps\\winget.exe";

// Drops other programs' commands and keeps the order, so tests can compare positions and whole
// lines.
std::vector<std::string> WingetLines(const kz::sim::testing::FreshMachine& machine) {
    std::vector<std::string> lines;
    for (const std::string& line : machine.CommandLines())
        if (line.starts_with("winget")) lines.push_back(line);
    return lines;
}

// A folder that cannot be opened yields no entries, and the answer is then false.
bool ExportFilesLeft() {
    const fs::path temp = kz::Environment::Folder("TEMP");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(temp, ec))
        if (entry.path().filename().string().starts_with("korvane-winget-")) return true;
    return false;
}

TEST(AppsOnMachine, FreshMachineInstalledIds) {
    kz::sim::testing::FreshMachine machine;
    EXPECT_TRUE(Apps::Available());
    EXPECT_EQ(kz::WindowsPaths::FindOnPath("winget.exe"), kWingetFile);
    // The ids come back in the catalogue's spelling, merged from the export and the list that the
    // two command lines below show.
    EXPECT_EQ(Apps::Installed(), (std::set<std::string>{"7zip.7zip", "Discord.Discord", "EpicGames.EpicGamesLauncher",
                                                        "Google.Chrome", "Guru3D.Afterburner",
                                                        "Microsoft.VCRedist.2015+.x64", "Microsoft.VCRedist.2015+.x86",
                                                        "OBSProject.OBSStudio", "Valve.Steam", "VideoLAN.VLC"}));
    const auto lines = WingetLines(machine);
    // The three calls above start winget just twice, both times for Installed(); Available() and
    // FindOnPath() add no line. The assertion stops the test here, since the next lines index into
    // the list.
    ASSERT_EQ(lines.size(), 2u);
    // The middle of the file name varies between runs, so only the two ends of the line are
    // compared.
    EXPECT_TRUE(lines[0].starts_with("winget export -o \"C:\\Users\\Jugador\\AppData\\Local\\Temp\\korvane-winget-"))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with(".json\" --source winget --accept-source-agreements --disable-interactivity"));
    EXPECT_EQ(lines[1], "winget list --accept-source-agreements --disable-interactivity");
    EXPECT_FALSE(ExportFilesLeft());
}

// With the export broken, the ids can come only from the list's text, whose headings follow the
// language and whose long ids are cut short.
TEST(AppsOnMachine, BrokenExportLeavesTheListInEitherLanguage) {
    for (const char* language : {"es", "en"}) {
        kz::sim::testing::FreshMachine machine;
        machine.Set("/winget/language", language);
        machine.Set("/winget/broken_export", true);
        // The first id is in the wrong case and the second too long for the list's column, so
        // neither can be matched by plain comparison with what winget prints.
        machine.Set(
            "/winget/packages",
            JsonValue::array({
                {{"id", "discord.DISCORD"}, {"name", "Discord"}, {"version", "1"}},
                {{"id", "Microsoft.Sysinternals.ProcessExplorer"}, {"name", "Process Explorer"}, {"version", "17.05"}},
            }));
        const kz::CommandResult list = Apps::Winget("list", 180);
        // The list ends this id at "Proc…" and the whole word appears nowhere in it. Finding the
        // full id further down therefore shows that it was completed from the catalogue.
        EXPECT_NE(list.Output.find("Microsoft.Sysinternals.Proc… "), std::string::npos) << list.Output;
        EXPECT_EQ(list.Output.find("ProcessExplorer"), std::string::npos);
        // The language is a char pointer; wrapping it in a string compares the text and not the
        // addresses.
        EXPECT_NE(list.Output.find(std::string(language) == "es" ? "Nombre" : "Name"), std::string::npos);
        const auto installed = Apps::Installed();
        EXPECT_TRUE(installed.contains("Discord.Discord")) << language;
        EXPECT_TRUE(installed.contains("Microsoft.Sysinternals.ProcessExplorer")) << language;
        EXPECT_FALSE(ExportFilesLeft());
    }
}

// The steps share one machine and build on each other, so their order matters: the first removal
// needs the install before it, and the second must find nothing left.
TEST(AppsOnMachine, InstallAndRemoveChangeTheMachine) {
    kz::sim::testing::FreshMachine machine;
    EXPECT_EQ(Apps::Install("Mozilla.Firefox"), std::make_pair(true, std::string("Instalado.")));
    // Checked before Installed() is called, which would put its own winget lines after this one.
    EXPECT_EQ(WingetLines(machine).back(),
              "winget install --id Mozilla.Firefox -e --source winget --silent --accept-package-agreements "
              "--accept-source-agreements --disable-interactivity");
    EXPECT_TRUE(Apps::Installed().contains("Mozilla.Firefox"));
    EXPECT_EQ(Apps::Install("9NKSQGP7F2NH"), std::make_pair(true, std::string("Instalado.")));
    EXPECT_EQ(Apps::Uninstall("Mozilla.Firefox"), std::make_pair(true, std::string("Desinstalado.")));
    EXPECT_FALSE(Apps::Installed().contains("Mozilla.Firefox"));
    EXPECT_EQ(Apps::Uninstall("Mozilla.Firefox"),
              std::make_pair(false, std::string("winget no encontró el programa.")));
    EXPECT_EQ(Apps::UpgradeAll(), std::make_pair(true, std::string("Programas actualizados.")));
    // The success message alone would not show that anything changed, so the version stored for
    // the third package is read from the machine itself.
    EXPECT_EQ(machine.Get("/winget/packages/2/version"), "120.0.6099.225");

    // With the record emptied first, finding no winget line below proves that an id in the wrong
    // case is turned down before anything starts.
    machine.ClearCommands();
    EXPECT_EQ(Apps::Install("Valve.steam"), std::make_pair(false, std::string("Programa fuera del catálogo")));
    EXPECT_TRUE(WingetLines(machine).empty());
}

// The messages must be the same Spanish ones whichever language winget answers in; only a line
// passed on from the installer keeps its own language.
TEST(AppsOnMachine, FailuresInBothLanguages) {
    for (const char* language : {"es", "en"}) {
        kz::sim::testing::FreshMachine machine;
        machine.Set("/winget/language", language);
        EXPECT_EQ(Apps::Install("ElectronicArts.EADesktop"),
                  std::make_pair(false, std::string("winget no encontró el programa.")))
            << language;
        EXPECT_EQ(Apps::Install("Brave.Brave").second,
                  "El instalador no coincidió con su huella publicada; winget lo bloqueó por seguridad.");
        EXPECT_EQ(Apps::Install("Zoom.Zoom"), std::make_pair(false, std::string("Instalación cancelada.")));
        const auto longLine = Apps::Install("Opera.OperaGX");
        EXPECT_FALSE(longLine.first);
        // The message is cut at 200 UTF-16 units. Accented letters take two bytes in UTF-8, so
        // size() could give a larger number for the same text.
        EXPECT_EQ(kz::Utf16Length(longLine.second), 200u) << longLine.second;  // characters, not bytes
        EXPECT_TRUE(longLine.second.starts_with(std::string(language) == "es" ? "Error del instalador" : "Installer"));
    }
}

TEST(AppsOnMachine, WingetOnlyOnThePath) {
    kz::sim::testing::FreshMachine machine;
    // An empty file table takes winget.exe off the machine while Path stays as it was, so what
    // fails is the lookup of the file.
    machine.Set("/files", JsonValue::object());
    EXPECT_FALSE(Apps::Available());
    EXPECT_EQ(Apps::Install("Valve.Steam"),
              std::make_pair(false, std::string("winget no está instalado en este equipo.")));
    EXPECT_TRUE(Apps::Installed().empty());
    EXPECT_TRUE(WingetLines(machine).empty());

    // The first Path folder that holds it, quoted or not; a name with a folder is no name.
    machine.Set("/environment/Path", "C:\\Nada;\"C:\\Program Files\\WinGet\";C:\\Otra");
    // Two Path folders hold a copy. C:\Nada has none and is passed over, then the quoted folder
    // wins because it stands before C:\Otra.
    machine.Set("/files", JsonValue{{"C:\\Otra\\winget.exe", JsonValue::object()},
                                    {"C:\\Otra\\sub\\winget.exe", JsonValue::object()},
                                    {"C:\\Program Files\\WinGet\\winget.exe", JsonValue::object()}});
    EXPECT_EQ(kz::WindowsPaths::FindOnPath("winget.exe"), "C:\\Program Files\\WinGet\\winget.exe");
    EXPECT_TRUE(Apps::Available());
    // C:\Otra\sub\winget.exe does exist, so simply joining each Path folder with the name would
    // find it. The empty answer shows that a name with a folder in it is refused.
    EXPECT_EQ(kz::WindowsPaths::FindOnPath("sub\\winget.exe"), "");
}

}  // namespace
