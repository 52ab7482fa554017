/*
 * Runs Windows' own repair and configuration commands and turns their exit codes and text into a
 * flag plus a Spanish message. Fixed tables supply both what is offered and what is accepted:
 * RunFix, SetFeature, SetUpdateMode and RemoveApp look their argument up there before starting
 * anything. A repair goes from RunFix through RunFixCore to its helper, then into a log file and
 * the saved state, where LastFix finds it again. Commands pass through three small wrappers that
 * consult a mutex-guarded global seam first, while registry writes and cache cleaning call their
 * modules directly. The scripts in detail print marker words and lines that the functions above
 * them parse, so the two sides must change together.
 */
#include "core/tools/win_tools.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/base/json.h"
#include "core/base/quoting.h"
#include "core/base/version.h"
#include "core/platform/clock.h"
#include "core/platform/file_io.h"
#include "core/platform/registry.h"
#include "core/platform/shell.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "core/tools/cleaner.h"

namespace kz {

// Builds the text by plain concatenation with no escaping, so a comma inside Detail looks the same
// as a field separator. Good for display and comparison, not for parsing back.
std::string WinFix::ToString() const {
    return "WinFix { Id = " + Id + ", Title = " + Title + ", Detail = " + Detail + ", Minutes = " + Minutes +
           ", Reboot = " + (Reboot ? "True" : "False") + " }";
}

namespace WinTools {
namespace {

// Shared by RunFix and RunFixCore, so an unknown id reads the same whichever of them refuses it.
constexpr const char* kUnknownFix = "Reparación desconocida.";
constexpr const char* kTooLong = "Tardó demasiado y se detuvo. Puedes reintentarlo.";
// Bounds only the message SystemChecker shows and stores; the log text keeps the full output.
constexpr std::size_t kMessageLimit = 240;

constexpr const char* kPolicyKey = "SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate";
// SetUpdateMode deletes these names for "default" and writes the same four for "security". A value
// added to one list belongs in the other too, or going back to "default" would leave it behind.
constexpr const char* kDeferralValues[] = {"DeferFeatureUpdates", "DeferFeatureUpdatesPeriodInDays",
                                           "DeferQualityUpdates", "DeferQualityUpdatesPeriodInDays"};

// Held only while the seam is copied or swapped, never while a command runs, since a command may
// take up to an hour.
std::mutex g_seamLock;
Seam g_seam;  // guarded by g_seamLock; empty members mean the defaults

// Returns a copy, so the lock is already released when the caller invokes a member. A seam
// function may therefore replace the seam itself without deadlocking on this non-recursive mutex.
Seam CurrentSeam() {
    std::lock_guard lock(g_seamLock);
    return g_seam;
}

// The seam is read afresh for each command, so a replacement made during a multi-step repair
// applies from its next step. An empty std::function tests false, which selects the Shell default
// member by member.
CommandResult Start(std::string_view program, std::string_view arguments, int timeoutSeconds) {
    Seam seam = CurrentSeam();
    return seam.Start ? seam.Start(program, arguments, timeoutSeconds)
                      : Shell::Start(program, arguments, timeoutSeconds);
}

CommandResult Run(std::string_view commandLine, int timeoutSeconds) {
    Seam seam = CurrentSeam();
    return seam.Run ? seam.Run(commandLine, timeoutSeconds) : Shell::Run(commandLine, timeoutSeconds);
}

CommandResult PowerShell(std::string_view script, int timeoutSeconds) {
    Seam seam = CurrentSeam();
    return seam.PowerShell ? seam.PowerShell(script, timeoutSeconds) : Shell::PowerShell(script, timeoutSeconds);
}

std::string WithoutNuls(std::string text) {
    // std::remove only shifts the kept characters forward and returns the new end; the erase is
    // what actually shortens the string.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

std::string Trim(std::string_view text) {
    const char* blanks = " \t\r\n\f\v";
    // Text made of blanks alone has no first character to keep and returns here, so last below is
    // always valid. For "  ab\r", first is 2 and last is 3, which gives a length of 2 and "ab".
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::string();
    std::size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// Splits on LF alone, so a CR stays at the end of its line and callers trim it off.
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The comparison includes equality so that the piece after a final LF is returned too. With
    // "a\n", the first pass gives "a" and sets start to 2, the second gives an empty line and sets
    // start to 3, which ends the loop. Empty text yields one empty line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Names the table lists, each a single-quoted PowerShell literal, joined by ",".
template <class Row, class Name>
std::string QuotedList(const std::vector<Row>& rows, Name name) {
    // The empty test recognises the first row: each literal brings its own quotes, so out is no
    // longer empty after it. Two rows a and b give 'a','b', ready to stand inside @( ).
    std::string out;
    for (const Row& r : rows) out += (out.empty() ? "" : ",") + Quoting::PsLiteral(name(r));
    return out;
}

// Runs sfc or DISM for at most an hour (3600 seconds) and judges success by the exit code alone.
// The text serves only for the log and for the message, which is the last non-blank line the tool
// printed.
FixRun SystemChecker(std::string_view id, std::string_view program, std::string_view arguments) {
    CommandResult r = Start(program, arguments, 3600);
    Log::Write("Reparación " + std::string(id) + ": código " + std::to_string(r.Code));
    FixRun run;
    run.Ok = r.Code == 0;
    // The Shell decodes the checker's wide output; a NUL left between letters
    // (output that did not look wide) goes here.
    const std::string output = WithoutNuls(r.Output);
    const std::string error = WithoutNuls(r.Error);
    run.Log = output + "\r\n" + error;
    std::string last;
    // Error text follows the output, so when both hold something the closing line of the error
    // text becomes the message. Blank lines are skipped because these tools often end with some.
    for (const std::string& line : Lines(output + error)) {
        std::string trimmed = Trim(line);
        if (!trimmed.empty()) last = std::move(trimmed);
    }
    // Tested before the last line, which on a timeout would end in the bare word "timeout" and be
    // shown to the user.
    if (r.Error == "timeout")
        run.Message = kTooLong;
    else if (!last.empty())
        run.Message = last;
    else
        run.Message = r.Code == 0 ? "Terminado." : "Windows devolvió un error.";
    // Cut last, so that the limit covers whichever text was chosen above.
    run.Message = Utf16Prefix(run.Message, kMessageLimit);
    return run;
}

// Runs all the steps even after one fails, as each resets a different part of the network. The
// result is good only when every code is 0, and the log numbers each step with its own code and
// text.
FixRun NetworkReset() {
    static const std::pair<const char*, int> kSteps[] = {
        {"netsh winsock reset", 120}, {"netsh int ip reset", 120}, {"ipconfig /flushdns", 60}};
    FixRun run;
    std::string codes;
    bool allOk = true;
    int n = 0;
    for (const auto& [line, timeout] : kSteps) {
        CommandResult r = Run(line, timeout);
        // The command has already run on the line above, so the short circuit skips only a
        // comparison, not a step.
        allOk = allOk && r.Code == 0;
        codes += (codes.empty() ? "" : ",") + std::to_string(r.Code);
        // Checked before n is raised below, so the blank line falls between steps and not ahead of
        // the first.
        if (n > 0) run.Log += "\r\n\r\n";
        run.Log += "Paso " + std::to_string(++n) + " · código " + std::to_string(r.Code) + "\r\n" + r.Output + r.Error;
    }
    Log::Write("Reparación red: " + codes);
    run.Ok = allOk;
    run.Message = allOk ? "Red restablecida. Reinicia el equipo para terminar."
                        : "Algún paso falló. ¿Abriste KORVANE como administrador?";
    return run;
}

// Asks for both signs because the service scripts print OK as their very last statement: a zero
// exit code without it means that the script did not reach its end.
bool ScriptSucceeded(const CommandResult& r) {
    return r.Code == 0 && r.Output.find("OK") != std::string::npos;
}

// Stops the update services, empties their two caches and starts the services again. The order
// matters, and the result depends on both scripts; files that the cleaner reports as still in use
// appear in the log but do not make the repair fail.
FixRun WindowsUpdateReset() {
    FixRun run;
    CommandResult stop = PowerShell(detail::kWuStopScript, 120);
    run.Log = stop.Output + stop.Error;
    const bool stopped = ScriptSucceeded(stop);
    // The caches are emptied only once their services are stopped: they hold
    // those files while they run. The cleaner removes links as links and
    // stays inside the Windows folder the system reports.
    if (stopped) {
        // Each inner list holds the parts of a path below the Windows folder, and its last part
        // labels the line in the log.
        for (const std::vector<std::string>& names : {std::vector<std::string>{"SoftwareDistribution", "Download"},
                                                      std::vector<std::string>{"System32", "catroot2"}}) {
            CleanResult cleared = Cleaner::ClearWindowsFolder(names, "wu_reset");
            run.Log += "\r\n" + names.back() + ": " + std::to_string(cleared.Freed) + " bytes liberados, " +
                       std::to_string(cleared.InUse) + " en uso";
        }
    }
    // Runs even when stopping failed. The stop script tries each service separately, so some may
    // be down although another refused, and returning early would leave those stopped.
    CommandResult start = PowerShell(detail::kWuStartScript, 120);
    run.Log += "\r\n" + start.Output + start.Error;
    // A failed stop keeps this false even if every service starts again, because the caches were
    // then not emptied.
    run.Ok = stopped && ScriptSucceeded(start);
    run.Message = run.Ok ? "Windows Update reparado. Vuelve a buscar actualizaciones."
                         : "No se pudo reparar. ¿Abriste KORVANE como administrador?";
    return run;
}

FixRun ShaderReset() {
    // Adds up the bytes freed over the three caches. An id that the cleaner's table lacks gives a
    // null target and adds nothing.
    std::int64_t freed = 0;
    // In the order of the cleaner's table.
    for (const char* id : {"dx_cache", "nvidia_cache", "amd_cache"})
        if (const CleanTarget* target = Cleaner::Find(id)) freed += Cleaner::Clean(*target).Freed;
    FixRun run;
    // No branch reports failure: having nothing to delete also counts as done, with a size of zero
    // in the message.
    run.Ok = true;
    run.Message = "Caché de sombreadores borrada (" + Cleaner::HumanSize(static_cast<double>(freed)) +
                  "). El primer arranque de cada juego tardará un poco más.";
    run.Log = "Liberados " + std::to_string(freed) + " bytes.";
    return run;
}

// An exact, case-sensitive match. RunFix relies on it before the id becomes part of a file name
// and a key in the saved state.
bool IsListedFix(std::string_view id) {
    return std::any_of(Fixes().begin(), Fixes().end(), [&](const WinFix& f) { return f.Id == id; });
}

// Writes a heading line with version, time and id, then the result line, a blank line and the
// tool's own text. The folder is created first because it may not exist on the first repair.
void WriteFixLog(std::string_view id, const FixRun& run) {
    std::error_code ec;
    const std::filesystem::path path = FixLogPath(id);
    // The error_code overload keeps a file system failure from throwing, and the code is left
    // unread since the log is optional.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string text = std::string("KORVANE Zorariviv ") + AppVersion + " · " + Clock::FormatLocal(Clock::Now()) +
                       " · " + std::string(id) + "\r\n";
    text += "Resultado: " + std::string(run.Ok ? "correcto" : "falló") + " · " + run.Message + "\r\n\r\n";
    text += run.Log;
    FileIo::WriteWhole(path, text);  // a log that cannot be written is no reason to fail the repair
}

}  // namespace

// Built once on first use and then shared, so references and iterators into it stay valid while
// the program runs. An Id is also the branch key in RunFixCore, part of the log file name and the
// key of the saved record: a new row needs a branch there, and a renamed one loses sight of its
// earlier log and record.
const std::vector<WinFix>& Fixes() {
    static const std::vector<WinFix> fixes = {
        {"sfc", "Reparar archivos de Windows (SFC)", "Comprueba y repara archivos del sistema dañados.", "5-15 min",
         false},
        {"dism", "Reparar la imagen de Windows (DISM)",
         "Repara el almacén de componentes que usa SFC. Necesita Internet.", "10-30 min", false},
        {"network_reset", "Restablecer la red",
         "Reinicia Winsock, la pila TCP/IP y la caché DNS. Útil si no hay Internet o el ping es inestable tras "
         "instalar VPN o antivirus.",
         "1 min", true},
        {"wu_reset", "Reparar Windows Update",
         "Detiene los servicios de actualización, vacía su caché de descargas y los vuelve a iniciar.", "2 min", false},
        {"component_cleanup", "Limpiar componentes antiguos de Windows",
         "Elimina versiones antiguas de actualizaciones ya instaladas (no se podrán desinstalar esas "
         "actualizaciones).",
         "5-20 min", false},
        {"shader_reset", "Regenerar caché de sombreadores",
         "Borra la caché de DirectX/NVIDIA/AMD: útil si un juego tiene tirones tras actualizar drivers.", "1 min",
         false},
    };
    return fixes;
}

// Keyed by the ids of Fixes(), each of which has an entry here. Several texts quote a repair's
// title or send the user on to another repair, so they need a look when a title changes.
const std::map<std::string, std::string>& FixHints() {
    static const std::map<std::string, std::string> hints = {
        {"sfc",
         "Si SFC dice que no pudo reparar algunos archivos, ejecuta «Reparar la imagen de Windows (DISM)» y después "
         "SFC otra vez."},
        {"dism",
         "Necesita Internet. Si falla (por ejemplo con 0x800f081f), ejecuta «Reparar Windows Update», reinicia y "
         "vuelve a intentarlo."},
        {"network_reset",
         "Reinicia el PC. Si sigue sin Internet, reinicia el router, prueba con cable y desactiva un momento la VPN "
         "o el antivirus."},
        {"wu_reset", "Reinicia y busca actualizaciones. Si sigue fallando, ejecuta DISM y después SFC."},
        {"component_cleanup",
         "Si parece detenido en un porcentaje, espera: puede tardar más de 20 minutos. Si falla, ejecuta DISM "
         "antes."},
        {"shader_reset",
         "El primer arranque de cada juego tardará un poco más mientras se vuelven a crear los sombreadores."},
    };
    return hints;
}

// The Name column goes to PowerShell as it stands and is also the list SetFeature accepts from.
// The labels and descriptions are for display only.
const std::vector<OptionalFeature>& Features() {
    static const std::vector<OptionalFeature> features = {
        {"NetFx3", ".NET Framework 3.5", "Necesario para juegos y programas antiguos."},
        {"Microsoft-Windows-Subsystem-Linux", "Subsistema de Windows para Linux (WSL)",
         "Ejecuta Linux dentro de Windows."},
        {"VirtualMachinePlatform", "Plataforma de máquina virtual",
         "Necesaria para WSL 2 y Android. Activa VBS en algunos equipos: puede restar FPS."},
        {"Containers-DisposableClientVM", "Windows Sandbox",
         "Escritorio aislado para probar programas (Pro/Enterprise)."},
        {"Microsoft-Hyper-V-All", "Hyper-V",
         "Máquinas virtuales (Pro/Enterprise). Puede bajar un poco el rendimiento en juegos."},
        {"DirectPlay", "DirectPlay (juegos antiguos)", "Requerido por juegos de los 2000 (con LegacyComponents)."},
        {"LegacyComponents", "Componentes heredados", "Base para DirectPlay."},
        {"Printing-PrintToPDFServices-Features", "Imprimir a PDF", "La impresora «Microsoft Print to PDF»."},
    };
    return features;
}

// SetUpdateMode branches on these ids, and its last branch takes whatever is neither "default" nor
// "security", so a fourth mode would be treated as a pause until it gets its own branch. The 365,
// 4 and 35 days in the texts repeat numbers set there and in kPauseScript.
const std::vector<UpdateModeInfo>& UpdateModes() {
    static const std::vector<UpdateModeInfo> modes = {
        {"default", "Predeterminado", "Windows decide cuándo instalar todo. Recomendado para la mayoría."},
        {"security", "Solo seguridad primero",
         "Retrasa 365 días las actualizaciones grandes de versión y 4 días las de calidad. Las de seguridad siguen "
         "llegando."},
        {"pause", "Pausar 5 semanas",
         "Pausa todas las actualizaciones 35 días (lo máximo que permite Windows). Úsalo solo de forma temporal."},
    };
    return modes;
}

// Package is the package name without version or publisher suffix, the form that Get-AppxPackage
// reports as Name and accepts for -Name.
const std::vector<StoreApp>& Preinstalled() {
    static const std::vector<StoreApp> apps = {
        {"Microsoft.BingNews", "Noticias"},
        {"Microsoft.BingWeather", "El Tiempo"},
        {"Microsoft.GetHelp", "Obtener ayuda"},
        {"Microsoft.Getstarted", "Sugerencias"},
        {"Microsoft.MicrosoftSolitaireCollection", "Solitaire Collection"},
        {"Microsoft.People", "Contactos"},
        {"Microsoft.PowerAutomateDesktop", "Power Automate"},
        {"Microsoft.Todos", "Microsoft To Do"},
        {"Microsoft.WindowsFeedbackHub", "Centro de opiniones"},
        {"Microsoft.WindowsMaps", "Mapas"},
        {"Microsoft.ZuneMusic", "Reproductor multimedia (Groove)"},
        {"Microsoft.ZuneVideo", "Películas y TV"},
        {"Microsoft.MicrosoftOfficeHub", "Office (acceso directo)"},
        {"Clipchamp.Clipchamp", "Clipchamp"},
        {"Microsoft.549981C3F5F10", "Cortana"},
        {"MicrosoftTeams", "Teams (personal)"},
        {"Microsoft.YourPhone", "Enlace Móvil"},
        {"Microsoft.SkypeApp", "Skype"},
        {"SpotifyAB.SpotifyMusic", "Spotify (preinstalado)"},
        {"Disney.37853FA22FAF4", "Disney+"},
        {"king.com.CandyCrushSaga", "Candy Crush"},
        {"Microsoft.MixedReality.Portal", "Portal de realidad mixta"},
        {"Microsoft.BingSearch", "Búsqueda de Bing"},
        {"Microsoft.OutlookForWindows", "Outlook (nuevo)"},
        {"MicrosoftCorporationII.QuickAssist", "Asistencia rápida"},
    };
    return apps;
}

Seam SetSeamForTests(Seam seam) {
    std::lock_guard lock(g_seamLock);
    // After the swap the parameter holds the previous seam, so passing the returned value back in
    // restores it.
    std::swap(g_seam, seam);
    return seam;
}

// Picks the helper by id and touches neither log file nor saved state. DISM serves two repairs
// that differ only in their last switch. An unknown id gives a failed run with an empty log.
FixRun RunFixCore(std::string_view id) {
    if (id == "sfc") return SystemChecker(id, "sfc.exe", "/scannow");
    if (id == "dism") return SystemChecker(id, "DISM.exe", "/Online /Cleanup-Image /RestoreHealth");
    if (id == "component_cleanup")
        return SystemChecker(id, "DISM.exe", "/Online /Cleanup-Image /StartComponentCleanup");
    if (id == "network_reset") return NetworkReset();
    if (id == "wu_reset") return WindowsUpdateReset();
    if (id == "shader_reset") return ShaderReset();
    return FixRun{false, kUnknownFix, std::string()};
}

// Works in a fixed order: check the id, run the repair, write the log, save the record. The
// returned result is that of the repair alone, so trouble while logging or saving does not turn a
// good repair into a failed one.
ToolResult RunFix(std::string_view id) {
    // An id of no repair names no log file and no record.
    if (!IsListedFix(id)) return ToolResult{false, kUnknownFix};
    FixRun run = RunFixCore(id);
    WriteFixLog(id, run);
    // Taken after the repair, so the record holds the time it finished.
    const double when = Clock::UnixSeconds();
    State::Update([&](JsonValue& doc) {
        JsonValue& fixes = doc[kFixesKey];
        // Replaces a missing or malformed section with an empty object, as an entry can be stored
        // by name only in an object. Records of other repairs in a valid section are kept.
        if (!fixes.is_object()) fixes = JsonValue::object();
        JsonValue entry = JsonValue::object();
        entry["ok"] = run.Ok;
        entry["message"] = run.Message;
        // Rounds to whole milliseconds: 1000.12345 becomes 1000123.45, then 1000123, and is stored
        // as 1000.123.
        entry["when"] = std::round(when * 1000.0) / 1000.0;
        fixes[std::string(id)] = std::move(entry);
    });
    return ToolResult{run.Ok, run.Message};
}

// Reads the saved state on each call and checks the shape at both levels, so a missing or damaged
// section gives no record. A record lacking single fields still counts, with false and 0 handed
// over as fallbacks.
std::optional<FixRecord> LastFix(std::string_view id) {
    JsonValue doc = State::Load();
    auto fixes = doc.find(kFixesKey);
    if (fixes == doc.end() || !fixes->is_object()) return std::nullopt;
    auto entry = fixes->find(std::string(id));
    if (entry == fixes->end() || !entry->is_object()) return std::nullopt;
    return FixRecord{Json::Bool(*entry, "ok", false), Json::Str(*entry, "message"), Json::Num(*entry, "when", 0)};
}

// Puts the id into the name unchanged and checks nothing. RunFix has matched it against the table
// by then; another caller should pass a listed id as well.
std::filesystem::path FixLogPath(std::string_view id) {
    return Paths::LocalDataDir() / "logs" / ("reparacion-" + std::string(id) + ".log");
}

// Parses the lines that FeatureStatesScript prints. An empty map means the query failed or
// reported nothing, while a single missing key means that this Windows does not report that
// feature.
std::map<std::string, std::string> FeatureStates() {
    std::map<std::string, std::string> out;
    CommandResult r = PowerShell(detail::FeatureStatesScript(), 120);
    if (!r.Ok()) return out;
    for (const std::string& line : Lines(r.Output)) {
        if (line.find('=') == std::string::npos) continue;
        std::string trimmed = Trim(line);
        // Cuts at the first equals sign, which trimming cannot have removed. "NetFx3=Disabled"
        // followed by CR loses the CR, finds the sign at 6 and stores "Disabled" under "NetFx3".
        std::size_t eq = trimmed.find('=');
        out[trimmed.substr(0, eq)] = trimmed.substr(eq + 1);
    }
    return out;
}

// Refuses names outside Features() before building a script. The limit is half an hour because
// enabling a feature may download its files.
ToolResult SetFeature(std::string_view name, bool enable) {
    if (std::none_of(Features().begin(), Features().end(), [&](const OptionalFeature& f) { return f.Name == name; }))
        return ToolResult{false, "Componente desconocido."};
    CommandResult r = PowerShell(detail::SetFeatureScript(name, enable), 1800);
    Log::Write("Componente " + std::string(name) + " -> " + (enable ? "activar" : "desactivar") + ": " +
               std::to_string(r.Code));
    if (r.Code != 0)
        return ToolResult{false, "Windows no pudo cambiar el componente (¿administrador? ¿edición Home?)."};
    // REINICIO is the word SetFeatureScript prints when Windows asks for a restart; here it only
    // selects the message, as both outcomes are successes.
    if (r.Output.find("REINICIO") != std::string::npos) return ToolResult{true, "Hecho. Reinicia para terminar."};
    return ToolResult{true, "Hecho."};
}

// Answers from the saved state, not from the registry, so policy changes made outside this program
// do not show here. A stored value that is not a string counts as "default".
std::string UpdateMode() {
    JsonValue doc = State::Load();
    auto it = doc.find(kUpdateModeKey);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string("default");
}

// Applies the mode to Windows first and saves it only when every step succeeded, so after a
// failure UpdateMode() still names the previous one.
ToolResult SetUpdateMode(std::string_view mode) {
    auto info =
        std::find_if(UpdateModes().begin(), UpdateModes().end(), [&](const UpdateModeInfo& m) { return m.Id == mode; });
    if (info == UpdateModes().end()) return ToolResult{false, "Modo desconocido."};
    bool ok = true;
    if (mode == "default") {
        // Every deferral must be gone (an absent value is), and the pause
        // values that exist removed, or the mode is not "default".
        for (const char* name : kDeferralValues) ok = Reg::Delete(Hive::LocalMachine, kPolicyKey, name) && ok;
        // As in the loop above, the call stands left of the && so that it runs even when an
        // earlier step failed.
        ok = PowerShell(detail::kUnpauseScript, 30).Ok() && ok;
    } else if (mode == "security") {
        // The two plain values are switches set to 1 and the two PeriodInDays values carry the
        // length: 365 days for feature updates and 4 for quality updates.
        const std::pair<const char*, int> values[] = {{"DeferFeatureUpdates", 1},
                                                      {"DeferFeatureUpdatesPeriodInDays", 365},
                                                      {"DeferQualityUpdates", 1},
                                                      {"DeferQualityUpdatesPeriodInDays", 4}};
        for (const auto& [name, value] : values)
            ok = Reg::Set(Hive::LocalMachine, kPolicyKey, name, RegKind::Dword, JsonValue(value)) && ok;
    } else {
        ok = PowerShell(detail::kPauseScript, 30).Ok();
    }
    if (ok) {
        const std::string id(mode);
        // Saving is part of success: if the state cannot be written, the mode is reported as not
        // changed.
        ok = State::Update([&](JsonValue& doc) { doc[kUpdateModeKey] = id; });
    }
    Log::Write("Windows Update -> " + std::string(mode) + ": " + (ok ? "ok" : "error"));
    if (!ok) return ToolResult{false, "No se pudo cambiar (se necesita administrador)."};
    return ToolResult{true, info->Label + " aplicado."};
}

// Keeps only lines that equal a listed package, so error text or other output drops out without a
// check of the exit code; a failed query simply tends to an empty set. The set also merges a
// package that is reported more than once.
std::set<std::string> InstalledBloat() {
    std::set<std::string> out;
    CommandResult r = PowerShell(detail::InstalledBloatScript(), 60);
    for (const std::string& line : Lines(r.Output)) {
        std::string name = Trim(line);
        if (std::any_of(Preinstalled().begin(), Preinstalled().end(),
                        [&](const StoreApp& a) { return a.Package == name; }))
            out.insert(name);
    }
    return out;
}

// Accepts listed packages only, then pipes whatever matches into the removal. If the app is
// already gone the pipe is empty and nothing fails, so that counts as removed.
ToolResult RemoveApp(std::string_view package) {
    if (std::none_of(Preinstalled().begin(), Preinstalled().end(),
                     [&](const StoreApp& a) { return a.Package == package; }))
        return ToolResult{false, "App fuera de la lista."};
    CommandResult r = PowerShell(
        "Get-AppxPackage -Name " + Quoting::PsLiteral(package) + " | Remove-AppxPackage -ErrorAction Stop; 'OK'", 180);
    Log::Write("Quitar app " + std::string(package) + ": " + std::to_string(r.Code));
    if (r.Code != 0) return ToolResult{false, "Windows no permitió quitarla."};
    return ToolResult{true, "Quitada. Se puede reinstalar desde Microsoft Store."};
}

// Learns which drives were handled from the letters the script prints, one to a line. The hour's
// limit covers all drives together.
ToolResult OptimizeDrives() {
    CommandResult r = PowerShell(detail::kOptimizeScript, 3600);
    std::vector<std::string> letters;
    for (const std::string& line : Lines(r.Output)) {
        std::string letter = Trim(line);
        // A drive letter is a single character, so blank lines and longer text are passed over.
        if (letter.size() == 1) letters.push_back(letter);
    }
    // Two forms of the same list: drives C and D give "C,D" for the log and "C:, D:" for the user.
    std::string joined, shown;
    for (const std::string& l : letters) {
        joined += (joined.empty() ? "" : ",") + l;
        shown += (shown.empty() ? "" : ", ") + l + ":";
    }
    Log::Write("Optimizar unidades: " + joined + " (" + std::to_string(r.Code) + ")");
    // A clean exit with no letters is a failure too, as no drive was handled.
    if (r.Code != 0 || letters.empty())
        return ToolResult{false, "No se pudieron optimizar las unidades (¿administrador?)."};
    return ToolResult{true, "Unidades optimizadas: " + shown + " (TRIM en SSD, desfragmentación en HDD)."};
}

namespace detail {

// Asks Windows for all features in one query and filters the answer, so a listed feature unknown
// to this edition is just absent instead of raising an error. The name stands left of the +, which
// makes PowerShell join text and turn the state into its word.
std::string FeatureStatesScript() {
    return "$n = @(" + QuotedList(Features(), [](const OptionalFeature& f) { return f.Name; }) +
           "); Get-WindowsOptionalFeature -Online | Where-Object { $n -contains $_.FeatureName } | "
           "ForEach-Object { $_.FeatureName + '=' + $_.State }";
}

// -NoRestart leaves the restart to the user, and RestartNeeded is passed on as REINICIO for
// SetFeature to find. -All also enables the parent features that a feature depends on and exists
// only for enabling.
std::string SetFeatureScript(std::string_view name, bool enable) {
    return std::string("$r = ") + (enable ? "Enable-WindowsOptionalFeature" : "Disable-WindowsOptionalFeature") +
           " -Online -FeatureName " + Quoting::PsLiteral(name) + " -NoRestart" + (enable ? " -All" : "") +
           " -ErrorAction Stop; if ($r.RestartNeeded) { 'REINICIO' } else { 'OK' }";
}

// Without -AllUsers, Get-AppxPackage covers the current user only, which matches what RemoveApp
// removes.
std::string InstalledBloatScript() {
    return "$n = @(" + QuotedList(Preinstalled(), [](const StoreApp& a) { return a.Package; }) +
           "); Get-AppxPackage | Where-Object { $n -contains $_.Name } | ForEach-Object { $_.Name }";
}

// Each service is stopped (started) on its own; any that refuses makes the
// script print its message and exit with 1 instead of printing OK.
const char* const kWuStopScript =
    "$failed = $false\n"
    "'wuauserv','bits','cryptsvc','usosvc' | ForEach-Object { try { Stop-Service $_ -Force -ErrorAction Stop } "
    "catch { $failed = $true; $_.Exception.Message } }\n"
    "if ($failed) { exit 1 }\n"
    "'OK'";
// Starts cryptsvc, bits and wuauserv in the reverse of the order in which they were stopped, with
// usosvc last in both scripts.
const char* const kWuStartScript =
    "$failed = $false\n"
    "'cryptsvc','bits','wuauserv','usosvc' | ForEach-Object { try { Start-Service $_ -ErrorAction Stop } "
    "catch { $failed = $true; $_.Exception.Message } }\n"
    "if ($failed) { exit 1 }\n"
    "'OK'";
// The end time is computed once, so the three values agree, and in UTC, as the closing Z states. A
// pause set on 1 March ends on 5 April at the same UTC time. kUnpauseScript must list the same
// three names to undo it.
const char* const kPauseScript =
    "$end = (Get-Date).ToUniversalTime().AddDays(35).ToString('yyyy-MM-ddTHH:mm:ssZ'); "
    "$k = 'HKLM:\\SOFTWARE\\Microsoft\\WindowsUpdate\\UX\\Settings'; "
    "'PauseUpdatesExpiryTime','PauseFeatureUpdatesEndTime','PauseQualityUpdatesEndTime' | "
    "ForEach-Object { Set-ItemProperty -Path $k -Name $_ -Value $end -ErrorAction Stop }; 'OK'";
// Only the values that exist are removed, each with -ErrorAction Stop, so
// that a refusal shows in the exit code.
const char* const kUnpauseScript =
    "$k = 'HKLM:\\SOFTWARE\\Microsoft\\WindowsUpdate\\UX\\Settings'; "
    "$p = Get-ItemProperty -Path $k -ErrorAction SilentlyContinue; "
    "'PauseUpdatesExpiryTime','PauseFeatureUpdatesEndTime','PauseQualityUpdatesEndTime' | "
    "Where-Object { $p -and $null -ne $p.$_ } | "
    "ForEach-Object { Remove-ItemProperty -Path $k -Name $_ -ErrorAction Stop }; 'OK'";
// The filter leaves out volumes without a letter and removable or network drives. Each letter is
// printed on its own line, the form in which OptimizeDrives collects them, and silenced errors let
// the loop go on to the next drive.
const char* const kOptimizeScript =
    "Get-Volume | Where-Object { $_.DriveLetter -and $_.DriveType -eq 'Fixed' } | ForEach-Object { "
    "Optimize-Volume -DriveLetter $_.DriveLetter -ErrorAction SilentlyContinue; $_.DriveLetter }";

}  // namespace detail

}  // namespace WinTools
}  // namespace kz
