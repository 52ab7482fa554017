// The uninstaller's rules: splitting commands, Store app names, sensitive
// entries, and the removal flow against a hand-driven shell and clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/ascii.h"
#include "core/platform/environment.h"
#include "core/platform/program_launch.h"
#include "core/storage/paths.h"
#include "core/tools/uninstaller.h"
#include "tests/support/test_env.h"

namespace {

using kz::CommandResult;
using kz::InstalledApp;
using kz::ProgramLaunch::ShellFailure;
using kz::ProgramLaunch::ShellProcess;
using kz::ProgramLaunch::ShellStart;
namespace Uninstaller = kz::Uninstaller;

// Reads the whole log, so tests search it for a line instead of comparing all the text.
std::string LogText() {
    return kz::test::ReadBytes(kz::Paths::LogFile());
}

TEST(UninstallerSplit, TableOfCommands) {
    struct Case {
        std::string command, file, arguments;
    };
    const std::vector<Case> cases = {
        {"\"C:\\Program Files\\My App\\unins000.exe\" /SILENT", "C:\\Program Files\\My App\\unins000.exe", "/SILENT"},
        {"  \"C:\\App\\u.exe\"   ", "C:\\App\\u.exe", ""},
        {"C:\\Program Files\\App\\uninstall.exe /S", "C:\\Program Files\\App\\uninstall.exe", "/S"},
        {"C:\\Program Files\\App\\UNINSTALL.EXE   --force  ", "C:\\Program Files\\App\\UNINSTALL.EXE", "--force"},
        // An unclosed quote: the whole text without its quotes.
        {"\"C:\\Program Files\\App\\uninstall.exe /S", "C:\\Program Files\\App\\uninstall.exe /S", ""},
        // No ".exe": cut at the first blank, the rest as it is.
        {"rundll32 shell32.dll,Control_RunDLL  x", "rundll32", "shell32.dll,Control_RunDLL  x"},
        {"C:\\Tools\\remove.bat", "C:\\Tools\\remove.bat", ""},
        // ".exe" only at the very start does not count.
        {".exe /x", ".exe", "/x"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // Empty text gives two empty parts rather than an error.
        const auto [file, arguments] = Uninstaller::Split(c.command);
        EXPECT_EQ(file, c.file) << c.command;
        EXPECT_EQ(arguments, c.arguments) << c.command;
    }
}

TEST(UninstallerSplit, ExpandsEnvironmentReferences) {
    const std::string root = kz::Environment::Get("SystemRoot").value_or("");
    // With an empty value the comparisons below would no longer show that anything was expanded.
    ASSERT_FALSE(root.empty());
    // A variable that does not exist stays as typed, percent signs included, instead of turning
    // into nothing.
    auto [file, arguments] = Uninstaller::Split("%SystemRoot%\\System32\\msiexec.exe /X{1} %NoSuchVariable%");
    EXPECT_EQ(file, root + "\\System32\\msiexec.exe");
    EXPECT_EQ(arguments, "/X{1} %NoSuchVariable%");
    // References inside quotes are expanded too. The tie reuses the two variables declared by the
    // first call.
    std::tie(file, arguments) = Uninstaller::Split("\"%SystemRoot%\\un ins.exe\" /q");
    EXPECT_EQ(file, root + "\\un ins.exe");
    EXPECT_EQ(arguments, "/q");
}

TEST(UninstallerNames, PrettyPublisherAndShort) {
    // What comes before the first dot is the publisher and is dropped. Later dots become blanks,
    // and words are parted where a capital follows a small letter, so a run of capitals such as
    // TCUI stays together. A name without a dot is kept whole.
    EXPECT_EQ(Uninstaller::Pretty("Microsoft.WindowsCalculator"), "Windows Calculator");
    EXPECT_EQ(Uninstaller::Pretty("SpotifyAB.SpotifyMusic"), "Spotify Music");
    EXPECT_EQ(Uninstaller::Pretty("Microsoft.Xbox.TCUI"), "Xbox TCUI");
    EXPECT_EQ(Uninstaller::Pretty("MicrosoftTeams"), "Microsoft Teams");
    EXPECT_EQ(Uninstaller::PublisherOf("SpotifyAB.SpotifyMusic"), "SpotifyAB");
    // With no dot there is no publisher to read, so the result is empty rather than the whole
    // name.
    EXPECT_EQ(Uninstaller::PublisherOf("MicrosoftTeams"), "");

    // Blanks at both ends go first; then text of up to 160 characters is returned unchanged.
    EXPECT_EQ(Uninstaller::Short("  corto  "), "corto");
    const std::string exact(160, 'x');
    EXPECT_EQ(Uninstaller::Short(exact), exact);
    // Characters, not bytes: 161 "ñ" are 322 bytes.
    std::string enye;
    for (int i = 0; i < 161; ++i) enye += "ñ";
    // The cut keeps 160 characters, which at two bytes each is 320 bytes, and then adds the
    // ellipsis. Counting bytes would have stopped after 80 of them.
    EXPECT_EQ(Uninstaller::Short(enye), enye.substr(0, 320) + "…");
    EXPECT_EQ(Uninstaller::Short(std::string(161, 'y')), std::string(160, 'y') + "…");
}

TEST(UninstallerNames, SensitiveMarkersIgnoreCase) {
    InstalledApp app;
    // One marker anywhere in the name is enough, whatever its case and in either language:
    // "redistributable" and "Controlador" both count.
    for (const char* name : {"Intel(R) Management Engine Components", "Microsoft Visual C++ 2015-2022 Redistributable",
                             "Some redistributable pack", "Intel Driver Assistant", "Controlador de gráficos NVIDIA",
                             "Microsoft Edge WebView2 Runtime"}) {
        app.Name = name;
        EXPECT_TRUE(app.Sensitive()) << name;
    }
    // The maker's name alone marks nothing: "Intel Assistant" is ordinary, while "Intel Driver
    // Assistant" above is not.
    for (const char* name : {"Intel Assistant", "Steam", "Discord", "Intel Graphics Command Center"}) {
        app.Name = name;
        EXPECT_FALSE(app.Sensitive()) << name;
    }
}

TEST(UninstallerRecord, TextForm) {
    InstalledApp app;
    app.Id = "HKLM:7-Zip";
    app.Name = "7-Zip 23.01 (x64)";
    app.Version = "23.01";
    app.SizeMb = 2;
    app.UninstallCommand = "\"C:\\Program Files\\7-Zip\\Uninstall.exe\"";
    app.RegistryPath = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\7-Zip";
    // Empty fields keep their label with nothing after it, a missing date included, and a whole
    // size is printed without decimals.
    EXPECT_EQ(app.ToString(),
              "InstalledApp { Id = HKLM:7-Zip, Name = 7-Zip 23.01 (x64), Publisher = , Version = 23.01, SizeMb = 2, "
              "Installed = , Store = False, UninstallCommand = \"C:\\Program Files\\7-Zip\\Uninstall.exe\", "
              "RegistryPath = HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\7-Zip, Package = , "
              "Sensitive = False }");
    app.Installed = kz::LocalDateTime{2023, 11, 18};
    // Only the day is printed, with no time of day.
    EXPECT_NE(app.ToString().find("Installed = 2023-11-18,"), std::string::npos);
}

// The one-letter fields written by this script are the ones ParseStoreApps reads, so a renamed
// field has to change on both sides.
TEST(UninstallerStore, ScriptLinesExactly) {
    const std::string script = Uninstaller::StoreScript();
    // A manifest that cannot be read leaves the name null, and the app is still reported. Lines
    // are joined by CRLF with none after the last. Piping the array into ConvertTo-Json unrolls
    // it, so one app prints as a bare object and no apps print nothing.
    EXPECT_EQ(script,
              "$out = foreach ($p in Get-AppxPackage) {\r\n"
              "  if ($p.IsFramework -or $p.NonRemovable -or $p.SignatureKind -eq 'System' -or $p.IsResourcePackage) "
              "{ continue }\r\n"
              "  $name = $null\r\n"
              "  try { $m = Get-AppxPackageManifest -Package $p.PackageFullName; $name = "
              "$m.Package.Properties.DisplayName } catch { }\r\n"
              "  $size = 0\r\n"
              "  [pscustomobject]@{ n = $p.Name; d = $name; f = $p.PackageFullName; v = [string]$p.Version; p = "
              "$p.PublisherId; s = [double]$size; t = if ($p.InstallLocation) { (Get-Item -LiteralPath "
              "$p.InstallLocation -ErrorAction SilentlyContinue).CreationTime.ToString('yyyyMMdd') } else { '' } }\r\n"
              "}\r\n"
              "@($out) | ConvertTo-Json -Compress");
}

TEST(UninstallerStore, OneObjectAnArrayAndBrokenOutput) {
    const std::string one =
        R"({"n":"Microsoft.WindowsCalculator","d":"ms-resource:AppStoreName","f":"Microsoft.WindowsCalculator_11_x64__8wekyb3d8bbwe","v":"11.2311.0.0","p":"8wekyb3d8bbwe","s":2097152,"t":"20231118"})";
    // The line end after the JSON must not upset the parser.
    auto apps = Uninstaller::ParseStoreApps(CommandResult{0, one + "\r\n", ""});
    ASSERT_EQ(apps.size(), 1u);
    // An "ms-resource:" display name is an unresolved reference, so the name is made from the
    // package's own name instead.
    EXPECT_EQ(apps[0].Name, "Windows Calculator");
    EXPECT_EQ(apps[0].Id, "appx:Microsoft.WindowsCalculator_11_x64__8wekyb3d8bbwe");
    EXPECT_EQ(apps[0].Package, "Microsoft.WindowsCalculator_11_x64__8wekyb3d8bbwe");
    // The publisher is the part of the package name before the dot, not the id in "p".
    EXPECT_EQ(apps[0].Publisher, "Microsoft");
    EXPECT_EQ(apps[0].Version, "11.2311.0.0");
    // The size arrives in bytes: 2097152 / 1024 / 1024 is 2 MB.
    EXPECT_DOUBLE_EQ(apps[0].SizeMb, 2);
    EXPECT_EQ(apps[0].Installed, (kz::LocalDateTime{2023, 11, 18}));
    EXPECT_TRUE(apps[0].Store);
    // Store apps have no command of their own; they are removed by package name.
    EXPECT_EQ(apps[0].UninstallCommand, "");

    // Four entries, of which two survive. An empty "n" or an empty "f" drops an entry, since there
    // is then no name or no package to remove. Missing fields, null display names and dates that
    // are not eight digits do not.
    const std::string many =
        R"([{"n":"A.B","d":"Nombre propio","f":"A.B_1","v":"1","s":0,"t":""},)"
        R"({"n":"","d":"x","f":"X_1"},{"n":"C.D","d":null,"f":""},{"n":"SpotifyAB.SpotifyMusic","d":null,"f":"S_1","t":"2023"}])";
    apps = Uninstaller::ParseStoreApps(CommandResult{0, many, ""});
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].Name, "Nombre propio");
    EXPECT_FALSE(apps[0].Installed.has_value());
    // A null display name falls back to the package name, as an unresolved one does.
    EXPECT_EQ(apps[1].Name, "Spotify Music");
    EXPECT_FALSE(apps[1].Installed.has_value());

    EXPECT_TRUE(Uninstaller::ParseStoreApps(CommandResult{0, "  \r\n", ""}).empty());
    // The JSON is valid, but a failed exit code means its content is not used.
    EXPECT_TRUE(Uninstaller::ParseStoreApps(CommandResult{1, one, "error"}).empty());
    // Valid JSON that is neither an object nor an array counts as no apps.
    EXPECT_TRUE(Uninstaller::ParseStoreApps(CommandResult{0, "\"texto\"", ""}).empty());
    // Broken JSON throws from the parser; ListStore, checked below, catches that, logs it and
    // returns an empty list.
    EXPECT_THROW(Uninstaller::ParseStoreApps(CommandResult{0, "{roto", ""}), std::exception);

    Uninstaller::System system;
    system.powerShell = [](std::string_view, int) { return CommandResult{0, "[{\"n\":", ""}; };
    EXPECT_TRUE(Uninstaller::ListStore(system).empty());
    EXPECT_NE(LogText().find("Desinstalar: no se leyeron las apps de la Store: FormatException"), std::string::npos);
}

// A shell whose programs end after a number of looks, and a machine whose
// entry goes after a number of polls; the pause only counts.
struct FakeMachine {
    // Each look uses one up: with 3, the program is seen running three times and has exited at the
    // fourth look. With 0 it has exited at the first.
    int looksUntilExit = 0;
    // With 10, polls 1 to 10 find the entry and poll 11 does not; with 0 the first poll already
    // misses it.
    int pollsUntilGone = -1;  // -1: never
    ShellFailure startFailure;
    // Gives neither a process nor a failure, a third outcome that Remove has to handle.
    bool startsNothing = false;
    std::vector<std::pair<std::string, std::string>> started;
    std::vector<std::string> scripts;
    int pauses = 0;
    int polls = 0;
    // Not owned, and null when the test does not cancel. The source must outlive the removal.
    std::stop_source* cancelAfterPauses = nullptr;
    int cancelAt = 0;

    // Keeps its count in the machine, not in itself, so the machine must outlive each process it
    // hands out.
    class Process final : public ShellProcess {
    public:
        explicit Process(FakeMachine& m) : m_(m) {}
        State Wait(std::uint32_t, ShellFailure&) override {
            // Once the count has reached zero it only goes further down, so a program that has
            // exited never appears to run again.
            return m_.looksUntilExit-- > 0 ? State::Running : State::Exited;
        }

    private:
        FakeMachine& m_;
    };

    // The hooks capture this machine's address, so it must stay alive and in place while the
    // returned System is in use. All calls are recorded in its fields, which the tests read
    // afterwards.
    Uninstaller::System System() {
        Uninstaller::System s;
        s.startThroughShell = [this](std::string_view file, std::string_view arguments) {
            // Copied into strings because the views need not stay valid after the call.
            started.emplace_back(std::string(file), std::string(arguments));
            ShellStart result;
            result.Failure = startFailure;
            // A process is handed out only on a clean start, so a declined or failed one reaches
            // Remove with a null process.
            if (!startsNothing && !startFailure.Declined && startFailure.Message.empty())
                result.Process = std::make_unique<Process>(*this);
            return result;
        };
        s.keyExists = [this](kz::Hive, std::string_view, kz::RegView) -> std::optional<bool> {
            // Counted before the comparison, so the first poll is number 1.
            ++polls;
            return pollsUntilGone < 0 || polls <= pollsUntilGone;
        };
        s.pause = [this](std::uint32_t ms) {
            // Checks in each test that uses this hook that Remove waits in half-second steps.
            EXPECT_EQ(ms, 500u);
            ++pauses;
            // The stop arrives during a pause, so Remove can only notice it once the pause
            // returns.
            if (cancelAfterPauses && pauses == cancelAt) cancelAfterPauses->request_stop();
        };
        s.powerShell = [this](std::string_view script, int timeout) {
            // Removing a package may take long, so the script is given this longer limit.
            EXPECT_EQ(timeout, 300);
            scripts.emplace_back(script);
            // The removal script prints OK as its last step, so this is the output of one that ran
            // to its end.
            return CommandResult{0, "OK\r\n", ""};
        };
        return s;
    }
};

// The id's key name is a product code, as Windows Installer entries have, so the same record
// serves both for msiexec commands and for ordinary ones.
InstalledApp Program(std::string command) {
    InstalledApp app;
    app.Id = "HKLM:{1234}";
    app.Name = "Juego";
    app.Version = "1.0";
    app.UninstallCommand = std::move(command);
    return app;
}

TEST(UninstallerRemove, WindowsInstallerSwitchBecomesRemove) {
    // The switch counts in either case and with or without a blank before the product code.
    for (const char* command : {"MsiExec.exe /I{1234}", "MsiExec.exe /I {1234}", "msiexec.exe /i{1234}"}) {
        FakeMachine machine;
        // The entry is missing at the first poll, so the removal succeeds without a pause.
        machine.pollsUntilGone = 0;
        const auto result = Uninstaller::Remove(Program(command), {}, machine.System());
        ASSERT_EQ(machine.started.size(), 1u) << command;
        // The program's name keeps the spelling of the command, so only its letters are compared.
        EXPECT_TRUE(kz::Ascii::EqualsIgnoreCase(machine.started[0].first, "MsiExec.exe")) << command;
        // All three spellings end up as the same argument, with the blank gone.
        EXPECT_EQ(machine.started[0].second, "/X{1234}") << command;
        EXPECT_EQ(result, std::make_pair(true, std::string("Juego se desinstaló.")));
    }
    // Only for Windows Installer: another program keeps its switch.
    FakeMachine other;
    other.pollsUntilGone = 0;
    Uninstaller::Remove(Program("C:\\App\\setup.exe /I{1234}"), {}, other.System());
    ASSERT_EQ(other.started.size(), 1u);
    // For other programs /I can mean anything, so it is passed on untouched.
    EXPECT_EQ(other.started[0].second, "/I{1234}");
    EXPECT_NE(LogText().find("Desinstalar: Juego 1.0 (programa)"), std::string::npos);
}

TEST(UninstallerRemove, StartFailures) {
    FakeMachine declined;
    declined.startFailure.Declined = true;
    EXPECT_EQ(Uninstaller::Remove(Program("C:\\A\\u.exe"), {}, declined.System()),
              std::make_pair(false, std::string("Cancelaste el permiso de administrador.")));
    // The registry is not asked when nothing was started.
    EXPECT_EQ(declined.polls, 0);

    FakeMachine failed;
    // The shell's own text is appended to the message after a colon.
    failed.startFailure.Message = "No se encuentra el archivo.";
    EXPECT_EQ(Uninstaller::Remove(Program("C:\\A\\u.exe"), {}, failed.System()),
              std::make_pair(false, std::string("No se pudo abrir el desinstalador: No se encuentra el archivo.")));

    FakeMachine nothing;
    // With no failure text to add, the message ends at the full stop.
    nothing.startsNothing = true;
    EXPECT_EQ(Uninstaller::Remove(Program("C:\\A\\u.exe"), {}, nothing.System()),
              std::make_pair(false, std::string("No se pudo abrir el desinstalador.")));

    // A command of blanks is turned down before the shell is reached, so nothing is recorded as
    // started.
    FakeMachine empty;
    EXPECT_EQ(
        Uninstaller::Remove(Program("   "), {}, empty.System()),
        std::make_pair(false, std::string("El programa no indica cómo desinstalarse. Usa Configuración de Windows.")));
    EXPECT_TRUE(empty.started.empty());
}

TEST(UninstallerRemove, WaitsInStepsAndPollsUntilTheEntryGoes) {
    // The uninstaller runs for three looks, then a second process takes 10 polls.
    FakeMachine machine;
    machine.looksUntilExit = 3;
    machine.pollsUntilGone = 10;
    const auto result = Uninstaller::Remove(Program("\"C:\\Program Files\\A\\u.exe\" /S"), {}, machine.System());
    EXPECT_EQ(result, std::make_pair(true, std::string("Juego se desinstaló.")));
    EXPECT_EQ(machine.started[0], std::make_pair(std::string("C:\\Program Files\\A\\u.exe"), std::string("/S")));
    // Three pauses while the program runs, then one after each of the ten polls that still find
    // the entry.
    EXPECT_EQ(machine.pauses, 3 + 10);
    // The eleventh poll finds it gone and ends the wait at once.
    EXPECT_EQ(machine.polls, 11);
}

TEST(UninstallerRemove, AnEntryThatStaysAfterThreeMinutes) {
    // The defaults describe a program that exits at the first look and an entry that never goes.
    FakeMachine machine;
    const auto result = Uninstaller::Remove(Program("C:\\A\\u.exe"), {}, machine.System());
    EXPECT_EQ(result, std::make_pair(false, std::string("Juego sigue instalado. Si su desinstalador sigue abierto, "
                                                        "termínalo y pulsa «Actualizar lista».")));
    // 360 polls half a second apart make up the three minutes, the most that Remove waits once the
    // program has exited.
    EXPECT_EQ(machine.polls, 360);
}

TEST(UninstallerRemove, CancellationStopsOnlyTheWaiting) {
    std::stop_source stop;
    FakeMachine running;
    // More looks than the test will use up, so the program is still running when the stop comes.
    running.looksUntilExit = 1000;
    running.cancelAfterPauses = &stop;
    running.cancelAt = 4;
    EXPECT_EQ(Uninstaller::Remove(Program("C:\\A\\u.exe"), stop.get_token(), running.System()),
              std::make_pair(false, std::string("Dejaste de esperar; el desinstalador sigue abierto.")));
    EXPECT_EQ(running.pauses, 4);
    // A stop during the first wait returns straight away, without asking whether the entry is
    // gone.
    EXPECT_EQ(running.polls, 0);

    // A new source, because a stop request cannot be taken back.
    std::stop_source later;
    FakeMachine polling;
    polling.cancelAfterPauses = &later;
    polling.cancelAt = 5;
    const auto result = Uninstaller::Remove(Program("C:\\A\\u.exe"), later.get_token(), polling.System());
    EXPECT_FALSE(result.first);
    // The program has already exited at this point, so the answer is about the entry, not about an
    // uninstaller still open.
    EXPECT_NE(result.second.find("sigue instalado"), std::string::npos);
    // Five polls are each followed by a pause, and the stop comes in the fifth. One last poll
    // still runs, so an entry that went during that pause would be noticed.
    EXPECT_EQ(polling.polls, 6);
}

TEST(UninstallerRemove, StoreAppThroughPowerShellWithTheNameQuoted) {
    FakeMachine machine;
    InstalledApp app;
    app.Store = true;
    app.Name = "Juego's";
    // The escaped bytes are the curly apostrophe U+2019, which PowerShell also accepts as a single
    // quote.
    app.Package = "Vendor.Game'Name\xE2\x80\x99_1.0_x64__abc";
    EXPECT_EQ(Uninstaller::Remove(app, {}, machine.System()),
              std::make_pair(true, std::string("Juego's se desinstaló.")));
    ASSERT_EQ(machine.scripts.size(), 1u);
    // Both kinds of quote are doubled, so the package name stays one literal. "-ErrorAction Stop"
    // ends the script on an error, so OK is printed only after a removal that worked.
    EXPECT_EQ(machine.scripts[0],
              "Remove-AppxPackage -Package 'Vendor.Game''Name\xE2\x80\x99\xE2\x80\x99_1.0_x64__abc' -ErrorAction Stop; "
              "'OK'");
    EXPECT_TRUE(machine.started.empty());
    // The two blanks surround the version, which is empty here.
    EXPECT_NE(LogText().find("Desinstalar: Juego's  (Store)"), std::string::npos);

    // Starts from the same hooks and replaces only PowerShell, so a failure can be shown for the
    // same app.
    Uninstaller::System refused = machine.System();
    refused.powerShell = [](std::string_view, int) {
        return CommandResult{1, "", "  Remove-AppxPackage : " + std::string(300, 'e') + "  "};
    };
    const auto result = Uninstaller::Remove(app, {}, refused);
    EXPECT_FALSE(result.first);
    // The error text loses its outer blanks and is then shortened: 21 characters of prefix and 300
    // letters are well over 160, hence the ellipsis at the end.
    EXPECT_EQ(result.second,
              "Windows no dejó quitar Juego's: " + Uninstaller::Short("Remove-AppxPackage : " + std::string(300, 'e')));
    EXPECT_TRUE(result.second.ends_with("…"));
}

TEST(UninstallerStillInstalled, TagPicksRootAndView) {
    struct Case {
        std::string id;
        kz::Hive hive;
        kz::RegView view;
        std::string key;
    };
    // The id is cut at its first colon only, so "{A}:x" remains whole as a key name. A tag that is
    // not known is looked up in the 64-bit view of HKLM.
    const std::vector<Case> cases = {
        {"HKCU:Discord", kz::Hive::CurrentUser, kz::RegView::Bit64, "Discord"},
        {"HKLM32:Steam", kz::Hive::LocalMachine, kz::RegView::Bit32, "Steam"},
        {"HKLM:{A}:x", kz::Hive::LocalMachine, kz::RegView::Bit64, "{A}:x"},
        {"otro:7-Zip", kz::Hive::LocalMachine, kz::RegView::Bit64, "7-Zip"},
    };
    for (const Case& c : cases) {
        Uninstaller::System s;
        // The checks sit inside the hook, so without this flag the test would pass even if the
        // registry were never asked.
        bool asked = false;
        s.keyExists = [&](kz::Hive hive, std::string_view key, kz::RegView view) -> std::optional<bool> {
            asked = true;
            EXPECT_EQ(hive, c.hive) << c.id;
            EXPECT_EQ(view, c.view) << c.id;
            EXPECT_EQ(key, std::string(Uninstaller::kUninstallKey) + "\\" + c.key) << c.id;
            return false;
        };
        InstalledApp app;
        app.Id = c.id;
        EXPECT_FALSE(Uninstaller::StillInstalled(app, s));
        EXPECT_TRUE(asked);
    }
    // A question the registry cannot answer never counts as removed.
    Uninstaller::System unreadable;
    unreadable.keyExists = [](kz::Hive, std::string_view, kz::RegView) -> std::optional<bool> { return std::nullopt; };
    // Taking an unreadable answer as gone would report a removal that nobody confirmed.
    EXPECT_TRUE(Uninstaller::StillInstalled(InstalledApp{}, unreadable));
}

}  // namespace
