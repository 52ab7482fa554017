// The app catalogue's rules: its table, the winget command lines, the
// outcome messages and reading the installed ids, against a recording shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/storage/json_file.h"
#include "core/tools/apps.h"
#include "tests/support/test_env.h"

namespace {

using kz::CommandResult;
namespace Apps = kz::Apps;
namespace fs = std::filesystem;

constexpr const char* kWinget = "C:\\Users\\Jugador\\AppData\\Local\\Microsoft\\WindowsApps\\winget.exe";

// Records every start and answers from a table of argument lines.
struct Recorder {
    // Entry i of both lists belongs to the same start. The program is not kept, because it is
    // checked on the spot.
    std::vector<std::string> lines;
    std::vector<int> timeouts;
    // Unless a test sets its own answer, each start succeeds and prints nothing.
    std::function<CommandResult(const std::string&)> answer = [](const std::string&) {
        return CommandResult{0, "", ""};
    };
    // When false, the lookup answers "", which stands for a winget that is not on the Path.
    bool found = true;

    // The callbacks hold a pointer to this recorder, so it must outlive each System made from it
    // and stay where it is. They read `answer` and `found` at each call, so a later change also
    // reaches a System made earlier.
    Apps::System System() {
        Apps::System s;
        s.start = [this](std::string_view program, std::string_view arguments, int timeout) {
            EXPECT_EQ(program, kWinget);
            lines.push_back(std::string(arguments));
            timeouts.push_back(timeout);
            return answer(std::string(arguments));
        };
        s.findOnPath = [this](std::string_view name) {
            EXPECT_EQ(name, "winget.exe");
            return found ? std::string(kWinget) : std::string();
        };
        // An empty pair stands for no export file; a test that needs the export replaces this
        // member.
        s.exportFile = [] { return std::pair<std::string, fs::path>(); };
        return s;
    }
};

TEST(AppsCatalogue, GroupsAndIds) {
    const auto& groups = Apps::Groups();
    std::vector<std::string> titles;
    std::size_t entries = 0;
    for (const auto& g : groups) {
        titles.push_back(g.Title);
        entries += g.Entries.size();
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Navegadores", "Comunicación", "Juegos", "Rendimiento y monitor",
                                                "Utilidades", "Runtimes (juegos que no abren)"}));
    // The groups' entries and the id list are counted separately, so an entry missing from either
    // shows. Adding or removing a program means changing both numbers.
    EXPECT_EQ(entries, 38u);
    EXPECT_EQ(Apps::Ids().size(), 38u);
    EXPECT_EQ(groups[0].Entries[0], (kz::AppEntry{"Google.Chrome", "Google Chrome", "Navegador de Google."}));
    // The text form is compared whole, so renaming a field or changing the spacing breaks it.
    EXPECT_EQ(
        groups[1].Entries[2].ToString(),
        "AppEntry { Id = 9NKSQGP7F2NH, Name = WhatsApp, Description = WhatsApp para Windows (Microsoft Store). }");
    EXPECT_EQ(groups[3].Entries.back().Id, "Microsoft.Sysinternals.ProcessExplorer");
    EXPECT_EQ(groups[5].Entries.back(), (kz::AppEntry{"Microsoft.DotNet.DesktopRuntime.8", ".NET Desktop Runtime 8",
                                                      "Programas hechos con .NET."}));
}

// The two installs differ only in id and source: the Store id goes to msstore, the dotted one to
// winget. Uninstalling names no source, and the upgrade alone carries --include-unknown.
TEST(AppsCommands, CommandLinesWordForWord) {
    Recorder shell;
    EXPECT_EQ(Apps::Install("9NKSQGP7F2NH", shell.System()), std::make_pair(true, std::string("Instalado.")));
    EXPECT_EQ(Apps::Install("Valve.Steam", shell.System()), std::make_pair(true, std::string("Instalado.")));
    EXPECT_EQ(Apps::Uninstall("Discord.Discord", shell.System()), std::make_pair(true, std::string("Desinstalado.")));
    EXPECT_EQ(Apps::UpgradeAll(shell.System()), std::make_pair(true, std::string("Programas actualizados.")));
    EXPECT_EQ(shell.lines,
              (std::vector<std::string>{
                  "install --id 9NKSQGP7F2NH -e --source msstore --silent --accept-package-agreements "
                  "--accept-source-agreements --disable-interactivity",
                  "install --id Valve.Steam -e --source winget --silent --accept-package-agreements "
                  "--accept-source-agreements --disable-interactivity",
                  "uninstall --id Discord.Discord -e --silent --accept-source-agreements --disable-interactivity",
                  "upgrade --all --silent --accept-package-agreements --include-unknown --accept-source-agreements "
                  "--disable-interactivity",
              }));
    // Commands that change the machine get 1800, ten times the 180 given to the export and the
    // list.
    EXPECT_EQ(shell.timeouts, (std::vector<int>{1800, 1800, 1800, 1800}));
}

// The match is exact: other case, an empty id, a trailing space, added text or one different last
// letter is refused. The id becomes part of a command line, so this check has to come before any
// start.
TEST(AppsCommands, IdsOutsideTheCatalogueRunNothing) {
    Recorder shell;
    for (const char* id : {"Valve.steam", "valve.steam", "", "Valve.Steam ", "Valve.Steam & calc", "9NKSQGP7F2NX"}) {
        EXPECT_EQ(Apps::Install(id, shell.System()), std::make_pair(false, std::string("Programa fuera del catálogo")))
            << id;
        EXPECT_EQ(Apps::Uninstall(id, shell.System()),
                  std::make_pair(false, std::string("Programa fuera del catálogo")))
            << id;
    }
    // Six ids were tried with both calls, and none of the twelve reached the shell.
    EXPECT_TRUE(shell.lines.empty());
}

// The lookup comes before the start, so each call answers by itself: false, the message or an
// empty set, with no line recorded.
TEST(AppsCommands, MissingWingetStartsNothing) {
    Recorder shell;
    shell.found = false;
    EXPECT_FALSE(Apps::Available(shell.System()));
    const auto installed = Apps::Install("Valve.Steam", shell.System());
    EXPECT_EQ(installed, std::make_pair(false, std::string("winget no está instalado en este equipo.")));
    EXPECT_EQ(Apps::UpgradeAll(shell.System()).second, "winget no está instalado en este equipo.");
    EXPECT_TRUE(Apps::Installed(shell.System()).empty());
    EXPECT_TRUE(shell.lines.empty());
    shell.found = true;
    EXPECT_TRUE(Apps::Available(shell.System()));
}

// Each result is written as exit code, output and error text, followed by the expected pair of
// success and message.
TEST(AppsExplain, Cases) {
    struct Case {
        CommandResult result;
        std::pair<bool, std::string> expected;
    };
    // Longer than the 200 characters a message may have, so the expected text is exactly 200 of
    // the 300 letters.
    const std::string longLine(300, 'z');
    // Code 0 gives success even when the output says "hash". The not-found words count in both
    // streams, in either language and in any case. Otherwise the last line with text is used,
    // trimmed: "primera" in the output gives way to "Última Línea" in the error text. When both
    // are blank, the general message stands in.
    const std::vector<Case> cases = {
        {{0, "cualquier cosa hash", ""}, {true, "Hecho."}},
        {{-1978335212, "No se encontró ningún paquete que coincida con los criterios de entrada.\r\n", ""},
         {false, "winget no encontró el programa."}},
        {{1, "", "No package found matching input criteria."}, {false, "winget no encontró el programa."}},
        {{1, "NO SE ENCONTRÓ NADA", ""}, {false, "winget no encontró el programa."}},
        {{1, "Installer HASH does not match", ""},
         {false, "El instalador no coincidió con su huella publicada; winget lo bloqueó por seguridad."}},
        {{1602, "Instalación cancelada por el usuario.", ""}, {false, "Instalación cancelada."}},
        {{1, "Iniciando...\r\n" + longLine + "\r\n\r\n  ", ""}, {false, std::string(200, 'z')}},
        {{1, "primera\r\n", "  Última Línea  \r\n"}, {false, "Última Línea"}},
        {{1, "", ""}, {false, "winget devolvió un error."}},
        {{-1, "", "  \r\n "}, {false, "winget devolvió un error."}},
    };
    for (const Case& c : cases) EXPECT_EQ(Apps::Explain(c.result, "Hecho."), c.expected) << c.result.Output;
}

TEST(AppsInstalled, ListTextWholeAndCutIds) {
    // The ellipsis takes one column on screen but three bytes in UTF-8, so the columns of a row
    // with a cut id do not line up when counted in bytes.
    const std::string table =
        "Nombre             Id                           Versión  Origen\r\n"
        "---------------------------------------------------------------\r\n"
        "Discord            discord.discord              1.0.9028 winget\r\n"
        "Process Explorer   Microsoft.Sysinternals.Proc… 17.05    winget\r\n"
        "Algo               CPUID.…                      1        winget\r\n"
        "Corto              Micro…                       1        winget\r\n"
        "Steam              Valve.Steam                  2.10     winget\r\n";
    // A cut id stands for the catalogue ids that begin with the part before the ellipsis, so
    // "CPUID.…" gives two. "Micro…" adds nothing, although several catalogue ids begin that way;
    // otherwise the .NET runtime would be in the set. "discord.discord" comes back in the
    // catalogue's spelling.
    EXPECT_EQ(Apps::ListedIds(table),
              (std::set<std::string>{"Discord.Discord", "Microsoft.Sysinternals.ProcessExplorer", "CPUID.CPU-Z",
                                     "CPUID.HWMonitor", "Valve.Steam"}));
    EXPECT_TRUE(Apps::ListedIds("").empty());
}

// Wrong types are stepped over one by one: a number as an id, a string as a package, an object
// without an id, text for a package list and a number for a source. The good ids before and after
// them must still be found.
TEST(AppsInstalled, ExportDocumentIsReadTolerantly) {
    auto doc = kz::JsonFile::Parse(
        R"({"Sources":[{"Packages":[{"PackageIdentifier":"Valve.Steam"},{"PackageIdentifier":7},"x",{}]},)"
        R"({"Packages":"no"},3,{"Packages":[{"PackageIdentifier":"Otro.Programa"}]}]})");
    // The document is dereferenced next, so a failed parse has to end the test here.
    ASSERT_TRUE(doc);
    EXPECT_EQ(Apps::ExportedIds(*doc), (std::set<std::string>{"Valve.Steam", "Otro.Programa"}));
    // A document of the wrong kind, an array or null, gives an empty set and no exception.
    EXPECT_TRUE(Apps::ExportedIds(kz::JsonValue::array()).empty());
    EXPECT_TRUE(Apps::ExportedIds(kz::JsonValue()).empty());
}

// The export file has two names: the Windows path that goes on the command line, and the local
// path that this process opens. They differ here, so mixing them up would show.
TEST(AppsInstalled, ExportThenListIntoAFreshFileThatGoes) {
    kz::test::TempDir dir;
    const fs::path file = dir.path() / "korvane-winget-42.json";
    // A stale file of that name is replaced, never read.
    kz::test::WriteBytes(file, R"({"Sources":[{"Packages":[{"PackageIdentifier":"Brave.Brave"}]}]})");
    Recorder shell;
    Apps::System system = shell.System();
    system.exportFile = [&] { return std::make_pair(std::string("C:\\Temp\\korvane-winget-42.json"), file); };
    shell.answer = [&](const std::string& arguments) {
        if (arguments.starts_with("export")) {
            // This runs while Installed() waits for the export. The file must already exist and be
            // empty, which shows that the old Brave.Brave document was cleared before winget
            // started.
            EXPECT_TRUE(fs::exists(file));
            EXPECT_EQ(kz::test::ReadBytes(file), "");
            kz::test::WriteBytes(file, R"({"Sources":[{"Packages":[{"PackageIdentifier":"Valve.Steam"},)"
                                       R"({"PackageIdentifier":"Not.InCatalogue"}]}]})");
            return CommandResult{0, "", ""};
        }
        return CommandResult{0, "Discord  DISCORD.DISCORD  1.0\r\n", ""};
    };
    // The result joins both sources: Valve.Steam from the export and Discord.Discord from the
    // list. Not.InCatalogue is dropped because the catalogue does not have it.
    EXPECT_EQ(Apps::Installed(system), (std::set<std::string>{"Valve.Steam", "Discord.Discord"}));
    EXPECT_EQ(shell.lines, (std::vector<std::string>{"export -o \"C:\\Temp\\korvane-winget-42.json\" --source winget "
                                                     "--accept-source-agreements --disable-interactivity",
                                                     "list --accept-source-agreements --disable-interactivity"}));
    EXPECT_EQ(shell.timeouts, (std::vector<int>{180, 180}));
    // The file is gone once its ids have been read, so nothing is left for a later run to find.
    EXPECT_FALSE(fs::exists(file));

    // A broken export and a failed list: only what the list showed.
    shell.lines.clear();
    // The same System is used again, since its start callback looks up `answer` at each call. This
    // time the export leaves half a document and code 1, so the list alone can supply ids.
    shell.answer = [&](const std::string& arguments) {
        if (arguments.starts_with("export")) {
            kz::test::WriteBytes(file, "{\"Sources\": [");
            return CommandResult{1, "", "roto"};
        }
        return CommandResult{0, "Discord discord.DISCORD 1.0", ""};
    };
    EXPECT_EQ(Apps::Installed(system), (std::set<std::string>{"Discord.Discord"}));
    EXPECT_FALSE(fs::exists(file));
    // Checks the whole folder, so a leftover under another name would fail the test too.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The test's name says what the middle of the file name is; only the fixed start and end are
// compared here.
TEST(AppsInstalled, DefaultExportFileCarriesTheProcessId) {
    const auto [windowsPath, localPath] = Apps::DefaultExportFile();
    // An empty path would mean that there is no export file, and the checks below would have
    // nothing to compare.
    ASSERT_FALSE(windowsPath.empty());
    const std::string name = localPath.filename().string();
    EXPECT_TRUE(name.starts_with("korvane-winget-")) << name;
    EXPECT_TRUE(name.ends_with(".json")) << name;
    // Both paths must end in the same file name, or winget would write one file and this process
    // read another.
    EXPECT_TRUE(windowsPath.ends_with("\\" + name)) << windowsPath;
}

}  // namespace
