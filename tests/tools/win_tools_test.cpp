// The Windows repairs, features and Store apps: their logic against fake
// command runners, and the whole calls against the simulated machine
// (answered in process on Linux, started as sfc.exe, DISM.exe, netsh.exe and
// powershell.exe from the system folder on the Windows leg).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/json.h"
#include "core/base/version.h"
#include "core/platform/clock.h"
#include "core/platform/registry.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "core/tools/uninstaller.h"
#include "core/tools/win_tools.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
namespace WinTools = kz::WinTools;
using kz::CommandResult;
using kz::JsonValue;
using kz::ToolResult;

// Both fixtures call this so that repair records and the update mode saved by one test are not
// read by the next. The error_code overload keeps a failed removal from throwing.
void ForgetState() {
    std::error_code ec;
    fs::remove(kz::Paths::StateFile(), ec);
}

std::string LogText() {
    return kz::test::ReadBytes(kz::Paths::LogFile());
}

// The file's lines split at CR LF; a lone LF fails the test.
std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // EXPECT inside the helper, so a stray line feed is reported with its line while the
        // remaining lines are still split.
        EXPECT_EQ(line.find('\n'), std::string::npos) << "a line feed without carriage return: " << line;
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

// Every command the fakes saw, as "kind|text|time-out".
struct Recorder {
    std::vector<std::string> calls;
    std::vector<CommandResult> answers;  // in order; past the end: exit 0, nothing printed
    // The call must already be in calls: its position there picks the answer, so the first call
    // takes answers[0]. Clearing calls therefore also starts the answers again from the first one.
    CommandResult Next() {
        std::size_t i = calls.size() - 1;
        return i < answers.size() ? answers[i] : CommandResult{0, "", ""};
    }
    // The lambdas keep a pointer to this Recorder, so it has to outlive the seam they are
    // installed in. The tests declare rec before the ScopedSeam for that reason, as locals are
    // destroyed in reverse order.
    WinTools::Seam Seam() {
        WinTools::Seam s;
        // The prefix tells the three ways of running a command apart, so an expected call also
        // pins down which one was used. Program and arguments are joined by one space, as in
        // "start|sfc.exe /scannow|3600".
        s.Start = [this](std::string_view p, std::string_view a, int t) {
            calls.push_back("start|" + std::string(p) + " " + std::string(a) + "|" + std::to_string(t));
            return Next();
        };
        s.Run = [this](std::string_view line, int t) {
            calls.push_back("run|" + std::string(line) + "|" + std::to_string(t));
            return Next();
        };
        s.PowerShell = [this](std::string_view script, int t) {
            calls.push_back("ps|" + std::string(script) + "|" + std::to_string(t));
            return Next();
        };
        return s;
    }
};

class WinToolsLogic : public ::testing::Test {
protected:
    void SetUp() override { ForgetState(); }
};

TEST_F(WinToolsLogic, TablesHoldTheProgramsRowsInOrder) {
    // The order matters as well as the set: the check of row 2 below counts on network_reset being
    // third.
    std::vector<std::string> ids;
    for (const auto& f : WinTools::Fixes()) ids.push_back(f.Id);
    EXPECT_EQ(ids, (std::vector<std::string>{"sfc", "dism", "network_reset", "wu_reset", "component_cleanup",
                                             "shader_reset"}));
    EXPECT_EQ(WinTools::Fixes()[2].ToString(),
              "WinFix { Id = network_reset, Title = Restablecer la red, Detail = Reinicia Winsock, la pila TCP/IP y "
              "la caché DNS. Útil si no hay Internet o el ping es inestable tras instalar VPN o antivirus., "
              "Minutes = 1 min, Reboot = True }");
    // Hints are kept in a table of their own, so a repair added to Fixes without a hint fails
    // here.
    for (const auto& f : WinTools::Fixes()) EXPECT_EQ(WinTools::FixHints().count(f.Id), 1u) << f.Id;
    EXPECT_EQ(WinTools::Features().size(), 8u);
    EXPECT_EQ(WinTools::UpdateModes().size(), 3u);
    EXPECT_EQ(WinTools::Preinstalled().size(), 25u);
    EXPECT_EQ(WinTools::FixLogPath("sfc"), kz::Paths::LocalDataDir() / "logs" / "reparacion-sfc.log");
}

TEST_F(WinToolsLogic, TheCheckersMessageIsItsLastLineOrTheFallbacks) {
    // ok and message are what RunFixCore must make of the faked answer: success follows the exit
    // code, and the message comes from the text printed, or from a fixed sentence if there is
    // none.
    struct Case {
        const char* name;
        CommandResult answer;
        bool ok;
        std::string message;
    };
    const std::string longLine(300, 'x');
    // Each letter is followed by a NUL, as UTF-16LE text looks when read byte by byte. The length
    // is passed on explicitly because a std::string built from the bare pointer would stop at the
    // first NUL and hold just "H". The -1 leaves out the terminator that the literal adds.
    static constexpr char kWide[] = "H\0e\0c\0h\0o\0\r\0\n\0";
    // In the first case the output splits into "primera", the padded sentence and blank lines; the
    // blanks are passed over and the sentence is trimmed. In the second the error text follows the
    // output, so its line is the last one. Whitespace alone counts as nothing printed, so " \r\n"
    // with code 5 gets the general error sentence. The time-out has a sentence of its own.
    const Case cases[] = {
        {"last non-empty line, trimmed",
         {0, "primera\r\n  Verificación 100% completada.  \r\n\r\n", ""},
         true,
         "Verificación 100% completada."},
        {"the error text comes after the output", {2, "salida\r\n", "error final\r\n"}, false, "error final"},
        {"wide letters with NULs between them", {0, std::string(kWide, sizeof kWide - 1), ""}, true, "Hecho"},
        {"nothing printed, code 0", {0, "", ""}, true, "Terminado."},
        {"nothing printed, another code", {5, " \r\n", ""}, false, "Windows devolvió un error."},
        {"time-out", CommandResult::Failed("timeout"), false, "Tardó demasiado y se detuvo. Puedes reintentarlo."},
        {"cut to 240", {0, longLine + "\r\n", ""}, true, std::string(240, 'x')},
    };
    for (const Case& c : cases) {
        // A new Recorder for each case, so that its only answer is at index 0 and calls holds this
        // case alone.
        Recorder rec;
        rec.answers = {c.answer};
        WinTools::ScopedSeam seam(rec.Seam());
        kz::FixRun run = WinTools::RunFixCore("sfc");
        EXPECT_EQ(run.Ok, c.ok) << c.name;
        EXPECT_EQ(run.Message, c.message) << c.name;
        // Checked for all cases, but it bites in the wide one: the NULs must be gone from the
        // stored log too, not just from the message.
        EXPECT_EQ(run.Log.find('\0'), std::string::npos) << c.name;
        EXPECT_EQ(rec.calls, (std::vector<std::string>{"start|sfc.exe /scannow|3600"})) << c.name;
    }
}

TEST_F(WinToolsLogic, TheImageRepairsRunDismWithTheirArguments) {
    Recorder rec;
    WinTools::ScopedSeam seam(rec.Seam());
    WinTools::RunFixCore("dism");
    WinTools::RunFixCore("component_cleanup");
    // Nothing is queued in answers, so both runs get exit code 0. What is compared is the argument
    // text, the order and the time-out in the last field.
    EXPECT_EQ(rec.calls,
              (std::vector<std::string>{"start|DISM.exe /Online /Cleanup-Image /RestoreHealth|3600",
                                        "start|DISM.exe /Online /Cleanup-Image /StartComponentCleanup|3600"}));
    // The code is logged by RunFixCore itself; RunFix is not involved here.
    EXPECT_NE(LogText().find("Reparación component_cleanup: código 0"), std::string::npos);
}

TEST_F(WinToolsLogic, ALongMessageIsStoredCutTo240) {
    Recorder rec;
    // 300 characters without a line end: the whole output is one line, and it is the line that
    // gets cut.
    rec.answers = {{1, std::string(300, 'y'), ""}};
    WinTools::ScopedSeam seam(rec.Seam());
    ToolResult result = WinTools::RunFix("dism");
    EXPECT_EQ(result.Message, std::string(240, 'y'));
    // Read back from the saved state, so the cut has to be made to the stored message as well as
    // to the one returned.
    auto last = WinTools::LastFix("dism");
    ASSERT_TRUE(last.has_value());
    EXPECT_FALSE(last->Ok);
    EXPECT_EQ(last->Message, std::string(240, 'y'));
}

TEST_F(WinToolsLogic, NetworkResetRunsAllThreeStepsWhenTheFirstFails) {
    Recorder rec;
    // One answer per step: the first exits with 1, the others with 0. A failed step does not stop
    // those after it, yet it is enough to make the whole repair fail.
    rec.answers = {{1, "salida uno\r\n", "sin permiso\r\n"}, {0, "dos\r\n", ""}, {0, "tres\r\n", ""}};
    WinTools::ScopedSeam seam(rec.Seam());
    ToolResult result = WinTools::RunFix("network_reset");
    // These go through Run as whole command lines, not through Start with separate arguments,
    // hence the other prefix. The DNS step has the shorter time-out.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"run|netsh winsock reset|120", "run|netsh int ip reset|120",
                                                   "run|ipconfig /flushdns|60"}));
    EXPECT_EQ(result, (ToolResult{false, "Algún paso falló. ¿Abriste KORVANE como administrador?"}));
    // One exit code per step in the order run, so the log shows which step failed when the message
    // says only that one did.
    EXPECT_NE(LogText().find("Reparación red: 1,0,0"), std::string::npos);
    const std::string file = kz::test::ReadBytes(WinTools::FixLogPath("network_reset"));
    // Within a step the error text directly follows the output, with each keeping its own line
    // end; "\r\n\r\n" then separates it from the next heading. Step 2 printed no error text, and
    // that leaves no extra line behind.
    EXPECT_NE(file.find("\r\n\r\nPaso 1 · código 1\r\nsalida uno\r\nsin permiso\r\n\r\n\r\nPaso 2 · código 0\r\ndos\r\n"
                        "\r\n\r\nPaso 3 · código 0\r\ntres\r\n"),
              std::string::npos)
        << file;
}

TEST_F(WinToolsLogic, AnUnknownRepairRunsNothingAndWritesNothing) {
    Recorder rec;
    WinTools::ScopedSeam seam(rec.Seam());
    // Ids must match exactly, case included, so "SFC" is refused although "sfc" exists. "../../x"
    // matters because the id becomes part of the log's file name: no file may appear at the path
    // it leads to.
    for (const char* id : {"borrar_todo", "SFC", "../../x", ""}) {
        EXPECT_EQ(WinTools::RunFix(id), (ToolResult{false, "Reparación desconocida."})) << id;
        // The inner call refuses by itself and does not rely on RunFix having checked the id.
        EXPECT_EQ(WinTools::RunFixCore(id), (kz::FixRun{false, "Reparación desconocida.", ""})) << id;
        EXPECT_FALSE(fs::exists(WinTools::FixLogPath(id))) << id;
        EXPECT_FALSE(WinTools::LastFix(id).has_value()) << id;
    }
    EXPECT_TRUE(rec.calls.empty());
    // Not even an empty record may be created: the key must be absent from the saved state.
    EXPECT_FALSE(kz::State::Load().contains(WinTools::kFixesKey));
}

TEST_F(WinToolsLogic, ARecordThatIsNoObjectIsReplacedByOne) {
    // Text where an object is expected stands for a damaged state file. Reading it must give no
    // record instead of throwing, and the next repair must be able to write over it.
    kz::State::Update([](JsonValue& doc) { doc[WinTools::kFixesKey] = "roto"; });
    EXPECT_FALSE(WinTools::LastFix("sfc").has_value());
    Recorder rec;
    WinTools::ScopedSeam seam(rec.Seam());
    WinTools::RunFix("component_cleanup");
    JsonValue fixes = kz::State::Load()[WinTools::kFixesKey];
    ASSERT_TRUE(fixes.is_object());
    ASSERT_TRUE(fixes.contains("component_cleanup"));
    std::vector<std::string> keys;
    // Collects the names in stored order. Sorted by name they would be message, ok, when, so the
    // comparison also fixes the order in which the members are written.
    for (auto it = fixes["component_cleanup"].begin(); it != fixes["component_cleanup"].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "message", "when"}));
    // Missing members read as false, "" and 0.
    kz::State::Update([](JsonValue& doc) { doc[WinTools::kFixesKey]["dism"] = JsonValue::object(); });
    EXPECT_EQ(WinTools::LastFix("dism"), (kz::FixRecord{false, "", 0}));
}

TEST_F(WinToolsLogic, FeaturesEnableWithAllAndReportTheRestart) {
    Recorder rec;
    // The first line printed decides between the two success messages: REINICIO asks for a
    // restart, OK does not. The third answer has exit code 1 and gives the failure text.
    rec.answers = {{0, "REINICIO\r\n", ""}, {0, "OK\r\n", ""}, {1, "", "error"}};
    WinTools::ScopedSeam seam(rec.Seam());
    EXPECT_EQ(WinTools::SetFeature("Microsoft-Hyper-V-All", true),
              (ToolResult{true, "Hecho. Reinicia para terminar."}));
    EXPECT_EQ(WinTools::SetFeature("NetFx3", false), (ToolResult{true, "Hecho."}));
    EXPECT_EQ(WinTools::SetFeature("DirectPlay", true),
              (ToolResult{false, "Windows no pudo cambiar el componente (¿administrador? ¿edición Home?)."}));
    ASSERT_EQ(rec.calls.size(), 3u);
    // The name stands between single quotes inside the script, which is why names are checked
    // against the table first. -All also enables the parent features and appears only when
    // enabling; the Disable script below has none.
    EXPECT_EQ(rec.calls[0],
              "ps|$r = Enable-WindowsOptionalFeature -Online -FeatureName 'Microsoft-Hyper-V-All' -NoRestart -All "
              "-ErrorAction Stop; if ($r.RestartNeeded) { 'REINICIO' } else { 'OK' }|1800");
    EXPECT_EQ(rec.calls[1],
              "ps|$r = Disable-WindowsOptionalFeature -Online -FeatureName 'NetFx3' -NoRestart -ErrorAction Stop; "
              "if ($r.RestartNeeded) { 'REINICIO' } else { 'OK' }|1800");
    EXPECT_NE(LogText().find("Componente Microsoft-Hyper-V-All -> activar: 0"), std::string::npos);
    EXPECT_NE(LogText().find("Componente DirectPlay -> activar: 1"), std::string::npos);

    // Drops the three calls made above, so that the emptiness check after the loop speaks of the
    // refused names alone.
    rec.calls.clear();
    // A different case, a real Windows feature that is not in the table, and a name whose quote
    // would end the script's string and add a command. All three must be refused before PowerShell
    // is called.
    for (const char* name : {"netfx3", "SMB1Protocol", "NetFx3'; Remove-Item C:\\ -Recurse; '"})
        EXPECT_EQ(WinTools::SetFeature(name, true), (ToolResult{false, "Componente desconocido."})) << name;
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(WinToolsLogic, OnlyListedAppsAreRemovedAndOnlyLettersCount) {
    Recorder rec;
    WinTools::ScopedSeam seam(rec.Seam());
    // A Store app that is not listed, a listed one in the wrong case, and a listed one with script
    // text after it: the name is compared whole, so no prefix match will do.
    for (const char* name : {"Microsoft.WindowsStore", "microsoft.bingnews", "Microsoft.BingNews' | x; '"})
        EXPECT_EQ(WinTools::RemoveApp(name), (ToolResult{false, "App fuera de la lista."})) << name;
    EXPECT_TRUE(rec.calls.empty());

    // calls is still empty here, so the first OptimizeDrives takes the first answer. Of its lines
    // "C" is kept, the blank and "Datos" are dropped, and " D " is trimmed to "D", which gives
    // "C:, D:" in the message and "C,D" in the log.
    rec.answers = {{0, "C\r\n\r\nDatos\r\n D \r\n", ""}, {0, "\r\n", ""}, {1, "C\r\n", ""}};
    EXPECT_EQ(WinTools::OptimizeDrives(),
              (ToolResult{true, "Unidades optimizadas: C:, D: (TRIM en SSD, desfragmentación en HDD)."}));
    EXPECT_NE(LogText().find("Optimizar unidades: C,D (0)"), std::string::npos);
    const ToolResult failed{false, "No se pudieron optimizar las unidades (¿administrador?)."};
    // Exit code 0 is not enough: with no drive letter printed, nothing was optimized.
    EXPECT_EQ(WinTools::OptimizeDrives(), failed);  // no letter
    // The reverse case: a letter was printed, but the exit code makes it a failure.
    EXPECT_EQ(WinTools::OptimizeDrives(), failed);  // exit code 1
}

TEST_F(WinToolsLogic, AnUnknownUpdateModeChangesAndLogsNothing) {
    Recorder rec;
    WinTools::ScopedSeam seam(rec.Seam());
    // SetUp removes the state file but not the log, which may hold lines of earlier tests. The
    // test therefore compares the whole text before and after instead of expecting it to be empty.
    const std::string before = LogText();
    for (const char* mode : {"Pause", "never", ""})
        EXPECT_EQ(WinTools::SetUpdateMode(mode), (ToolResult{false, "Modo desconocido."})) << mode;
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(LogText(), before);
    EXPECT_FALSE(kz::State::Load().contains(WinTools::kUpdateModeKey));
    // With no mode saved, the answer is "default".
    EXPECT_EQ(WinTools::UpdateMode(), "default");
}

// ------------------------------------------------------------ on the simulated machine

class WinToolsOnMachine : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so no test of this fixture reaches
        // real system tools.
        if (!machine_.ToolsAreSimulated()) GTEST_SKIP() << "the system tools here are the real ones";
        ForgetState();
    }
    // Takes effect from the moment it is called, so a test can do its first part as administrator
    // and then drop the rights.
    void StandardUser() const { machine_.Set("/system/is_admin", false); }

    kz::sim::testing::FreshMachine machine_;
};

TEST_F(WinToolsOnMachine, TheFileCheckersRunIsLoggedAndRemembered) {
    // Taken before the repair as the lower bound for the time in its record. The comparison below
    // allows one second less, which tolerates a time stored in whole seconds.
    const double before = kz::Clock::UnixSeconds();
    ToolResult result = WinTools::RunFix("sfc");
    // On the Windows leg sfc.exe prints UTF-16LE: the accented letters must
    // come through whole.
    const std::string last = "Protección de recursos de Windows no encontró ninguna infracción de integridad.";
    EXPECT_EQ(result, (ToolResult{true, last}));

    const std::string file = kz::test::ReadBytes(WinTools::FixLogPath("sfc"));
    ASSERT_FALSE(file.empty());
    // The log is written without a UTF-8 byte order mark; these three bytes would be one.
    EXPECT_NE(file.substr(0, 3), "\xEF\xBB\xBF");
    // Also proves that the tool's own output was stored with CR LF throughout, since the helper
    // fails on a lone line feed.
    const std::vector<std::string> lines = CrLfLines(file);
    ASSERT_GE(lines.size(), 4u);
    const std::string head = std::string("KORVANE Zorariviv ") + kz::AppVersion + " · ";
    EXPECT_EQ(lines[0].substr(0, head.size()), head);
    const std::string tail = " · sfc";
    // The 19 is the length of the time stamp. Sizes are in bytes, so the middle dots, two bytes
    // each in UTF-8, are counted by head and tail themselves. An exact size leaves no room for
    // anything else on the line.
    ASSERT_EQ(lines[0].size(), head.size() + 19 + tail.size()) << lines[0];  // yyyy-MM-dd HH:mm:ss
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
    EXPECT_EQ(lines[1], "Resultado: correcto · " + last);
    EXPECT_EQ(lines[2], "");
    // A line from earlier in the output: the file keeps the full text, while the message is only
    // its last line.
    EXPECT_NE(file.find("Comprobación 100% completada."), std::string::npos);
    // UTF-16 output taken as single bytes would leave a NUL after each plain letter.
    EXPECT_EQ(file.find('\0'), std::string::npos);

    auto record = WinTools::LastFix("sfc");
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->Ok);
    EXPECT_EQ(record->Message, last);
    EXPECT_GE(record->When, before - 1);
    EXPECT_NE(LogText().find("Reparación sfc: código 0"), std::string::npos);
}

TEST_F(WinToolsOnMachine, RepairsOfAStandardUserFailWithWindowsOwnWords) {
    StandardUser();
    ToolResult dism = WinTools::RunFix("dism");
    EXPECT_FALSE(dism.Ok);
    // DISM prints in the OEM code page: its accents survive the decoding.
    EXPECT_EQ(dism.Message, "Usa un símbolo del sistema con privilegios elevados para completar estas tareas.");
    // The tool's own exit code reaches the log unchanged, not reduced to a plain 1.
    EXPECT_NE(LogText().find("Reparación dism: código 740"), std::string::npos);
    ASSERT_TRUE(WinTools::LastFix("dism").has_value());
    EXPECT_FALSE(WinTools::LastFix("dism")->Ok);
    const std::vector<std::string> lines = CrLfLines(kz::test::ReadBytes(WinTools::FixLogPath("dism")));
    ASSERT_GE(lines.size(), 2u);
    // The second line of the file carries the verdict and the same message that the caller
    // received.
    EXPECT_EQ(lines[1], "Resultado: falló · " + dism.Message);

    EXPECT_EQ(WinTools::RunFix("network_reset"),
              (ToolResult{false, "Algún paso falló. ¿Abriste KORVANE como administrador?"}));
    // The two netsh resets need elevation and fail; flushing the DNS cache does not, so the last
    // code is 0.
    EXPECT_NE(LogText().find("Reparación red: 1,1,0"), std::string::npos);

    // Compared as a whole after the repair: one that may not open wuauserv must leave all the
    // services in the state they were in, not half of them stopped.
    const JsonValue runtimeBefore = machine_.Get("/services_runtime");
    EXPECT_EQ(WinTools::RunFix("wu_reset"),
              (ToolResult{false, "No se pudo reparar. ¿Abriste KORVANE como administrador?"}));
    EXPECT_EQ(machine_.Get("/services_runtime"), runtimeBefore);
    EXPECT_NE(kz::test::ReadBytes(WinTools::FixLogPath("wu_reset")).find("No se puede abrir el servicio wuauserv"),
              std::string::npos);
}

TEST_F(WinToolsOnMachine, NetworkResetOfAnAdministratorSucceeds) {
    EXPECT_EQ(WinTools::RunFix("network_reset"),
              (ToolResult{true, "Red restablecida. Reinicia el equipo para terminar."}));
    // Here the three codes come from the simulated tools, not from prepared answers.
    EXPECT_NE(LogText().find("Reparación red: 0,0,0"), std::string::npos);
    const std::string file = kz::test::ReadBytes(WinTools::FixLogPath("network_reset"));
    EXPECT_NE(file.find("Restablecimiento correcto del catálogo de Winsock."), std::string::npos) << file;
}

TEST_F(WinToolsOnMachine, FeaturesAreReadAndChanged) {
    auto states = WinTools::FeatureStates();
    // The size is checked before the lookups below, because operator[] on a map adds an entry for
    // a missing name. For the same reason the absent feature is tested with count.
    EXPECT_EQ(states.size(), 8u);
    EXPECT_EQ(states["NetFx3"], "Disabled");
    EXPECT_EQ(states["Printing-PrintToPDFServices-Features"], "Enabled");
    EXPECT_EQ(states.count("SMB1Protocol"), 0u);  // not one of the program's

    EXPECT_EQ(WinTools::SetFeature("Microsoft-Hyper-V-All", true),
              (ToolResult{true, "Hecho. Reinicia para terminar."}));
    EXPECT_EQ(WinTools::SetFeature("DirectPlay", true), (ToolResult{true, "Hecho."}));
    // The map is a result of the earlier query, so the states have to be read again to see the
    // change.
    states = WinTools::FeatureStates();
    EXPECT_EQ(states["Microsoft-Hyper-V-All"], "Enabled");
    EXPECT_EQ(states["DirectPlay"], "Enabled");

    StandardUser();
    EXPECT_FALSE(WinTools::SetFeature("NetFx3", true).Ok);
    EXPECT_TRUE(WinTools::FeatureStates().empty());  // the query needs elevation as well
}

TEST_F(WinToolsOnMachine, InstalledBloatListsOnlyTheProgramsAppsAndRemovesThem) {
    const std::set<std::string> installed = WinTools::InstalledBloat();
    EXPECT_EQ(installed, (std::set<std::string>{"Microsoft.BingNews", "Microsoft.BingWeather", "Microsoft.GetHelp",
                                                "Microsoft.Getstarted", "Microsoft.MicrosoftSolitaireCollection",
                                                "Microsoft.Todos", "Microsoft.ZuneMusic", "Microsoft.YourPhone",
                                                "Clipchamp.Clipchamp", "MicrosoftCorporationII.QuickAssist",
                                                "SpotifyAB.SpotifyMusic"}));
    EXPECT_EQ(WinTools::RemoveApp("Microsoft.BingNews"),
              (ToolResult{true, "Quitada. Se puede reinstalar desde Microsoft Store."}));
    // Asked anew after the removal: the app has to be gone from the machine, not just reported as
    // removed.
    EXPECT_EQ(WinTools::InstalledBloat().count("Microsoft.BingNews"), 0u);
    EXPECT_NE(LogText().find("Quitar app Microsoft.BingNews: 0"), std::string::npos);
    // One list of Store apps: the uninstaller no longer sees it either.
    for (const auto& app : kz::Uninstaller::ListStore()) EXPECT_NE(app.Name, "Noticias");

    // The calls above have left commands on the machine's list. Once it is cleared, an empty list
    // after the refusal shows that the name was turned down before anything was started.
    machine_.ClearCommands();
    EXPECT_EQ(WinTools::RemoveApp("Microsoft.WindowsStore"), (ToolResult{false, "App fuera de la lista."}));
    EXPECT_TRUE(machine_.Commands().empty());
}

// The deferrals go through the registry calls (the simulated registry on
// Linux, Wine's on the Windows leg), the pause values through the simulated
// PowerShell on both.
TEST_F(WinToolsOnMachine, PauseThenDefaultRemovesThePauseAndTheDeferrals) {
    // Without the hive, since Reg::Get takes that as a separate argument; the simulated registry's
    // reader below wants it at the start of the path.
    const char* policy = "SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate";
    const char* ux = "HKLM\\SOFTWARE\\Microsoft\\WindowsUpdate\\UX\\Settings";
    const char* deferrals[] = {"DeferFeatureUpdates", "DeferFeatureUpdatesPeriodInDays", "DeferQualityUpdates",
                               "DeferQualityUpdatesPeriodInDays"};
    const char* pauses[] = {"PauseUpdatesExpiryTime", "PauseFeatureUpdatesEndTime", "PauseQualityUpdatesEndTime"};
    auto deferral = [&](const char* name) { return kz::Reg::Get(kz::Hive::LocalMachine, policy, name); };
    auto paused = [&](const char* name) { return kz::sim::registry::GetValue(ux, name).has_value(); };

    // Comes first to put the deferral values in place. Without them the later checks, that "pause"
    // keeps them and "default" removes them, would have nothing to look at.
    ASSERT_EQ(WinTools::SetUpdateMode("security"), (ToolResult{true, "Solo seguridad primero aplicado."}));
    // Periods in days: feature updates wait 365, quality updates, which carry the security fixes,
    // just 4.
    EXPECT_EQ(deferral("DeferFeatureUpdatesPeriodInDays"), (kz::RegValue{std::int64_t{365}}));
    EXPECT_EQ(deferral("DeferQualityUpdatesPeriodInDays"), (kz::RegValue{std::int64_t{4}}));
    EXPECT_EQ(WinTools::SetUpdateMode("pause"), (ToolResult{true, "Pausar 5 semanas aplicado."}));
    EXPECT_EQ(WinTools::UpdateMode(), "pause");
    for (const char* name : pauses) EXPECT_TRUE(paused(name)) << name;
    for (const char* name : deferrals) EXPECT_TRUE(deferral(name).has_value()) << name;  // "pause" keeps them

    EXPECT_EQ(WinTools::SetUpdateMode("default"), (ToolResult{true, "Predeterminado aplicado."}));
    // "default" has to undo both earlier modes, not only the current one, since the deferrals from
    // "security" were still there under "pause".
    for (const char* name : pauses) EXPECT_FALSE(paused(name)) << name;
    for (const char* name : deferrals) EXPECT_FALSE(deferral(name).has_value()) << name;
    EXPECT_EQ(WinTools::UpdateMode(), "default");
    EXPECT_NE(LogText().find("Windows Update -> default: ok"), std::string::npos);
    // Nothing left to remove is no failure.
    EXPECT_TRUE(WinTools::SetUpdateMode("default").Ok);
}

TEST_F(WinToolsOnMachine, OptimizeDrivesNeedsALetteredFixedVolume) {
    EXPECT_EQ(WinTools::OptimizeDrives(),
              (ToolResult{true, "Unidades optimizadas: C:, D: (TRIM en SSD, desfragmentación en HDD)."}));
    // Each volume misses one of the two conditions: the first is fixed but has no letter, the
    // second has a letter but is removable. With neither usable the call fails, although the user
    // is still an administrator.
    machine_.Set("/volumes", JsonValue::array({JsonValue{{"letter", ""}, {"type", "Fixed"}},
                                               JsonValue{{"letter", "E"}, {"type", "Removable"}}}));
    EXPECT_EQ(WinTools::OptimizeDrives(),
              (ToolResult{false, "No se pudieron optimizar las unidades (¿administrador?)."}));
}

}  // namespace
