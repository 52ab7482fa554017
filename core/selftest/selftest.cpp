/*
 * Calls the program's services one after the other and turns what each gives into a line of text.
 * Run passes the arguments to Checks, which builds the list without running it; RunChecks then
 * calls each entry, and Finish writes the joined lines to the report file. A check reports failure
 * only by throwing, so a result text that tells of trouble still stands on an "[ok] " line. The
 * exit code says whether the report was written, not whether the checks passed. Small guard
 * objects undo what a check leaves behind, on a normal return and on an exception alike.
 */
#include "core/selftest/selftest.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>
#include <map>
#include <thread>

#include "core/analysis/diagnostics.h"
#include "core/analysis/event_providers.h"
#include "core/analysis/live_sampler.h"
#include "core/base/error_types.h"
#include "core/base/version.h"
#include "core/engine/catalog_run.h"
#include "core/engine/engine.h"
#include "core/engine/modes.h"
#include "core/engine/msi_irq.h"
#include "core/engine/power.h"
#include "core/engine/presets.h"
#include "core/games/game_detector.h"
#include "core/games/game_tweaks.h"
#include "core/games/game_watcher.h"
#include "core/games/process_sampler.h"
#include "core/network/dns.h"
#include "core/network/game_network.h"
#include "core/network/ping.h"
#include "core/network/player_tests.h"
#include "core/online/updates.h"
#include "core/performance/frame_capture.h"
#include "core/performance/frames.h"
#include "core/platform/culture.h"
#include "core/platform/elevation.h"
#include "core/platform/integrity.h"
#include "core/platform/process_control.h"
#include "core/platform/registry.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "core/tools/startup.h"

namespace kz::SelfTest {
namespace {

std::string Int(long long value) {
    return std::to_string(value);
}

// The separator goes in front of each item but the first, so an empty list gives empty text and a
// single item stands alone. `text` is called once per item, in list order.
template <class T, class F>
std::string Join(const std::vector<T>& items, std::string_view separator, F&& text) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += text(items[i]);
    }
    return out;
}

// Looks at the whole argument list, whatever the position, and letter case counts: "--FPS" does
// not switch on "--fps".
bool Has(const std::vector<std::string>& arguments, std::string_view word) {
    return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
}

// A registry value as the report prints it; nothing when missing.
std::string RegText(const std::optional<RegValue>& value) {
    if (!value) return {};
    // get_if gives null when the variant holds another type, so each test falls through to the
    // next. An empty string and an empty list print the same as a missing value.
    if (const auto* n = std::get_if<std::int64_t>(&*value)) return Int(*n);
    if (const auto* s = std::get_if<std::string>(&*value)) return *s;
    if (const auto* list = std::get_if<std::vector<std::string>>(&*value))
        return Join(*list, ",", [](const std::string& s) { return s; });
    // What is left must be bytes: std::get throws std::bad_variant_access for any other type, so a
    // type added to RegValue needs its own test above.
    const auto& bytes = std::get<RegBytes>(*value);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        // High half first, two digits for each byte and nothing between them: the bytes 0x0A 0xF1
        // print as "0af1".
        out += kHex[(static_cast<unsigned>(b) >> 4) & 0xF];
        out += kHex[static_cast<unsigned>(b) & 0xF];
    }
    return out;
}

// The outcome as its enumerator is named ("Ok", "Partial", "Failed"), not
// the lower-case word of the state document.
std::string EnumeratorName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Ok:
            return "Ok";
        case Outcome::Partial:
            return "Partial";
        case Outcome::Failed:
            return "Failed";
    }
    // Reached only by a value outside the three enumerators. With no default in the switch, a
    // compiler can warn when an enumerator is added without a name here.
    return "Failed";
}

// Asks State again on each call, which lets ApplyAndRevert compare the state before its changes
// with the state after them.
bool IsApplied(const std::string& id) {
    const std::vector<std::string> ids = State::AppliedIds();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// ---- The checks that call services directly.

std::string Version() {
    return std::string(AppVersion) + (Integrity::IsCompiled() ? " (AOT)" : " (JIT)");
}

std::string AppliedState() {
    return Int(static_cast<long long>(State::AppliedIds().size())) + " ids";
}

std::string Score() {
    const std::vector<std::string> ids = State::AppliedIds();
    // Only the cached snapshot is used, so this check never starts a scan. Without one the score
    // is computed with a null snapshot.
    const std::optional<Snapshot> snapshot = Diagnostics::LoadCached();
    const Presets::Score s =
        Presets::OptimizationScore(Presets::IdSet(ids.begin(), ids.end()), snapshot ? &*snapshot : nullptr);
    return Int(s.Percent) + " % (" + Int(s.Applied) + "/" + Int(s.Total) + ")";
}

std::string MonitorText() {
    const RefreshReading r = GameNetwork::MonitorRefresh();
    return Int(r.CurrentHz) + " Hz (máx " + Int(r.HighestHz) + ") a " + Int(r.Width) + "x" + Int(r.Height);
}

std::string PingColombia() {
    const std::vector<CountryRow> rows = GameNetwork::Countries();
    // front() on an empty vector is undefined, so the empty list has to become an error line
    // first. The title given in Checks names one country, and it fits only while that country is
    // the first row.
    if (rows.empty()) throw InvalidOperationException("no hay países");
    const PingRow row = GameNetwork::PingCountry(rows.front(), 3);
    return Number(row.Avg) + " ms, pérdida " + Number(row.Loss) + " %";
}

std::string ValveServers() {
    const std::vector<RelayEntry> relays = GameNetwork::ValveRelays();
    // As in PingCountry's check, the list must be known not to be empty before front() is used.
    // Only the first relay is pinged; the others are just counted.
    if (relays.empty()) throw InvalidOperationException("no hay regiones");
    const PingRow row = GameNetwork::PingValve(relays.front());
    return Int(static_cast<long long>(relays.size())) + " regiones; " + relays.front().Name + ": " + Number(row.Avg) +
           " ms";
}

std::string GraphicsProviders() {
    return Int(Frames::MissingProviders()) + " sin registrar";
}

// Takes at least five seconds, because the capture runs on its own while this thread sleeps. A
// missing tool is an error here, whereas PresentMonPathText reports it as a plain result.
std::string PresentMonRun() {
    const std::optional<std::filesystem::path> tool = Frames::PresentMonPath();
    if (!tool) throw InvalidOperationException("PresentMon no disponible");
    FrameCapture capture(*tool, "", 0);
    capture.Start();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    capture.Stop();
    std::vector<std::pair<std::string, int>> apps;
    for (const auto& [app, frames] : capture.AppCounts()) apps.emplace_back(app, frames);
    // Most frames first. The sort is stable, so applications with equal counts keep the order
    // AppCounts gave them, and the cut to five below keeps the busiest.
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (apps.size() > 5) apps.resize(5);
    // Everything is read after Stop. A capture error becomes the start of the text and is not
    // thrown, so the line still says "[ok] "; without an error the text begins with a space.
    return capture.Error().value_or("") + " restaurados " + Int(capture.RestoredProviders()) + "; " +
           Join(apps, ", ", [](const auto& a) { return a.first + "=" + Int(a.second); });
}

std::string Manifest() {
    const std::optional<JsonValue> manifest = Updates::FetchManifest(6);
    // Having no manifest is a normal result, not a failure, so a machine without a connection
    // still gets an "[ok] " line.
    if (!manifest) return "sin conexión";
    const std::string version = Json::Str(*manifest, "version");
    // A manifest without a usable "version" throws here: the check's error line.
    const std::optional<Release> release = Updates::Parse(*manifest, "0.0.0");
    return version + " firma " + (release ? std::string(Updates::SignatureStatus(*release)) : std::string("?"));
}

std::string Inventory() {
    std::optional<Snapshot> snapshot = Diagnostics::LoadCached();
    // A full collection runs only when nothing is cached, so the time shown for this check can
    // differ widely between two runs on the same machine.
    if (!snapshot) snapshot = Diagnostics::CollectSnapshot(40);
    return snapshot->Cpu + " · " + Number(snapshot->RamGb) + " GB · " +
           Join(snapshot->Gpus, ",", [](const Gpu& g) { return g.Name; });
}

std::string LiveSampleCheck() {
    LiveSampler sampler;
    // The lambdas hold a reference to the local sampler. That works because LiveSampleText calls
    // them all before it returns and keeps none.
    return LiveSampleText([&sampler] { return sampler.Sample(); }, [&sampler] { sampler.Dispose(); },
                          [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
}

std::string Timer() {
    // Three separate statements fix the order: the resolution is read before either measurement,
    // and the run with `false` comes before the one with `true`. As arguments of a single call
    // they could be evaluated in any order.
    const TimerResolution::Resolution resolution = TimerResolution::Query();
    const SleepPrecision free = SleepTest::Measure(100, 1, false);
    const SleepPrecision held = SleepTest::Measure(100, 1, true);
    return TimerText(resolution, free, held);
}

std::string Processes() {
    ProcessSampler sampler;
    (void)sampler.Sample(80);
    // The first sample is dropped and the second, half a second later, is reported: a share of
    // processor time needs two readings with time between them.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<ProcInfo> top = sampler.Sample(5);
    return Join(top, ", ", [](const ProcInfo& p) { return p.Name + " " + Number(p.Cpu) + "%"; });
}

std::string StartupCount() {
    return Int(static_cast<long long>(Startup::List().size())) + " programas";
}

std::string Plan() {
    return Power::ActiveScheme().value_or("?");
}

std::string Ping() {
    const LatencyResult r = Network::Ping(Network::DefaultTarget(), 5, 100);
    return Number(r.Avg()) + " ms jitter " + Number(r.Jitter()) + " pérdida " + Number(r.Loss()) + "%";
}

// Two levels of joining: ";" between adapters and "," between the servers of one, as in
// "A=x,y;B=z". An adapter with no servers prints as "B=".
std::string CurrentDns() {
    return Join(Network::CurrentDns(), ";", [](const auto& adapter) {
        return adapter.first + "=" + Join(adapter.second, ",", [](const std::string& s) { return s; });
    });
}

std::string Msi() {
    const std::vector<MsiDevice> devices = MsiIrq::List();
    const auto enabled = std::count_if(devices.begin(), devices.end(), [](const MsiDevice& d) { return d.MsiEnabled; });
    return Int(static_cast<long long>(devices.size())) + " dispositivos, " + Int(enabled) + " con MSI";
}

std::string PresentMonPathText() {
    const std::optional<std::filesystem::path> tool = Frames::PresentMonPath();
    return tool ? Paths::ToUtf8(*tool) : std::string("no disponible");
}

std::string ModesText() {
    // Loaded once and shared by reference, so the counts of all modes rest on the same snapshot,
    // or on null when none is cached.
    const std::optional<Snapshot> snapshot = Diagnostics::LoadCached();
    return Join(Modes::All(), ", ", [&snapshot](const UsageMode& m) {
        return std::string(m.Id) + "=" +
               Int(static_cast<long long>(Modes::TweakIds(m.Id, snapshot ? &*snapshot : nullptr).size()));
    });
}

std::string Games() {
    const std::vector<DetectedGame> games = GameDetector::Detect();
    if (games.empty()) return "ninguno";
    return Join(games, ", ", [](const DetectedGame& g) { return g.Name + " [" + g.Exe + ", " + g.Reason + "]"; });
}

// Runs a single pass of the watcher and reads the result while it is still in force. The guard is
// declared after the watcher, so it is destroyed first and calls Stop on a live object, once the
// text is complete.
std::string Watcher() {
    GameWatcher watcher;
    // The watcher puts back what its pass changed, also when the check fails.
    struct StopAtEnd {
        GameWatcher& w;
        ~StopAtEnd() { w.Stop(); }
    } stop{watcher};
    const std::vector<std::string> messages = watcher.Tick({}, GameTweaks::Template("competitive"));
    const std::vector<GameSession> sessions = watcher.Sessions();
    std::string text = Join(messages, " | ", [](const std::string& m) { return m; }) + " || prioridad: ";
    text += Join(sessions, ", ", [](const GameSession& s) {
        // Asks for the priority class the process has now, so the report shows the effect of the
        // pass and not just its messages. When none can be read, "?" is printed.
        const std::optional<std::uint32_t> priority = ProcessControl::PriorityClass(static_cast<std::uint32_t>(s.Pid));
        return s.Exe + "=" + (priority ? PriorityClassName(*priority) : std::string("?"));
    });
    return text;
}

std::string Admin() {
    return Flag(Elevation::IsAdmin());
}

// Switches one real tweak to its opposite state and back, reading the registry value at each
// stage. A tweak that is not applied gets Change with true, then with false; an applied one gets
// false, then true. A full round trip reads "A -> B (Ok) -> A (Ok); estado restaurado: True".
std::string ApplyAndRevert() {
    const Tweak* tweak = Catalog::ById(kWriteTweak);
    if (!tweak) throw InvalidOperationException("no existe el ajuste sys_menu_delay");
    // Must be read before the first change: it decides the direction of both changes and is what
    // the final state is compared with.
    const bool applied = IsApplied(tweak->Id);
    auto read = [] { return RegText(Reg::Get(Hive::CurrentUser, "Control Panel\\Desktop", "MenuShowDelay")); };
    const std::string first = read();
    const ChangeResult there = Engine::Change(*tweak, !applied);
    const std::string second = read();
    // Runs whatever status the first change returned, so a partial or failed one is followed by
    // the way back too.
    const ChangeResult back = Engine::Change(*tweak, applied);
    const std::string third = read();
    // A Partial or Failed status appears only inside this text and does not make the check fail,
    // so the two statuses and the final flag have to be read.
    return first + " -> " + second + " (" + EnumeratorName(there.Status) + ") -> " + third + " (" +
           EnumeratorName(back.Status) + "); estado restaurado: " + Flag(IsApplied(tweak->Id) == applied);
}

void Write(const std::string& path, const std::string& text) {
    // Binary mode keeps the CR LF of ReportText as it is; text mode on Windows would turn each
    // into CR CR LF. The folder must exist already, since opening a stream does not create it.
    std::ofstream out(Paths::FromUtf8(path), std::ios::binary | std::ios::trunc);
    if (!out) throw IOException("no se pudo crear el archivo «" + path + "».");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing by hand flushes the buffer while the stream can still be asked about it. Left to the
    // destructor, a late failure such as a full disk would pass unnoticed.
    out.close();
    if (!out) throw IOException("no se pudo escribir el archivo «" + path + "».");
}

}  // namespace

// 250.0 prints as "250", while 12.5 goes to the current culture, which may write a comma. An
// absent value leaves only its unit in the text around it.
std::string Number(std::optional<double> value) {
    if (!value) return {};
    const double v = *value;
    if (v == static_cast<double>(static_cast<long long>(v)) && v > -9.0e15 && v < 9.0e15)
        return Int(static_cast<long long>(v));
    return Culture::Current().Shortest(v);
}

std::string Flag(bool value) {
    return value ? "True" : "False";
}

std::string PriorityClassName(std::uint32_t priorityClass) {
    switch (priorityClass) {
        case ProcessControl::kIdlePriorityClass:
            return "Idle";
        case ProcessControl::kBelowNormalPriorityClass:
            return "BelowNormal";
        case ProcessControl::kNormalPriorityClass:
            return "Normal";
        case ProcessControl::kAboveNormalPriorityClass:
            return "AboveNormal";
        case ProcessControl::kHighPriorityClass:
            return "High";
        case ProcessControl::kRealtimePriorityClass:
            return "RealTime";
        default:
            return "?";
    }
}

std::string CatalogText(const std::vector<Tweak>& tweaks) {
    const auto manual = std::count_if(tweaks.begin(), tweaks.end(), [](const Tweak& t) { return t.Manual; });
    // A vector searched from the start keeps that order, where a map would sort by name. Sections
    // b, a, b give "b=2,a=1".
    std::vector<std::pair<std::string, long long>> sections;  // in order of first appearance
    for (const Tweak& t : tweaks) {
        auto it = std::find_if(sections.begin(), sections.end(), [&t](const auto& s) { return s.first == t.Sec; });
        if (it == sections.end())
            sections.emplace_back(t.Sec, 1);
        else
            ++it->second;
    }
    return Int(static_cast<long long>(tweaks.size())) + " ajustes, " + Int(manual) +
           " manuales, secciones: " + Join(sections, ",", [](const auto& s) { return s.first + "=" + Int(s.second); });
}

std::string ChecksText(const std::vector<Tweak>& tweaks, const std::function<bool(const OperationList&)>& runCheck) {
    long long active = 0;
    // Stops after 60 tweaks, which bounds the time spent. An exception from runCheck leaves the
    // loop and turns the whole check into one error line.
    for (std::size_t i = 0; i < tweaks.size() && i < 60; ++i)
        if (runCheck(tweaks[i].Check)) ++active;
    return Int(active) + "/60 de los primeros ajustes detectados como activos";
}

std::string TrainingMarks() {
    // Whatever happens, the check's own records go.
    struct ForgetAtEnd {
        ~ForgetAtEnd() { (void)PlayerTests::Forget(kTrainingTest); }
    } forget;
    (void)PlayerTests::Record(kTrainingTest, 250, true, "autoprueba");
    // Record must report an improvement for 200 after 250, as both calls pass true. The first
    // result is ignored because only the second has a mark to beat.
    const bool better = PlayerTests::Record(kTrainingTest, 200, true, "autoprueba");
    const std::size_t history = PlayerTests::History(kTrainingTest).size();
    // Exactly two records are expected: one left from an earlier run would make it three and fail
    // the check. The history is read before the guard removes the records.
    if (history == 2 && better) return "guardar, mejor marca e historial correctos";
    throw InvalidOperationException("historial " + Int(static_cast<long long>(history)) + ", mejora " + Flag(better));
}

std::string DoctorText(const Doctor::Result& result) {
    // Copies at most six drivers; the minimum keeps the end iterator inside a shorter list, so
    // four drivers give four. The total printed below still counts them all.
    std::vector<DriverInfo> first(
        result.Drivers.begin(),
        result.Drivers.begin() + static_cast<long>(std::min<std::size_t>(6, result.Drivers.size())));
    return Join(result.Items, " | ", [](const DoctorItem& i) { return i.Status + ":" + i.Title; }) + " || " +
           Int(static_cast<long long>(result.Drivers.size())) +
           " controladores: " + Join(first, "; ", [](const DriverInfo& d) {
               const std::optional<std::int32_t> age = d.AgeDays();
               return d.Class + " " + d.Device + " " + d.Version + " (" + (age ? Int(*age) : std::string()) + " días)";
           });
}

std::string LiveSampleText(const std::function<LiveSample()>& sample, const std::function<void()>& dispose,
                           const std::function<void()>& wait) {
    // Built before the first sample, so a throw from `sample` or `wait` still releases the
    // sampler. `dispose` itself must not throw: it runs in a destructor, which is noexcept by
    // default, and an exception there would end the program.
    struct DisposeAtEnd {
        const std::function<void()>& dispose;
        ~DisposeAtEnd() { dispose(); }
    } release{dispose};
    (void)sample();
    // The first sample only sets the starting point. The wait gives the second a span of time to
    // measure over.
    wait();
    const LiveSample s = sample();
    return "CPU " + Number(s.Cpu) + " % · " + Int(static_cast<long long>(s.PerThread.size())) + " hilos · " +
           Number(s.CpuMhz) + " MHz · GPU " + Number(s.Gpu) + " % · RAM " + Number(s.Ram) + " %";
}

std::string TimerText(const TimerResolution::Resolution& r, const SleepPrecision& free, const SleepPrecision& held) {
    // "0,5 ms" is fixed wording for the `held` run and does not follow the resolution passed in.
    return "res " + Number(r.Current) + " ms (fina " + Number(r.Maximum) + ") · Sleep(1) sin pedir " +
           Number(free.AvgMs) + " ms · con 0,5 ms " + Number(held.AvgMs) + " ms p99 " + Number(held.P99Ms);
}

// The order here is the order of the report. The check numbers in the header count with both
// "--doctor" and "--fps" given: six core checks, four and two more, then the live sample as 15.
// Without those switches it is number 9.
std::vector<Check> Checks(const std::vector<std::string>& arguments) {
    std::vector<Check> checks{
        {"versión", Version},
        {"catálogo", [] { return CatalogText(Catalog::All()); }},
        {"estado aplicado", AppliedState},
        {"comprobaciones",
         [] {
             return ChecksText(Catalog::All(), [](const OperationList& checks) { return Catalog::RunCheck(checks); });
         }},
        {"marcas de entrenamiento", TrainingMarks},
        {"puntuación", Score},
    };
    if (Has(arguments, "--doctor")) {
        checks.push_back({"detector de problemas", [] { return DoctorText(Doctor::Scan()); }});
        checks.push_back({"monitor", MonitorText});
        checks.push_back({"ping Colombia", PingColombia});
        checks.push_back({"servidores de Valve", ValveServers});
    }
    if (Has(arguments, "--fps")) {
        checks.push_back({"proveedores de eventos gráficos", GraphicsProviders});
        checks.push_back({"PresentMon 5 s", PresentMonRun});
    }
    // Elements of an initializer list are const, so each check is copied into the loop variable
    // and that copy is then moved into the list.
    for (Check check : std::vector<Check>{{"manifiesto", Manifest},
                                          {"inventario", Inventory},
                                          {"muestra en vivo", LiveSampleCheck},
                                          {"temporizador", Timer},
                                          {"procesos", Processes},
                                          {"inicio", StartupCount},
                                          {"plan", Plan},
                                          {"ping", Ping},
                                          {"dns actual", CurrentDns},
                                          {"msi", Msi},
                                          {"presentmon", PresentMonPathText},
                                          {"modos", ModesText},
                                          {"juegos detectados", Games}})
        checks.push_back(std::move(check));
    // The watcher and the tweak round trip come after the checks that read the machine, so those
    // see it before either has changed anything.
    if (Has(arguments, "--games")) checks.push_back({"vigilante (plantilla Competitivo)", Watcher});
    checks.push_back({"administrador", Admin});
    if (Has(arguments, "--write")) checks.push_back({"aplicar y revertir (sys_menu_delay)", ApplyAndRevert});
    return checks;
}

std::vector<std::string> RunChecks(const std::vector<Check>& checks) {
    std::vector<std::string> lines;
    for (const Check& check : checks) {
        // The steady clock never goes back, so a change of the system time during a check cannot
        // give a negative duration.
        const auto start = std::chrono::steady_clock::now();
        try {
            // The try block is inside the loop, so one failing check costs only its own line. An
            // empty Run also lands in the handler below, as calling it throws
            // std::bad_function_call.
            const std::string result = check.Run();
            // Whole milliseconds, cut and not rounded: 1.9 ms shows as 1. Lines of failed checks
            // carry no time.
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            lines.push_back("[ok] " + check.Name + ": " + result + " (" + Int(ms) + " ms)");
        } catch (const std::exception& e) {
            lines.push_back("[!!] " + check.Name + ": " + ErrorTypeName(e) + ": " + e.what());
        } catch (...) {
            lines.push_back("[!!] " + check.Name + ": Exception: Error desconocido.");
        }
    }
    return lines;
}

std::string ReportText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

int Finish(const std::string& path, const std::vector<std::string>& lines) {
    try {
        // Thrown inside the try block so that a missing path takes the same way out as a failed
        // write: logged, then 1.
        if (path.empty()) throw IOException("falta la ruta del informe.");
        Write(path, ReportText(lines));
        return 0;
    } catch (const std::exception& e) {
        Log::Write(std::string(kUnwritten) + e.what());
    } catch (...) {
        Log::Write(std::string(kUnwritten) + "Error desconocido.");
    }
    return 1;
}

int Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> lines;
    try {
        // RunChecks already catches what the checks throw, so the handlers here see only failures
        // around them, such as running out of memory. In that case no report is written.
        lines = RunChecks(Checks(arguments));
    } catch (const std::exception& e) {
        Log::Write("Autoprueba: " + ErrorTypeName(e) + ": " + e.what());
        return 1;
    } catch (...) {
        Log::Write("Autoprueba: Error desconocido.");
        return 1;
    }
    // Element 0 is the switch that started the test, so the path is element 1. With "--selftest
    // --fps" the report goes to a file named "--fps" and that group runs as well. A missing path
    // becomes empty text, which Finish rejects.
    return Finish(arguments.size() > 1 ? arguments[1] : std::string(), lines);
}

}  // namespace kz::SelfTest
