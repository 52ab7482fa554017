/*
 * Answers a complaint such as a slow PC or lag with a list of findings. A Problem names its checks
 * by id; Run takes them in order, Check sends each id to its function, and the rows that come back
 * are sorted with the worst first. The functions get their readings from the Sources they are
 * handed or from the snapshot, and turn them into a title, a detail, a status word and, where
 * something can be done, an action with its button label. A check that throws costs only its own
 * row, so a failed reading may simply throw.
 */
#include "core/engine/quick_fixes/quick_fixes.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "core/base/ascii.h"
#include "core/base/error_types.h"
#include "core/base/program_names.h"
#include "core/platform/culture.h"
#include "core/platform/process_control.h"

namespace kz {

namespace {

// No parts give an empty text, and a single part comes out without a separator.
std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// The current culture decides the decimal mark, so these texts are for display and not for reading
// back.
std::string Fmt(double value, std::string_view pattern) {
    return Culture::Current().Format(value, pattern);
}

// Figures with no fixed pattern: as short as they read back.
std::string Num(double value) {
    return Culture::Current().Shortest(value);
}

// An empty action means that the finding offers nothing to do. The label alone does not tell:
// CheckPing and CheckDpc pass one even when the action is empty.
QuickFinding Make(std::string title, std::string detail, std::string status, std::string action = {},
                  std::string label = {}) {
    return QuickFinding{std::move(title), std::move(detail), std::move(status), std::move(action), std::move(label)};
}

// The ignore table names the system's processes bare ("idle") and programs
// with ".exe": a name counts with or without its ".exe".
bool Ignored(std::string_view name) {
    const std::string bare = ProcessControl::ProcessNameOf(name);
    return QuickFixes::IsIgnoredProcess(bare) || QuickFixes::IsIgnoredProcess(bare + ".exe");
}

bool InSet(const std::vector<std::string>& names, std::string_view name) {
    // Names are compared by SameExe, the rule of the game profiles, and not letter by letter.
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return GameProfiles::SameExe(n, name); });
}

// ---- The checks, one function each.

std::vector<QuickFinding> CheckRam(const QuickFixes::Sources& s) {
    const Memory::Info memory = s.memory();
    // A total of zero is taken as a failed reading. Run catches the exception and shows its text
    // as an "info" row.
    if (memory.TotalBytes == 0) throw InvalidOperationException("No se pudo leer el estado de la memoria.");
    const double used = memory.UsedPercent;
    const std::string share = Fmt(used, "0") + " % en uso";
    // The limits are tried from the top down and include their own value: 85 is "bad", 84.9 falls
    // to "warn", and 69.9 is "ok".
    if (used >= 85)
        return {Make("RAM casi llena", share + ". Windows empieza a usar el disco y todo va más lento.", "bad", "turbo",
                     "Liberar RAM (Turbo)")};
    if (used >= 70) return {Make("RAM bastante ocupada", share + ".", "warn", "turbo", "Liberar RAM (Turbo)")};
    return {Make("RAM con margen", share + ".", "ok")};
}

std::vector<QuickFinding> CheckCpu(const QuickFixes::Sources& s) {
    auto sample = s.sampler();
    // This sample only sets the starting point and its rows are dropped. Shares are measured
    // between two samples of the same sampler, so the pause and the second call below must use
    // this same `sample`.
    sample(QuickFixes::kCpuTop);
    s.wait(QuickFixes::kCpuPauseMs);
    const std::vector<std::string> gameSet = s.gameExecutables();
    const std::vector<ProcInfo> rows = sample(QuickFixes::kCpuTop);

    std::vector<std::string> games;
    std::vector<std::string> heavy;
    for (const ProcInfo& p : rows) {
        // Games are set apart before the CPU limit is looked at. A game is therefore listed
        // whatever its load and never takes one of the three places for heavy programs. Several
        // processes of one game give one name.
        if (InSet(gameSet, p.Name)) {
            if (!InSet(games, p.Name)) games.push_back(p.Name);
            continue;
        }
        // The idle process and the kernel are never a program to blame.
        if (p.Pid == 0 || p.Pid == 4 || Ignored(p.Name) || p.Cpu < 20) continue;
        // The first three in the sampler's order are kept. They are processes, not programs: two
        // heavy processes of one program take two places.
        if (heavy.size() < 3) heavy.push_back(p.Name + " (" + Fmt(p.Cpu, "0") + " %)");
    }

    std::vector<QuickFinding> out;
    if (!heavy.empty())
        out.push_back(Make("Programas usando mucha CPU", Joined(heavy, ", "), "warn", "processes", "Ver procesos"));
    else
        out.push_back(
            Make("Ningún programa acapara la CPU", "Fuera de los juegos, ningún proceso supera el 20 %.", "ok"));
    // Comes in addition to the row above, so the check returns one or two findings.
    if (!games.empty())
        out.push_back(
            Make("Juego abierto", Joined(games, ", ") + ": es normal que use mucha CPU mientras juegas.", "info"));
    return out;
}

std::vector<QuickFinding> CheckStartup(const QuickFixes::Sources& s) {
    int enabled = 0;
    for (const StartupItem& item : s.startup()) enabled += item.Enabled ? 1 : 0;
    const std::string detail = Fmt(enabled, "0") + " programas arrancan con Windows.";
    // Entries that are switched off do not count. Eight enabled ones are still "ok", nine give the
    // warning.
    if (enabled <= 8) return {Make("Inicio de Windows ligero", detail, "ok")};
    return {Make("Muchos programas al iniciar", detail, "warn", "startup", "Revisar inicio")};
}

std::vector<QuickFinding> CheckDisk(const QuickFixes::Sources& s) {
    const std::optional<SystemDrive::Space> space = s.systemDrive();
    // The test for zero also protects the division below.
    if (!space || space->TotalBytes == 0)
        throw InvalidOperationException("No se pudo leer el espacio del disco de sistema.");
    // On a disk of 500 GB, 45 GB free are 9 % and "bad", 75 GB are 15 % and "warn", and 100 GB are
    // 20 % and "ok".
    const double freePercent = 100.0 * static_cast<double>(space->FreeBytes) / static_cast<double>(space->TotalBytes);
    const double freeGb = static_cast<double>(space->FreeBytes) / (1024.0 * 1024.0 * 1024.0);
    const std::string detail = "Quedan " + Fmt(freeGb, "0") + " GB (" + Fmt(freePercent, "0") + " %).";
    if (freePercent < 10)
        return {Make("Disco de sistema casi lleno", detail + " Windows necesita espacio libre para ir fluido.", "bad",
                     "cleaner", "Liberar espacio")};
    if (freePercent < 20) return {Make("Poco espacio libre", detail, "warn", "cleaner", "Liberar espacio")};
    return {Make("Espacio en disco suficiente", detail, "ok")};
}

std::vector<QuickFinding> CheckHealth(const Snapshot* snapshot) {
    // Without disk data there is no row at all, rather than a verdict that rests on nothing.
    if (!snapshot || snapshot->Disks.empty()) return {};
    std::vector<std::string> problems;
    for (const Disk& disk : snapshot->Disks) {
        const std::string health = Culture::ToLowerInvariant(disk.Health);
        // Lower case makes "Healthy" and "healthy" the same. An empty or unknown state is no sign
        // of a fault and is passed over; whatever other word there is counts as a problem and is
        // shown as it was reported.
        if (health.empty() || health == "healthy" || health == "correcto" || health == "desconocido") continue;
        problems.push_back(disk.Name + ": " + disk.Health);
    }
    if (problems.empty()) return {Make("Discos en buen estado", "Windows no informa errores en tus discos.", "ok")};
    return {Make("Un disco informa problemas", Joined(problems, ", ") + ". Haz una copia de tus archivos.", "bad",
                 "diagnostics", "Ver diagnóstico")};
}

std::vector<QuickFinding> CheckPower(const QuickFixes::Sources& s) {
    const CommandResult result = s.run("powercfg /getactivescheme", QuickFixes::kCommandTimeout);
    const std::string lower = Culture::ToLowerInvariant(result.Output);
    // The scheme's name follows the display language, so the Spanish and the English word are both
    // tried, next to a piece of the GUID that does not depend on the language.
    const bool saver = lower.find("a1841308") != std::string::npos || lower.find("ahorro") != std::string::npos ||
                       lower.find("saver") != std::string::npos;
    if (result.Ok() && saver)
        return {Make("Plan de ahorro de energía activo", "Limita la CPU para ahorrar batería.", "warn", "modes",
                     "Elegir un modo")};
    return {Make("Plan de energía correcto", QuickFixes::SchemeName(result.Output), "ok")};
}

std::vector<QuickFinding> CheckScore(const QuickFixes::Sources& s, const Snapshot* snapshot) {
    const int percent = s.score(snapshot);
    const std::string detail = "Optimización al " + Fmt(percent, "0") + " %.";
    // The same limit at which Presets::Levels starts "Muy bueno". The two numbers are kept
    // separately, so a change to one needs a look at the other.
    if (percent >= 70) return {Make("Windows optimizado", detail, "ok")};
    return {Make("Windows sin optimizar", detail, "warn", "guide", "Optimizar con el Asistente")};
}

std::vector<QuickFinding> CheckPing(const QuickFixes::Sources& s) {
    const LatencyResult result = s.ping(Network::DefaultTarget(), QuickFixes::kPingEchoes, QuickFixes::kPingPauseMs);
    const std::optional<double> avg = result.Avg();
    // Without an average no echo came back, and the limits below would have no number to compare.
    if (!avg)
        return {Make("Sin respuesta de Internet", "El ping a Cloudflare no respondió.", "bad", "internet",
                     "Diagnosticar Internet")};
    // One reply has no jitter: it is shown as a dash and never counts.
    const std::optional<double> jitter = result.Jitter();
    const double loss = result.Loss();
    std::string status = "ok";
    // The "bad" limits come first so that a milder one cannot hide them. 20 ms with a loss of 3 %
    // is "bad"; 70 ms without loss is "warn". Jitter can raise the status to "warn" but not to
    // "bad".
    if (loss > 2 || *avg > 120)
        status = "bad";
    else if (*avg > 60 || (jitter && *jitter > 15))
        status = "warn";
    const std::string detail = Num(*avg) + " ms · jitter " + (jitter ? Num(*jitter) + " ms" : std::string("—")) +
                               " · pérdida " + Num(loss) + " %";
    return {Make("Ping y estabilidad", detail, status, status == "ok" ? "" : "network", "Probar la red")};
}

std::vector<QuickFinding> CheckWifi(const QuickFixes::Sources& s) {
    if (s.onWifi().value_or(false))
        return {
            Make("Conectado por Wi-Fi", "El Wi-Fi añade latencia y picos. Con cable el ping es más estable.", "info")};
    return {Make("Conectado por cable", "La conexión más estable para jugar.", "ok")};
}

std::vector<QuickFinding> CheckUpdates(const QuickFixes::Sources& s) {
    static const std::array<std::pair<const char*, const char*>, 3> kServices = {{
        {"wuauserv", "Windows Update"},
        {"BITS", "Transferencia inteligente (BITS)"},
        {"DoSvc", "Optimización de distribución"},
    }};
    std::vector<std::string> running;
    // The first text is the service name that sc understands, the second is what the user reads.
    for (const auto& [name, label] : kServices) {
        const CommandResult result = s.run(std::string("sc query ") + name, QuickFixes::kCommandTimeout);
        if (result.Output.find("RUNNING") != std::string::npos) running.emplace_back(label);
    }
    if (running.empty())
        return {Make("Servicios de descarga de Windows parados",
                     "Windows Update, BITS y Optimización de distribución no están en marcha.", "ok")};
    // One row covers the three services, since the same action pauses them.
    return {Make("Servicios de descarga de Windows activos",
                 "En marcha: " + Joined(running, ", ") +
                     ". Si están descargando en mitad de una partida pueden subir el ping; Turbo los pausa mientras "
                     "juegas.",
                 "warn", "turbo", "Pausar al jugar (Turbo)")};
}

std::vector<QuickFinding> CheckDns(const QuickFixes::Sources& s) {
    const std::vector<DnsResult> rows = s.dns(QuickFixes::kDnsRounds);
    const DnsResult* best = nullptr;
    for (const DnsResult& row : rows) {
        // The first row that fits is presented as the fastest, so s.dns has to deliver its rows
        // with the fastest first. A server with no median or a reliability below 90 is passed
        // over.
        if (row.Median() && row.Reliability() >= 90) {
            best = &row;
            break;
        }
    }
    if (!best)
        return {Make("DNS sin respuesta", "Ningún servidor DNS público respondió.", "bad", "internet",
                     "Diagnosticar Internet")};
    // Starts from the chosen server, so the figure is never below it. Less reliable servers count
    // here too, as long as they have a median.
    double slowest = *best->Median();
    for (const DnsResult& row : rows)
        if (row.Median()) slowest = std::max(slowest, *row.Median());
    // "auto" is the DNS already in use, so there is nothing to switch to and no action is offered.
    const bool automatic = best->Provider() == "auto";
    std::string name = best->Provider();
    if (automatic)
        name = "Tu DNS actual";
    else if (!name.empty())
        name[0] = Ascii::Upper(name[0]);
    return {Make("DNS más rápido para ti",
                 name + ": " + Num(*best->Median()) + " ms (el más lento: " + Num(slowest) + " ms).", "info",
                 automatic ? "" : "dns:" + best->Provider(), automatic ? "" : "Usar " + name)};
}

std::vector<QuickFinding> CheckDpc(const QuickFixes::Sources& s) {
    const StutterResult result = s.stutter(QuickFixes::kStutterSeconds);
    // No verdict from the test means no row.
    if (result.Level == "unknown") return {};
    // Only "good" is translated. Other levels go through as the status, so they have to be words
    // StatusRank knows; one it does not know would sort to the very end.
    const std::string status = result.Level == "good" ? "ok" : result.Level;
    return {Make("Microtirones del sistema",
                 result.Summary + " DPC " + Num(result.DpcAvg) + " % (pico " + Num(result.DpcMax) +
                     " %) · retraso p99 " + Fmt(result.JitterP99Us, "0") + " µs.",
                 status, status == "ok" ? "" : "analysis", "Abrir Análisis")};
}

std::vector<QuickFinding> CheckTimer(const QuickFixes::Sources& s) {
    const SleepPrecision p = s.sleep(QuickFixes::kSleepCount, QuickFixes::kSleepMs, true);
    const std::string mean = Fmt(p.AvgMs, "0.00");
    const std::string resolution = Fmt(p.ResolutionMs, "0.###");
    // The verdict rests on DeltaAvgMs, while the text shows the mean itself. The texts say
    // Sleep(1) literally and do not follow kSleepMs.
    if (p.DeltaAvgMs > 1.2)
        return {Make("Temporizador de Windows impreciso",
                     "Sleep(1) tarda " + mean + " ms de media (resolución " + resolution +
                         " ms). Los juegos que limitan FPS pueden notar tirones.",
                     "warn", "latency", "Ver latencia")};
    return {Make("Temporizador preciso", "Sleep(1) tarda " + mean + " ms (resolución " + resolution + " ms).", "ok")};
}

std::vector<QuickFinding> CheckDriver(const QuickFixes::Sources& s, const Snapshot* snapshot) {
    // No snapshot or no graphics card gives no row.
    if (!snapshot || snapshot->Gpus.empty()) return {};
    std::vector<QuickFinding> out;
    for (const Gpu& gpu : snapshot->Gpus) {
        const std::optional<std::int64_t> age = s.driverAgeDays(gpu.DriverDate);
        // A driver of exactly 180 days is not old yet; one of 181 days is.
        if (!age || *age <= 180) continue;
        // One row for each old driver. Months are whole blocks of 30 days, rounded down: 400 days
        // give 13.
        out.push_back(Make(
            "Controlador de gráficos antiguo",
            gpu.Name + ": " + std::to_string(*age / 30) + " meses. Descárgalo en " + s.driverVendorUrl(gpu.Name) + ".",
            "warn", "driver", "Descargar driver"));
    }
    if (out.empty()) out.push_back(Make("Controlador de gráficos al día", "Menos de 6 meses de antigüedad.", "ok"));
    return out;
}

std::vector<QuickFinding> CheckInternet(const QuickFixes::Sources& s) {
    std::vector<QuickFinding> out;
    for (const AuditItem& row : s.diagnose()) {
        // Only "ok" and "warn" are taken over; another status word from the diagnosis becomes
        // "bad". Each row that is not fine offers the network reset.
        const std::string status = row.Status == "ok" || row.Status == "warn" ? row.Status : "bad";
        const bool fine = status == "ok";
        out.push_back(Make(row.Title, row.Detail, status, fine ? "" : "netreset", fine ? "" : "Restablecer la red"));
    }
    return out;
}

}  // namespace

std::string QuickFinding::ToString() const {
    return "QuickFinding { Title = " + Title + ", Detail = " + Detail + ", Status = " + Status +
           ", Action = " + Action + ", ActionLabel = " + ActionLabel + " }";
}

std::string Problem::ToString() const {
    return "Problem { Id = " + Id + ", Title = " + Title + ", Subtitle = " + Subtitle + ", Icon = " + Icon +
           ", Checks = [" + Joined(Checks, ", ") + "] }";
}

namespace QuickFixes {

// The ids in the last column must be ones Check knows, because an unknown id yields no findings
// and no error. The order is the order in which the checks run, and within one status also the
// order on the screen.
const std::vector<Problem>& Problems() {
    static const std::vector<Problem> problems = {
        {"slow",
         "Mi PC va lento",
         "RAM, CPU, disco, inicio y optimización",
         "gauge",
         {"ram", "cpu", "startup", "disk", "health", "power", "score"}},
        {"lag",
         "Tengo lag",
         "Ping, Wi-Fi, bufferbloat, descargas de Windows y DNS",
         "wifi",
         {"ping", "wifi", "updates", "dns"}},
        {"stutter",
         "Mi juego se traba",
         "Microtirones, controladores, RAM, CPU, temporizador y drivers de la GPU",
         "gamepad",
         {"dpc", "timer", "ram", "cpu", "driver", "power", "updates"}},
        {"internet", "No tengo Internet", "Adaptador, router, DNS y conexión", "wifi", {"internet"}},
    };
    return problems;
}

const Problem* ProblemOf(std::string_view id) {
    // The id must match exactly. The pointer leads into the static table and stays valid.
    for (const Problem& p : Problems())
        if (p.Id == id) return &p;
    return nullptr;
}

// The ids Check answers to, in the same order as its tests. A new check needs an entry here, a
// branch in Check and a place in the Problems that use it.
const std::vector<std::string>& CheckIds() {
    static const std::vector<std::string> ids = {"ram",   "cpu",   "startup", "disk",   "health",
                                                 "power", "score", "ping",    "wifi",   "updates",
                                                 "dns",   "dpc",   "timer",   "driver", "internet"};
    return ids;
}

// The sort key of Run: the lower the number, the higher the row. An unknown word comes after "ok".
int StatusRank(std::string_view status) {
    if (status == "bad") return 0;
    if (status == "warn") return 1;
    if (status == "info") return 2;
    if (status == "ok") return 3;
    return 4;
}

std::string SchemeName(std::string_view output) {
    const std::size_t open = output.rfind('(');
    // Text without a parenthesis, empty text included, still gives the finding a detail to show.
    if (open == std::string_view::npos) return "Activo.";
    std::string_view name = output.substr(open + 1);
    // Takes off the closing parenthesis together with the line end behind it: "(Equilibrado)\r\n"
    // ends up as "Equilibrado".
    while (!name.empty() && (name.back() == ')' || name.back() == '\r' || name.back() == '\n' || name.back() == ' '))
        name.remove_suffix(1);
    return std::string(name);
}

// Exceptions pass through to the caller. Run catches them; a direct caller has to do so itself.
std::vector<QuickFinding> Check(std::string_view id, const Snapshot* snapshot, const Sources& s) {
    if (id == "ram") return CheckRam(s);
    if (id == "cpu") return CheckCpu(s);
    if (id == "startup") return CheckStartup(s);
    if (id == "disk") return CheckDisk(s);
    if (id == "health") return CheckHealth(snapshot);
    if (id == "power") return CheckPower(s);
    if (id == "score") return CheckScore(s, snapshot);
    if (id == "ping") return CheckPing(s);
    if (id == "wifi") return CheckWifi(s);
    if (id == "updates") return CheckUpdates(s);
    if (id == "dns") return CheckDns(s);
    if (id == "dpc") return CheckDpc(s);
    if (id == "timer") return CheckTimer(s);
    if (id == "driver") return CheckDriver(s, snapshot);
    if (id == "internet") return CheckInternet(s);
    // An unknown id gives an empty list, the same answer as a check that has nothing to report.
    return {};
}

std::vector<QuickFinding> Run(std::string_view problemId, const Snapshot* snapshot, const Progress& progress,
                              const Sources& sources) {
    const Problem* problem = ProblemOf(problemId);
    // An unknown problem ends here, before `progress` has been called even once.
    if (!problem) return {};
    std::vector<QuickFinding> findings;
    const std::size_t n = problem->Checks.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& id = problem->Checks[i];
        // Reported before the check starts, with its id. The four checks of "lag" give 0, 0.25,
        // 0.5 and 0.75, and the 1 comes after the loop. The call stands outside the try block, so
        // an exception from the callback ends the run.
        if (progress) progress(static_cast<double>(i) / static_cast<double>(n), id);
        // Each check has its own try block, so the rows of the earlier ones are kept and the later
        // ones still run.
        try {
            std::vector<QuickFinding> found = Check(id, snapshot, sources);
            findings.insert(findings.end(), found.begin(), found.end());
        } catch (const std::exception& e) {
            // Shown as "info": a check that could not be made says nothing bad about the machine,
            // and the row sorts behind the real problems.
            findings.push_back(Make("Comprobación no disponible", id + ": " + e.what(), "info"));
        } catch (...) {
            // Catches what does not derive from std::exception and so carries no text to show.
            findings.push_back(Make("Comprobación no disponible", id + ": Error desconocido.", "info"));
        }
    }
    // The empty id marks the end, as no check is running any more.
    if (progress) progress(1, "");
    // The stable sort keeps rows of equal status in the order of the checks. A plain sort could
    // shuffle them from one run to the next.
    std::stable_sort(findings.begin(), findings.end(), [](const QuickFinding& a, const QuickFinding& b) {
        return StatusRank(a.Status) < StatusRank(b.Status);
    });
    return findings;
}

}  // namespace QuickFixes
}  // namespace kz
