// The checks' thresholds and texts over fixture answers, and the run's order,
// progress and failures. Every source a case does not set fails the test when
// it is called.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/error_types.h"
#include "core/engine/quick_fixes/quick_fixes.h"
#include "core/platform/culture.h"

namespace kz {
namespace {

using QuickFixes::Sources;

// Drives QuickFixes::Check and QuickFixes::Run through a Sources table of callables in place of
// the real machine. The fixture starts a test with entries that throw; a case replaces the ones
// its check needs, calls Check and compares the complete vector of findings, in several cases
// along with the arguments the source received. The cpu cases add a log of calls to the fixture,
// because there the order of sampling, waiting and reading the games matters. The Run cases use
// the same table to look at sorting, progress reports and how an exception becomes a finding.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// Shorthand for an expected finding. Leaving out the last two arguments gives an empty action and
// label, which is how a finding with nothing to offer is compared.
QuickFinding F(std::string title, std::string detail, std::string status, std::string action = {},
               std::string label = {}) {
    return QuickFinding{std::move(title), std::move(detail), std::move(status), std::move(action), std::move(label)};
}

// Sources that fail loudly when a check reaches one the case did not prepare.
Sources Unprepared() {
    // Check lets the logic_error out, so the test stops there. Run catches what a check throws, so
    // in a Run case a forgotten source shows up as an unexpected "Comprobación no disponible"
    // finding instead.
    Sources s;
    // Builds a thrower that carries the source's name into the message. It returns void, which
    // does not convert to the results the sources must give, so each entry below wraps it in a
    // lambda with the right signature; the value after f() only fixes the return type and is never
    // reached.
    auto fail = [](const char* what) {
        return [what](auto&&...) -> void { throw std::logic_error(std::string("fuente no preparada: ") + what); };
    };
    s.memory = [f = fail("memory")] {
        f();
        return Memory::Info{};
    };
    s.systemDrive = [f = fail("systemDrive")] {
        f();
        return std::optional<SystemDrive::Space>();
    };
    s.startup = [f = fail("startup")] {
        f();
        return std::vector<StartupItem>();
    };
    s.run = [f = fail("run")](std::string_view, int) {
        f();
        return CommandResult{};
    };
    s.score = [f = fail("score")](const Snapshot*) {
        f();
        return 0;
    };
    s.ping = [f = fail("ping")](std::string_view, int, int) {
        f();
        return LatencyResult("", 0, {});
    };
    s.onWifi = [f = fail("onWifi")] {
        f();
        return std::optional<bool>();
    };
    s.dns = [f = fail("dns")](int) {
        f();
        return std::vector<DnsResult>();
    };
    s.stutter = [f = fail("stutter")](int) {
        f();
        return StutterResult{};
    };
    s.sleep = [f = fail("sleep")](int, unsigned, bool) {
        f();
        return SleepPrecision{};
    };
    s.driverAgeDays = [f = fail("driverAgeDays")](std::string_view) {
        f();
        return std::optional<std::int64_t>();
    };
    s.driverVendorUrl = [f = fail("driverVendorUrl")](std::string_view) {
        f();
        return std::string();
    };
    s.diagnose = [f = fail("diagnose")] {
        f();
        return std::vector<AuditItem>();
    };
    // This throws when the sampler is requested, before any sample is taken: the source is a
    // factory that hands back the sampling function.
    s.sampler = [f = fail("sampler")] {
        f();
        return std::function<std::vector<ProcInfo>(int)>();
    };
    // The one source here with no result, so the call to the thrower is its whole body.
    s.wait = [f = fail("wait")](int) { f(); };
    s.gameExecutables = [f = fail("gameExecutables")] {
        f();
        return std::vector<std::string>();
    };
    return s;
}

// GoogleTest builds a new fixture object for each test, so sources replaced in one test do not
// leak into the next. Within a test a replaced source stays in place until it is assigned again,
// which is why the loops below reassign theirs in each pass.
class QuickFixesTest : public ::testing::Test {
protected:
    // Uses s_ as it stands at the moment of the call, so a case must assign its sources first. The
    // snapshot defaults to null, the state in which the checks that depend on one have no data.
    std::vector<QuickFinding> Check(const char* id, const Snapshot* snapshot = nullptr) {
        return QuickFixes::Check(id, snapshot, s_);
    }

    // A member rather than a local, so that it covers the whole test body. The expected texts
    // depend on it for the decimal comma, as in "60,1 ms" or "0,35 %".
    ScopedCulture culture_{"es-ES"};
    Sources s_ = Unprepared();
};

// The order of the check ids matters as well as their presence, because Run executes and reports
// them in this order. The loop at the end guards against a misspelt id: Check answers an unknown
// id with an empty vector, so the mistake would otherwise pass as a check with nothing to say. The
// size is asserted first because indexing past the end would be undefined.
TEST_F(QuickFixesTest, TheFourProblemsInTheirOrder) {
    const auto& problems = QuickFixes::Problems();
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0], (Problem{"slow",
                                    "Mi PC va lento",
                                    "RAM, CPU, disco, inicio y optimización",
                                    "gauge",
                                    {"ram", "cpu", "startup", "disk", "health", "power", "score"}}));
    EXPECT_EQ(problems[1], (Problem{"lag",
                                    "Tengo lag",
                                    "Ping, Wi-Fi, bufferbloat, descargas de Windows y DNS",
                                    "wifi",
                                    {"ping", "wifi", "updates", "dns"}}));
    EXPECT_EQ(problems[2], (Problem{"stutter",
                                    "Mi juego se traba",
                                    "Microtirones, controladores, RAM, CPU, temporizador y drivers de la GPU",
                                    "gamepad",
                                    {"dpc", "timer", "ram", "cpu", "driver", "power", "updates"}}));
    EXPECT_EQ(problems[3],
              (Problem{"internet", "No tengo Internet", "Adaptador, router, DNS y conexión", "wifi", {"internet"}}));
    // Every check a problem names is one Check answers.
    for (const Problem& p : problems)
        for (const std::string& id : p.Checks)
            EXPECT_NE(std::find(QuickFixes::CheckIds().begin(), QuickFixes::CheckIds().end(), id),
                      QuickFixes::CheckIds().end())
                << id;
}

// Both limits are inclusive and are applied to the unrounded figure, while the text is rounded. So
// 84.9 prints "85 %" but is still a warning, and 69.9 prints "70 %" but is still ok.
TEST_F(QuickFixesTest, RamThresholds) {
    struct Case {
        double used;
        QuickFinding expected;
    };
    const Case cases[] = {
        {85.0, F("RAM casi llena", "85 % en uso. Windows empieza a usar el disco y todo va más lento.", "bad", "turbo",
                 "Liberar RAM (Turbo)")},
        {84.9, F("RAM bastante ocupada", "85 % en uso.", "warn", "turbo", "Liberar RAM (Turbo)")},
        {70.0, F("RAM bastante ocupada", "70 % en uso.", "warn", "turbo", "Liberar RAM (Turbo)")},
        {69.9, F("RAM con margen", "70 % en uso.", "ok")},
        {12.4, F("RAM con margen", "12 % en uso.", "ok")},
    };
    for (const Case& c : cases) {
        // The verdict must follow the percentage in the third field; the 1 in the second does not
        // agree with it and must not influence the text. Capturing the case by reference is fine
        // because the source is called in the same pass of the loop.
        s_.memory = [&c] { return Memory::Info{16 * kGiB, 1, c.used}; };
        EXPECT_EQ(Check("ram"), std::vector<QuickFinding>{c.expected}) << c.used;
    }
}

// Check itself lets the exception through; turning it into an "info" finding is Run's work. A
// drive that reports a total of zero counts as unreadable just like a missing answer, since no
// percentage can be worked out from it.
TEST_F(QuickFixesTest, UnreadableMemoryOrDriveIsAnErrorNotAFigure) {
    s_.memory = [] { return Memory::Info{}; };
    EXPECT_THROW(Check("ram"), InvalidOperationException);
    s_.systemDrive = [] { return std::optional<SystemDrive::Space>(); };
    EXPECT_THROW(Check("disk"), InvalidOperationException);
    s_.systemDrive = [] { return std::optional(SystemDrive::Space{0, 0}); };
    EXPECT_THROW(Check("disk"), InvalidOperationException);
}

// The share of free space decides before rounding: 49 of 500 GB is 9.8 %, printed as "10 %" but
// bad, while 50 of 500 is exactly 10 % and only a warning. In the same way 99 of 500 is 19.8 % and
// warns, and 100 of 500 is 20 % and is ok.
TEST_F(QuickFixesTest, DiskThresholds) {
    struct Case {
        std::uint64_t total, free;
        QuickFinding expected;
    };
    const Case cases[] = {
        {500 * kGiB, 49 * kGiB,
         F("Disco de sistema casi lleno", "Quedan 49 GB (10 %). Windows necesita espacio libre para ir fluido.", "bad",
           "cleaner", "Liberar espacio")},
        {500 * kGiB, 50 * kGiB, F("Poco espacio libre", "Quedan 50 GB (10 %).", "warn", "cleaner", "Liberar espacio")},
        {500 * kGiB, 99 * kGiB, F("Poco espacio libre", "Quedan 99 GB (20 %).", "warn", "cleaner", "Liberar espacio")},
        {500 * kGiB, 100 * kGiB, F("Espacio en disco suficiente", "Quedan 100 GB (20 %).", "ok")},
        {1000 * kGiB, 1000 * kGiB, F("Espacio en disco suficiente", "Quedan 1000 GB (100 %).", "ok")},
    };
    for (const Case& c : cases) {
        s_.systemDrive = [&c] { return std::optional(SystemDrive::Space{c.total, c.free}); };
        EXPECT_EQ(Check("disk"), std::vector<QuickFinding>{c.expected}) << c.free;
    }
}

// The limit lies between 8 and 9 enabled entries: 8 is still light, 9 gives the warning with the
// link to the startup page.
TEST_F(QuickFixesTest, StartupCountsOnlyEnabledEntries) {
    for (int enabled : {8, 9}) {
        s_.startup = [enabled] {
            // Three more entries than are enabled, and the loop switches off those at the end. For
            // 8 that makes 11 items with indexes 8 to 10 disabled; a check that counted the lot
            // would report 11 and warn. The other items rely on a StartupItem being enabled by
            // default.
            std::vector<StartupItem> items(static_cast<std::size_t>(enabled) + 3);
            for (std::size_t i = static_cast<std::size_t>(enabled); i < items.size(); ++i) items[i].Enabled = false;
            return items;
        };
        const std::string detail = std::to_string(enabled) + " programas arrancan con Windows.";
        EXPECT_EQ(Check("startup"), std::vector<QuickFinding>{enabled == 8 ? F("Inicio de Windows ligero", detail, "ok")
                                                                           : F("Muchos programas al iniciar", detail,
                                                                               "warn", "startup", "Revisar inicio")});
    }
}

// 70 is the lowest score that counts as optimised. The score source also has to receive the
// caller's own snapshot.
TEST_F(QuickFixesTest, ScoreThresholdsAndTheSnapshotItIsGiven) {
    Snapshot snapshot;
    const Snapshot* seen = nullptr;
    for (int percent : {69, 70}) {
        s_.score = [&seen, percent](const Snapshot* s) {
            seen = s;
            return percent;
        };
        const std::string detail = "Optimización al " + std::to_string(percent) + " %.";
        EXPECT_EQ(Check("score", &snapshot),
                  std::vector<QuickFinding>{
                      percent == 69 ? F("Windows sin optimizar", detail, "warn", "guide", "Optimizar con el Asistente")
                                    : F("Windows optimizado", detail, "ok")});
        // Compares addresses, so handing the source a copy of the snapshot or a null pointer would
        // fail here.
        EXPECT_EQ(seen, &snapshot);
    }
}

// Ten echoes alternating around the average give a jitter of twice `half`.
std::vector<double> Alternating(double average, double half) {
    std::vector<double> times;
    // Starts below the average and takes five values on each side, so the mean stays exact. For 60
    // and 7.5 the times are 52.5, 67.5, 52.5 and so on: mean 60, and 15 between neighbours. A half
    // of 0 gives equal times and no jitter.
    for (int i = 0; i < 10; ++i) times.push_back(i % 2 ? average + half : average - half);
    return times;
}

// An average of 60 ms and a jitter of 15 ms are still ok; anything above warns, and an average
// above 120 ms is bad. A loss of 2 % is accepted and 2.5 % is bad at once, however good the times
// are. An ok result keeps its button label but has no action. Jitter needs two replies, so a
// single one prints a dash, and no reply at all leads to a different finding.
TEST_F(QuickFixesTest, PingThresholds) {
    struct Case {
        const char* name;
        LatencyResult result;
        QuickFinding expected;
    };
    // 39 replies to 40 echoes are one lost in 40, or 2.5 %. The case below with 49 replies to 50
    // gives 2 %.
    std::vector<double> lossy(39, 20.0);
    const Case cases[] = {
        {"60 ms, jitter 15", LatencyResult("x", 10, Alternating(60, 7.5)),
         F("Ping y estabilidad", "60 ms · jitter 15 ms · pérdida 0 %", "ok", "", "Probar la red")},
        {"average above 60", LatencyResult("x", 10, Alternating(60.1, 0)),
         F("Ping y estabilidad", "60,1 ms · jitter 0 ms · pérdida 0 %", "warn", "network", "Probar la red")},
        {"jitter above 15", LatencyResult("x", 10, Alternating(30, 7.55)),
         F("Ping y estabilidad", "30 ms · jitter 15,1 ms · pérdida 0 %", "warn", "network", "Probar la red")},
        {"2.5 % loss", LatencyResult("x", 40, lossy),
         F("Ping y estabilidad", "20 ms · jitter 0 ms · pérdida 2,5 %", "bad", "network", "Probar la red")},
        {"2 % loss", LatencyResult("x", 50, std::vector<double>(49, 20.0)),
         F("Ping y estabilidad", "20 ms · jitter 0 ms · pérdida 2 %", "ok", "", "Probar la red")},
        {"average above 120", LatencyResult("x", 10, Alternating(120.1, 0)),
         F("Ping y estabilidad", "120,1 ms · jitter 0 ms · pérdida 0 %", "bad", "network", "Probar la red")},
        {"one reply has no jitter", LatencyResult("x", 1, {45.0}),
         F("Ping y estabilidad", "45 ms · jitter — · pérdida 0 %", "ok", "", "Probar la red")},
        {"nothing answered", LatencyResult("x", 10, {}),
         F("Sin respuesta de Internet", "El ping a Cloudflare no respondió.", "bad", "internet",
           "Diagnosticar Internet")},
    };
    for (const Case& c : cases) {
        std::string target;
        int count = 0, pause = 0;
        // Records the arguments and returns the prepared result whatever count was asked for. That
        // lets a case claim 40 or 50 echoes although the check asks for 10, where the smallest
        // loss above zero would already be 10 %.
        s_.ping = [&](std::string_view t, int n, int p) {
            target = t;
            count = n;
            pause = p;
            return c.result;
        };
        EXPECT_EQ(Check("ping"), std::vector<QuickFinding>{c.expected}) << c.name;
        EXPECT_EQ(target, Network::DefaultTarget());
        EXPECT_EQ(count, 10);
        EXPECT_EQ(pause, 150);
    }
}

// Only a definite true produces the Wi-Fi finding. An empty optional, meaning the link type could
// not be told, gives the same finding as false.
TEST_F(QuickFixesTest, WifiIsInfoAndACableOrAnUnknownLinkIsOk) {
    const QuickFinding cable = F("Conectado por cable", "La conexión más estable para jugar.", "ok");
    const std::pair<std::optional<bool>, QuickFinding> cases[] = {
        {true, F("Conectado por Wi-Fi", "El Wi-Fi añade latencia y picos. Con cable el ping es más estable.", "info")},
        {false, cable},
        {std::nullopt, cable},
    };
    for (const auto& [wifi, expected] : cases) {
        s_.onWifi = [wifi] { return wifi; };
        EXPECT_EQ(Check("wifi"), std::vector<QuickFinding>{expected});
    }
}

// The services are queried one by one in a fixed order, and the active ones are named in that
// order under their display names, not their service names. A single running service is enough for
// the warning.
TEST_F(QuickFixesTest, UpdatesAsksScForEachServiceAndCountsRunningInExactCase) {
    struct Case {
        std::vector<std::string> running;
        QuickFinding expected;
    };
    // Begins with the full stop that closes the list of services, so a case only has to put the
    // names in front of it.
    const std::string tail =
        ". Si están descargando en mitad de una partida pueden subir el ping; Turbo los pausa mientras juegas.";
    const Case cases[] = {
        {{},
         F("Servicios de descarga de Windows parados",
           "Windows Update, BITS y Optimización de distribución no están en marcha.", "ok")},
        {{"BITS"},
         F("Servicios de descarga de Windows activos", "En marcha: Transferencia inteligente (BITS)" + tail, "warn",
           "turbo", "Pausar al jugar (Turbo)")},
        {{"wuauserv", "BITS", "DoSvc"},
         F("Servicios de descarga de Windows activos",
           "En marcha: Windows Update, Transferencia inteligente (BITS), Optimización de distribución" + tail, "warn",
           "turbo", "Pausar al jugar (Turbo)")},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, int>> asked;
        s_.run = [&](std::string_view line, int timeout) {
            asked.emplace_back(std::string(line), timeout);
            // "sc query " is nine characters long, so the rest of the line is the service name. If
            // the command's wording changes, this offset must change with it.
            const std::string name(line.substr(9));
            const bool on = std::find(c.running.begin(), c.running.end(), name) != c.running.end();
            // A stopped service still prints the word in another case.
            return CommandResult{
                0, on ? "        ESTADO              : 4  RUNNING\r\n" : "ESTADO : 1  STOPPED (not running)\r\n", ""};
        };
        EXPECT_EQ(Check("updates"), std::vector<QuickFinding>{c.expected});
        EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{
                             {"sc query wuauserv", 180}, {"sc query BITS", 180}, {"sc query DoSvc", 180}}));
    }
}

// The plan's name is taken from the parentheses, and with nested ones the innermost text wins:
// "(Mi plan (copia))" yields "copia". Trailing blanks and line ends are ignored. When no name can
// be had because the command failed, the text falls back to "Activo." with status ok.
TEST_F(QuickFixesTest, PowerReadsTheSchemeInEitherLanguage) {
    struct Case {
        CommandResult result;
        QuickFinding expected;
    };
    // Shared by three cases that each reach it by a different route: the GUID in capitals beside a
    // neutral name, the Spanish name, and the English name with a GUID that says nothing.
    const QuickFinding saver =
        F("Plan de ahorro de energía activo", "Limita la CPU para ahorrar batería.", "warn", "modes", "Elegir un modo");
    const Case cases[] = {
        {{0, "GUID del plan de energía: 381b4222-f694-41f0-9685-ff5bb260df2e  (Equilibrado)\r\n", ""},
         F("Plan de energía correcto", "Equilibrado", "ok")},
        {{0, "Power Scheme GUID: 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c  (High performance) \r\n\r\n", ""},
         F("Plan de energía correcto", "High performance", "ok")},
        {{0, "GUID del plan de energía: 0000 (Mi plan (copia))\r\n", ""}, F("Plan de energía correcto", "copia", "ok")},
        {{0, "GUID del plan de energía: A1841308-3541-4FAB-BC81-F71556F20B4A  (Mi plan)\r\n", ""}, saver},
        {{0, "GUID del plan de energía: 1234  (Ahorro de energía)\r\n", ""}, saver},
        {{0, "Power Scheme GUID: 1234  (Power saver)\r\n", ""}, saver},
        // A failed run is never the saver, whatever it printed.
        {{1, "Power saver", ""}, F("Plan de energía correcto", "Activo.", "ok")},
        {CommandResult::Failed("sin powercfg"), F("Plan de energía correcto", "Activo.", "ok")},
    };
    for (const Case& c : cases) {
        std::pair<std::string, int> asked;
        s_.run = [&](std::string_view line, int timeout) {
            asked = {std::string(line), timeout};
            return c.result;
        };
        EXPECT_EQ(Check("power"), std::vector<QuickFinding>{c.expected}) << c.result.Output;
        EXPECT_EQ(asked, (std::pair<std::string, int>{"powercfg /getactivescheme", 180}));
    }
}

// The action is "dns:" followed by the provider's id, while the texts use its display name. The
// "auto" row is the resolver already in use, so when it wins the finding offers no action. Having
// rows but no reliable one is treated like having no rows.
TEST_F(QuickFixesTest, DnsNamesTheFastestReliableResolver) {
    struct Case {
        const char* name;
        std::vector<DnsResult> rows;
        QuickFinding expected;
    };
    // Nine answers with one failure make 9 of 10, or 90 %, which is just enough. The adguard rows
    // have one answer and five failures, about 17 %, so their 5 ms must not win.
    const std::vector<double> nine(9, 12.0);
    const Case cases[] = {
        {"a provider first",
         {DnsResult("cloudflare", "1.1.1.1", {12.0}, 0), DnsResult("auto", "192.168.1.1", {20.5}, 0),
          DnsResult("quad9", "9.9.9.9", {}, 6), DnsResult("google", "8.8.8.8", {48.3}, 0)},
         F("DNS más rápido para ti", "Cloudflare: 12 ms (el más lento: 48,3 ms).", "info", "dns:cloudflare",
           "Usar Cloudflare")},
        {"the PC's own resolver",
         {DnsResult("auto", "192.168.1.1", {9.5}, 0), DnsResult("google", "8.8.8.8", {30.0}, 0)},
         F("DNS más rápido para ti", "Tu DNS actual: 9,5 ms (el más lento: 30 ms).", "info")},
        {"an unreliable fast one is passed over; 90 % is reliable",
         {DnsResult("adguard", "94.140.14.14", {5.0}, 5), DnsResult("google", "8.8.8.8", nine, 1)},
         F("DNS más rápido para ti", "Google: 12 ms (el más lento: 12 ms).", "info", "dns:google", "Usar Google")},
        {"no reliable row",
         {DnsResult("adguard", "94.140.14.14", {5.0}, 5), DnsResult("quad9", "9.9.9.9", {}, 6)},
         F("DNS sin respuesta", "Ningún servidor DNS público respondió.", "bad", "internet", "Diagnosticar Internet")},
        {"no rows",
         {},
         F("DNS sin respuesta", "Ningún servidor DNS público respondió.", "bad", "internet", "Diagnosticar Internet")},
    };
    for (const Case& c : cases) {
        int rounds = 0;
        s_.dns = [&](int r) {
            rounds = r;
            return c.rows;
        };
        EXPECT_EQ(Check("dns"), std::vector<QuickFinding>{c.expected}) << c.name;
        EXPECT_EQ(rounds, 1);
    }
}

// The level given by the stutter test becomes the status directly, except that "unknown" yields no
// finding, so a measurement without a verdict is not shown as good. The figures are rounded
// separately: 812.6 prints as 813 µs, while the DPC shares keep their decimals. As with the ping,
// an ok result keeps the label without an action.
TEST_F(QuickFixesTest, DpcGradesTheStutterTest) {
    auto result = [](const char* level) {
        StutterResult r;
        r.Level = level;
        r.Summary = "Resumen.";
        r.DpcAvg = 0.35;
        r.DpcMax = 2.1;
        r.JitterP99Us = 812.6;
        return r;
    };
    const std::string detail = "Resumen. DPC 0,35 % (pico 2,1 %) · retraso p99 813 µs.";
    const std::pair<const char*, std::vector<QuickFinding>> cases[] = {
        {"unknown", {}},
        {"good", {F("Microtirones del sistema", detail, "ok", "", "Abrir Análisis")}},
        {"warn", {F("Microtirones del sistema", detail, "warn", "analysis", "Abrir Análisis")}},
        {"bad", {F("Microtirones del sistema", detail, "bad", "analysis", "Abrir Análisis")}},
    };
    for (const auto& [level, expected] : cases) {
        int seconds = 0;
        s_.stutter = [&, level = level](int s) {
            seconds = s;
            return result(level);
        };
        EXPECT_EQ(Check("dpc"), expected) << level;
        EXPECT_EQ(seconds, 6);
    }
}

TEST_F(QuickFixesTest, TimerJudgesTheMeanLatenessUnderTheHold) {
    struct Case {
        double late;
        QuickFinding expected;
    };
    const Case cases[] = {
        {1.2, F("Temporizador preciso", "Sleep(1) tarda 2,20 ms (resolución 0,5 ms).", "ok")},
        {1.2001, F("Temporizador de Windows impreciso",
                   "Sleep(1) tarda 2,20 ms de media (resolución 0,5 ms). Los juegos que limitan FPS pueden notar "
                   "tirones.",
                   "warn", "latency", "Ver latencia")},
    };
    for (const Case& c : cases) {
        std::tuple<int, unsigned, bool> asked;
        s_.sleep = [&](int count, unsigned ms, bool hold) {
            asked = {count, ms, hold};
            SleepPrecision p;
            p.TargetMs = 1;
            // The check has to judge this field rather than subtract the target from the average:
            // in doubles 2.2 - 1 comes out slightly above 1.2, which would turn the first case
            // into a warning.
            p.DeltaAvgMs = c.late;
            p.AvgMs = 1 + c.late;
            p.ResolutionMs = 0.5;
            return p;
        };
        EXPECT_EQ(Check("timer"), std::vector<QuickFinding>{c.expected}) << c.late;
        // One hundred sleeps of 1 ms, with the hold switched on.
        EXPECT_EQ(asked, (std::tuple<int, unsigned, bool>{100, 1u, true}));
    }
}

// A missing snapshot and one without disks or adapters both give an empty vector, not an ok
// finding: with nothing examined, the check does not claim good health.
TEST_F(QuickFixesTest, HealthAndDriverNeedASnapshot) {
    EXPECT_EQ(Check("health"), std::vector<QuickFinding>{});
    EXPECT_EQ(Check("driver"), std::vector<QuickFinding>{});
    Snapshot empty;
    EXPECT_EQ(Check("health", &empty), std::vector<QuickFinding>{});
    EXPECT_EQ(Check("driver", &empty), std::vector<QuickFinding>{});
}

// An unknown or empty state is not held against a disk; only words that stand for a problem are.
// The faulty disks share a single finding, listed as model and state in snapshot order.
TEST_F(QuickFixesTest, HealthBlamesOnlyDisksWithAProblemWord) {
    Snapshot s;
    s.Disks = {Disk{"Samsung 980", "SSD", "NVMe", 1000, "Healthy"}, Disk{"WD Blue", "HDD", "SATA", 1000, "Desconocido"},
               Disk{"USB", "HDD", "USB", 64, ""}, Disk{"Kingston", "SSD", "SATA", 240, "CORRECTO"}};
    EXPECT_EQ(
        Check("health", &s),
        (std::vector<QuickFinding>{F("Discos en buen estado", "Windows no informa errores en tus discos.", "ok")}));
    // The earlier four disks stay in the snapshot, so the second comparison also shows that they
    // are left out of the text when others are faulty.
    s.Disks.push_back(Disk{"ST1000", "HDD", "SATA", 1000, "Warning"});
    s.Disks.push_back(Disk{"Crucial", "SSD", "SATA", 500, "Advertencia"});
    EXPECT_EQ(Check("health", &s),
              (std::vector<QuickFinding>{F("Un disco informa problemas",
                                           "ST1000: Warning, Crucial: Advertencia. Haz una copia de tus archivos.",
                                           "bad", "diagnostics", "Ver diagnóstico")}));
}

// 180 days still counts as up to date and 181 is old, shown as 6 months. An adapter whose date
// cannot be read is passed over: it neither appears in the warning nor prevents it.
TEST_F(QuickFixesTest, DriverAgesPerAdapter) {
    Snapshot s;
    s.Gpus = {Gpu{"NVIDIA GeForce RTX 3070", "", "2026-01-01", std::nullopt, ""},
              Gpu{"Intel(R) UHD Graphics 630", "", "2025-01-01", std::nullopt, ""},
              Gpu{"Adaptador raro", "", "sin fecha", std::nullopt, ""}};
    const std::map<std::string, std::optional<std::int64_t>> ages = {
        {"2026-01-01", 180}, {"2025-01-01", 181}, {"sin fecha", std::nullopt}};
    // Keyed by the date text, so the check must hand over the adapter's date as it is; any other
    // string makes at() throw and fails the test.
    s_.driverAgeDays = [&](std::string_view date) { return ages.at(std::string(date)); };
    // Answers differently for Intel, so the address in the text proves that the lookup used the
    // outdated adapter's name and not the first one's.
    s_.driverVendorUrl = [](std::string_view name) {
        return std::string(name.starts_with("Intel") ? "intel.es/drivers" : "la web del fabricante");
    };
    EXPECT_EQ(Check("driver", &s),
              (std::vector<QuickFinding>{F("Controlador de gráficos antiguo",
                                           "Intel(R) UHD Graphics 630: 6 meses. Descárgalo en intel.es/drivers.",
                                           "warn", "driver", "Descargar driver")}));
    // Leaves only the 180-day adapter, which turns the result into the single ok finding.
    s.Gpus.resize(1);
    EXPECT_EQ(
        Check("driver", &s),
        (std::vector<QuickFinding>{F("Controlador de gráficos al día", "Menos de 6 meses de antigüedad.", "ok")}));
}

// Only "ok" and "warn" keep their status; any other word, even "info", becomes bad, so an
// unforeseen status is not played down. Rows that are not ok get the network reset as their
// action. The order of the rows is kept, with ok ahead of bad, because sorting by severity belongs
// to Run and not to Check.
TEST_F(QuickFixesTest, InternetRowsOfEachStatus) {
    s_.diagnose = [] {
        return std::vector<AuditItem>{{"Conexión", "Adaptador local", "ok", "Conectado (Ethernet)", ""},
                                      {"Conexión", "Router", "warn", "Responde lento", "x"},
                                      {"Conexión", "DNS", "error", "No resuelve", ""},
                                      {"Conexión", "Servicio", "info", "Otra palabra", ""}};
    };
    EXPECT_EQ(Check("internet"), (std::vector<QuickFinding>{
                                     F("Adaptador local", "Conectado (Ethernet)", "ok"),
                                     F("Router", "Responde lento", "warn", "netreset", "Restablecer la red"),
                                     F("DNS", "No resuelve", "bad", "netreset", "Restablecer la red"),
                                     F("Servicio", "Otra palabra", "bad", "netreset", "Restablecer la red"),
                                 }));
}

// ---- cpu: two samples a second apart, games apart, system processes never blamed.

class CpuCheck : public QuickFixesTest {
protected:
    // Replaces the three sources the cpu check uses and logs their calls in events_. The process
    // lists are copied into the lambdas, so they outlive the arguments; capturing this is fine
    // because s_ belongs to the same object.
    void Prepare(std::vector<ProcInfo> second, std::vector<std::string> games = {}) {
        s_.sampler = [this, second] {
            ++samplers_;
            return std::function<std::vector<ProcInfo>(int)>([this, second](int top) {
                tops_.push_back(top);
                events_.push_back("sample");
                // The call has already been added to tops_, so a size of 1 means the first sample.
                // It returns nothing, and any finding must therefore come from the second sample,
                // taken after the wait.
                return tops_.size() == 1 ? std::vector<ProcInfo>{} : second;
            });
        };
        s_.wait = [this](int ms) { events_.push_back("wait " + std::to_string(ms)); };
        s_.gameExecutables = [this, games] {
            events_.push_back("games");
            return games;
        };
    }
    // Sets only what the cpu check is tested on here: pid for the system exclusions, name for
    // games and texts, and the CPU share.
    static ProcInfo P(int pid, const char* name, double cpu) {
        ProcInfo p;
        p.Pid = pid;
        p.Name = name;
        p.Cpu = cpu;
        return p;
    }
    // Counts how often a sampling function was requested, not how many samples it took.
    int samplers_ = 0;
    std::vector<int> tops_;
    std::vector<std::string> events_;
};

// Expected whenever no ordinary program is blamed, whether the load comes from a game or from
// system processes.
const QuickFinding kNoHog =
    F("Ningún programa acapara la CPU", "Fuera de los juegos, ningún proceso supera el 20 %.", "ok");

// Names are matched without regard to case, so "game.exe" in the list covers "Game.EXE", and the
// text shows the name as the process has it. The second process of the game, at 3 %, adds no
// finding. Check puts the ok finding before the info one; Run would sort them the other way round.
TEST_F(CpuCheck, AGameAt80IsNormalAndComesAfterTheOkFinding) {
    Prepare({P(9000, "Game.EXE", 80), P(9001, "game.exe", 3), P(300, "notepad.exe", 1)}, {"game.exe"});
    EXPECT_EQ(Check("cpu"),
              (std::vector<QuickFinding>{
                  kNoHog, F("Juego abierto", "Game.EXE: es normal que use mucha CPU mientras juegas.", "info")}));
    // Both samples have to come from one sampling function, so requesting a new one for the second
    // sample would fail here.
    EXPECT_EQ(samplers_, 1);
    EXPECT_EQ(tops_, (std::vector<int>{500, 500}));
    // The wait must lie between the samples, as the second one measures the time since the first.
    // The games are read before the second sample, so the list is ready when its processes are
    // judged.
    EXPECT_EQ(events_, (std::vector<std::string>{"sample", "wait 1000", "games", "sample"}));
}

// Two rules are at work. Pids 0 and 4 are excluded whatever the name, as "kernel.exe" and
// "otro.exe" show; the others have ordinary pids and are excluded by name, with or without ".exe",
// as "svchost" shows.
TEST_F(CpuCheck, SystemProcessesAreNeverBlamed) {
    Prepare({P(0, "Idle", 95), P(4, "System", 95), P(77, "dwm.exe", 95), P(78, "Memory Compression.exe", 95),
             P(79, "MsMpEng.exe", 95), P(80, "svchost", 95), P(0, "kernel.exe", 95), P(4, "otro.exe", 95)});
    EXPECT_EQ(Check("cpu"), std::vector<QuickFinding>{kNoHog});
}

// "First" refers to the order of the sample, not to the load: spotify.exe at 30 % is dropped as
// the fourth although obs64.exe and discord.exe use less. The limit includes 20 itself, and the
// game does not take up one of the three places.
TEST_F(CpuCheck, TheFirstThreeHeavyProgramsAtTwentyOrMore) {
    Prepare({P(10, "chrome.exe", 45.6), P(11, "Game.exe", 40), P(12, "obs64.exe", 20), P(13, "discord.exe", 21),
             P(14, "spotify.exe", 30), P(15, "teams.exe", 19.9)},
            {"game.exe"});
    EXPECT_EQ(Check("cpu"),
              (std::vector<QuickFinding>{
                  F("Programas usando mucha CPU", "chrome.exe (46 %), obs64.exe (20 %), discord.exe (21 %)", "warn",
                    "processes", "Ver procesos"),
                  F("Juego abierto", "Game.exe: es normal que use mucha CPU mientras juegas.", "info")}));
}

// ---- Run.

TEST_F(QuickFixesTest, RunReportsEachCheckThenTheEndAndSortsStablyBySeverity) {
    // "lag": ping ok, wifi info, updates warn, dns fails and becomes info.
    s_.ping = [](std::string_view, int, int) { return LatencyResult("x", 10, std::vector<double>(10, 20.0)); };
    s_.onWifi = [] { return std::optional<bool>(true); };
    s_.run = [](std::string_view, int) { return CommandResult{0, "4  RUNNING", ""}; };
    // Run has to catch this and build the finding from the check's id and the exception's message,
    // which gives "dns: sin red".
    s_.dns = [](int) -> std::vector<DnsResult> { throw std::runtime_error("sin red"); };
    std::vector<std::pair<double, std::string>> reports;
    const auto findings = QuickFixes::Run(
        "lag", nullptr, [&](double f, const std::string& label) { reports.emplace_back(f, label); }, s_);
    // The fraction is the check's index divided by the number of checks, reported before the check
    // starts: 0/4, 1/4, 2/4, 3/4. A last report of 1.0 with an empty label marks the end. Quarters
    // are exact in binary, so the doubles can be compared for equality.
    EXPECT_EQ(reports, (std::vector<std::pair<double, std::string>>{
                           {0.0, "ping"}, {0.25, "wifi"}, {0.5, "updates"}, {0.75, "dns"}, {1.0, ""}}));
    ASSERT_EQ(findings.size(), 4u);
    EXPECT_EQ(findings[0].Title, "Servicios de descarga de Windows activos");
    EXPECT_EQ(findings[1].Title, "Conectado por Wi-Fi");
    // Wi-Fi and the failed DNS check are both "info"; the stable sort keeps them in the order they
    // ran. The ping ran first but is ok, so it moves to the end.
    EXPECT_EQ(findings[2], F("Comprobación no disponible", "dns: sin red", "info"));
    EXPECT_EQ(findings[3].Title, "Ping y estabilidad");
}

// Seven checks give six findings, because "health" has no snapshot and stays silent. The two
// failures rank as info and so precede the ok findings, which keep the order of the checks.
TEST_F(QuickFixesTest, AThrowingCheckIsFollowedByTheOthers) {
    // "internet" holds one check; "slow" starts with two that throw here.
    s_.memory = [] { return Memory::Info{}; };
    // An int is not a std::exception and has no message, so Run needs a catch for other types too;
    // the text then becomes "Error desconocido."
    s_.sampler = []() -> std::function<std::vector<ProcInfo>(int)> { throw 42; };
    s_.startup = [] { return std::vector<StartupItem>(3); };
    s_.systemDrive = [] { return std::optional(SystemDrive::Space{100 * kGiB, 50 * kGiB}); };
    s_.run = [](std::string_view, int) { return CommandResult{0, "GUID: x  (Equilibrado)", ""}; };
    s_.score = [](const Snapshot*) { return 80; };
    // The progress callback is empty here. Calling an empty std::function throws, so Run has to
    // test it before reporting.
    const auto findings = QuickFixes::Run("slow", nullptr, {}, s_);
    EXPECT_EQ(findings, (std::vector<QuickFinding>{
                            F("Comprobación no disponible", "ram: No se pudo leer el estado de la memoria.", "info"),
                            F("Comprobación no disponible", "cpu: Error desconocido.", "info"),
                            F("Inicio de Windows ligero", "3 programas arrancan con Windows.", "ok"),
                            F("Espacio en disco suficiente", "Quedan 50 GB (50 %).", "ok"),
                            F("Plan de energía correcto", "Equilibrado", "ok"),
                            F("Windows optimizado", "Optimización al 80 %.", "ok"),
                        }));
}

// Ids are matched in exact case, and a problem's id is not a check's id, as "slow" shows. For an
// unknown problem even the closing report of 1.0 is left out. The sources are still the throwing
// ones, so a check that reached one would not return empty.
TEST_F(QuickFixesTest, UnknownProblemAndCheckIdsGiveNothing) {
    int reports = 0;
    EXPECT_TRUE(QuickFixes::Run(
                    "Slow", nullptr, [&](double, const std::string&) { ++reports; }, s_)
                    .empty());
    EXPECT_TRUE(QuickFixes::Run("", nullptr, {}, s_).empty());
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(Check("RAM").empty());
    EXPECT_TRUE(Check("").empty());
    EXPECT_TRUE(Check("slow").empty());
}

// A lower rank sorts first, so the worst findings lead. A word that is not known exactly,
// including "Bad" with a capital, ranks 4 and lands behind ok. No fixture is needed because the
// function depends on its argument alone.
TEST(QuickFixesRank, StatusWords) {
    EXPECT_EQ(QuickFixes::StatusRank("bad"), 0);
    EXPECT_EQ(QuickFixes::StatusRank("warn"), 1);
    EXPECT_EQ(QuickFixes::StatusRank("info"), 2);
    EXPECT_EQ(QuickFixes::StatusRank("ok"), 3);
    EXPECT_EQ(QuickFixes::StatusRank("Bad"), 4);
    EXPECT_EQ(QuickFixes::StatusRank(""), 4);
}

}  // namespace
}  // namespace kz
