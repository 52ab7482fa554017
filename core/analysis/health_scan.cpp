/*
 * Runs one PowerShell query of the event logs per rule and condenses the answers into a sorted
 * list and a score. For each rule, Run builds the script, runs it and has ReadOutput turn its one
 * JSON object into an event, or into nothing when the log holds no match. The rules are a table
 * built once; the only state that changes is the seam that replaces PowerShell, kept under a lock.
 * Score works from the finished list and does not depend on its order.
 */
#include "core/analysis/health_scan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "core/base/ascii.h"
#include "core/base/json.h"
#include "core/platform/clock.h"
#include "core/platform/shell.h"
#include "core/storage/json_file.h"

namespace kz::HealthScan {
namespace {

constexpr std::size_t kDetailLimit = 200;

// Only a count, one time and one line leave PowerShell. The message's first
// line is cut at a real line feed ("`n" inside a double-quoted string).
constexpr std::string_view kTail =
    "if ($e) { [pscustomobject]@{ count = @($e).Count; last = $e[0].TimeCreated.ToString('yyyy-MM-dd HH:mm'); "
    "msg = (($e[0].Message -split \"`n\")[0]).Trim() } | ConvertTo-Json -Compress }";

std::mutex g_seamLock;
Seam g_seam;  // guarded by g_seamLock; an empty member means Shell::PowerShell

CommandResult RunScript(std::string_view script, int timeoutSeconds) {
    std::function<CommandResult(std::string_view, int)> run;
    {
        // Only the copy is made under the lock. The script may run for its whole timeout, and a
        // replacement that itself calls SetSeamForTests would block on the mutex if it were still
        // held.
        std::lock_guard lock(g_seamLock);
        run = g_seam.PowerShell;
    }
    return run ? run(script, timeoutSeconds) : Shell::PowerShell(script, timeoutSeconds);
}

int Rank(std::string_view severity) {
    if (severity == "bad") return 0;
    if (severity == "warn") return 1;
    if (severity == "info") return 2;
    return 3;
}

// Order matters: scripts run in this order, and Sort keeps it between events of equal severity and
// count. Log and Provider go as they are into single-quoted PowerShell strings, so neither may
// contain an apostrophe.
std::vector<Rule> BuildRules() {
    return {
        {"Estabilidad",
         "bad",
         "System",
         "Microsoft-Windows-WER-SystemErrorReporting",
         {1001},
         "Pantallazos azules (BSOD)",
         "Revisa los minidumps (C:\\Windows\\Minidump) con WinDbg o BlueScreenView. Las causas típicas: driver de "
         "GPU/red, RAM inestable (XMP/EXPO) u overclock."},
        {"Estabilidad",
         "bad",
         "System",
         "Microsoft-Windows-Kernel-Power",
         {41},
         "Apagados o reinicios inesperados",
         "Suele ser fuente de alimentación, temperatura, overclock inestable o un corte de luz. Si pasa jugando, "
         "vigila temperaturas y la fuente."},
        {"Hardware",
         "bad",
         "System",
         "Microsoft-Windows-WHEA-Logger",
         {1, 17, 18, 19, 47},
         "Errores de hardware (WHEA)",
         "El procesador, la RAM o el PCIe informan errores corregidos o fatales. Quita el overclock/undervolt, "
         "prueba la RAM sin XMP y actualiza la BIOS."},
        {"Disco",
         "bad",
         "System",
         "disk",
         {7, 51, 52, 153},
         "Errores de lectura o escritura del disco",
         "Haz copia de seguridad ya. Revisa el disco con CrystalDiskInfo y el cable SATA si es un disco SATA."},
        {"Disco",
         "warn",
         "System",
         "Ntfs",
         {55, 98, 137},
         "Errores del sistema de archivos",
         "Ejecuta «chkdsk C: /scan» (sin reiniciar) desde Herramientas o una consola de administrador."},
        {"Disco",
         "warn",
         "System",
         "stornvme",
         {11, 129},
         "El SSD NVMe dejó de responder un momento",
         "Actualiza el firmware del SSD y el driver de chipset. Si se repite, prueba el SSD en otra ranura M.2."},
        {"Gráficos",
         "bad",
         "System",
         "Display",
         {4101},
         "El controlador de gráficos se reinició (TDR)",
         "Es la causa clásica de pantallas negras y juegos que se cierran. Reinstala el driver limpio (DDU), quita "
         "el overclock de la GPU y revisa temperaturas."},
        {"Memoria",
         "warn",
         "System",
         "Microsoft-Windows-Resource-Exhaustion-Detector",
         {2004},
         "Windows se quedó sin memoria",
         "Algún programa consumió toda la RAM. Revisa Procesos o aumenta el archivo de paginación."},
        {"Aplicaciones",
         "warn",
         "Application",
         "Application Error",
         {1000},
         "Programas o juegos que se cerraron solos",
         "Si siempre es el mismo juego, verifica sus archivos en el launcher y reinstala Visual C++ desde "
         "Aplicaciones."},
        {"Aplicaciones",
         "info",
         "Application",
         "Application Hang",
         {1002},
         "Programas que se colgaron",
         "Un programa dejó de responder. Si es frecuente, revisa el disco y la RAM."},
        {"Red",
         "warn",
         "System",
         "Tcpip",
         {4227, 4231},
         "Problemas de la pila TCP/IP",
         "Restablece la red desde Herramientas si notas cortes."},
        {"Red",
         "warn",
         "System",
         "e1dexpress",
         {27},
         "El cable de red se desconectó",
         "Revisa el cable y el puerto del router."},
        {"Arranque",
         "info",
         "System",
         "Microsoft-Windows-Kernel-Boot",
         {124},
         "Inicio lento del sistema",
         "Revisa programas de inicio y servicios."},
    };
}

}  // namespace

const std::vector<Rule>& Rules() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Concurrent first calls wait for the one initialisation.
    static const std::vector<Rule> rules = BuildRules();
    return rules;
}

std::string Script(const Rule& rule, std::string_view since) {
    std::string ids;
    // The ids become a PowerShell array, as in Id=7,51,52,153 for the disk rule. A rule needs at
    // least one, or nothing would follow Id= and the script would not parse.
    for (std::int32_t id : rule.Ids) {
        if (!ids.empty()) ids += ',';
        ids += std::to_string(id);
    }
    std::string script = "$e = Get-WinEvent -FilterHashtable @{LogName='";
    script += rule.Log;
    script += "'; ProviderName='";
    script += rule.Provider;
    script += "'; Id=";
    script += ids;
    script += "; StartTime=[datetime]'";
    script += since;
    // Finding nothing is an error for Get-WinEvent; silenced, it leaves $e empty and the tail
    // prints nothing, which ReadOutput takes as no event. Events come newest first, so the cap of
    // 200 drops the oldest and $e[0] is the latest.
    script += "'} -MaxEvents 200 -ErrorAction SilentlyContinue; ";
    script += kTail;
    return script;
}

std::string Since(int days) {
    return Clock::FormatLocal(Clock::Now() - std::chrono::hours(24) * days, "yyyy-MM-ddTHH:mm:ss");
}

std::optional<HealthEvent> ReadOutput(const Rule& rule, const CommandResult& result) {
    if (result.Code != 0) return std::nullopt;
    std::string_view out = result.Output;
    if (out.starts_with("\xEF\xBB\xBF")) out.remove_prefix(3);  // a UTF-8 console may lead with its mark
    out = Ascii::Trim(out);
    if (out.empty()) return std::nullopt;
    std::optional<JsonValue> json = JsonFile::Parse(out);
    if (!json || !json->is_object()) return std::nullopt;
    const double number = std::trunc(Json::Num(&*json, "count", 0));
    // Converting a double outside the range of int is undefined, so the value is clamped first. A
    // missing count is 0 and is rejected below; 3.7 counts as 3 and 0.9 as none.
    const double limited = std::clamp(number, static_cast<double>(std::numeric_limits<int>::min()),
                                      static_cast<double>(std::numeric_limits<int>::max()));
    const int count = static_cast<int>(limited);
    // The cmdlet reports 1 to 200 events; anything below one is no event.
    if (count < 1) return std::nullopt;
    std::string detail = Json::Str(&*json, "msg");
    // Measured in UTF-16 units, not in the bytes of the string: a line of 200 units stays whole,
    // one of 201 becomes its first 200 and the ellipsis.
    if (Utf16Length(detail) > kDetailLimit) detail = Utf16Prefix(detail, kDetailLimit) + "…";
    return HealthEvent{rule.Category, rule.Severity, rule.Title, std::move(detail), count, Json::Str(&*json, "last"),
                       rule.Advice};
}

void Sort(std::vector<HealthEvent>& events) {
    // The count decides only within one severity: a bad event seen once comes before a warn event
    // seen 200 times.
    std::stable_sort(events.begin(), events.end(), [](const HealthEvent& a, const HealthEvent& b) {
        const int ra = Rank(a.Severity), rb = Rank(b.Severity);
        if (ra != rb) return ra < rb;
        return a.Count > b.Count;
    });
}

std::vector<HealthEvent> Run(int days, const std::function<void(double)>& progress) {
    std::vector<HealthEvent> events;
    std::string since;
    try {
        // Taken once, so that the window of every rule starts at the same moment however long the
        // earlier scripts ran.
        since = Since(days);
    } catch (...) {
        return events;
    }
    const std::vector<Rule>& rules = Rules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (progress) progress(static_cast<double>(i) / static_cast<double>(rules.size()));
        try {
            if (auto event = ReadOutput(rules[i], RunScript(Script(rules[i], since), kTimeoutSeconds)))
                events.push_back(std::move(*event));
        } catch (...) {
            // One rule that cannot be read leaves the others standing.
        }
    }
    if (progress) progress(1.0);
    Sort(events);
    return events;
}

int Score(const std::vector<HealthEvent>& events) {
    // Wider than int because ReadOutput lets a count reach the largest int, and doubling that
    // would overflow.
    long long penalty = 0;
    for (const HealthEvent& e : events) {
        const long long count = e.Count;
        // A bad kind costs 12 for one event and reaches its cap of 30 at ten; a warn kind costs 4
        // for one and reaches 12 at nine; the rest cost 1 whatever their count. A bad kind seen 3
        // times, a warn kind seen 20 times and one info kind cost 16 + 12 + 1, a score of 71.
        if (e.Severity == "bad")
            penalty += std::min(10 + 2 * count, 30LL);
        else if (e.Severity == "warn")
            penalty += std::min(3 + count, 12LL);
        else
            penalty += 1;
    }
    return static_cast<int>(std::max(0LL, 100 - penalty));
}

Seam SetSeamForTests(Seam seam) {
    // Handing back the old seam lets the caller restore it. A script already started keeps the
    // copy that RunScript took.
    std::lock_guard lock(g_seamLock);
    return std::exchange(g_seam, std::move(seam));
}

}  // namespace kz::HealthScan
