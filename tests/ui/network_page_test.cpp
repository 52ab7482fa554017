// The network page over fake services: its texts, its runs and their
// cancellation, and the adapter card's changes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLayout>
#include <QPromise>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/platform/culture.h"
#include "tests/support/sim_machine.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/pages/network/network_page.h"
#include "ui/pages/network/network_rules.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using namespace NetworkRules;
using testing::WaitUntil;

// The button labelled `label` under `root` (a control added to a shown
// panel is shown only once the event loop runs, so visibility is not asked).
Btn* ButtonIn(QWidget* root, const QString& label) {
    // A null root gives null, so the result of a failed lookup can be passed straight in. The
    // label has to match in full: "Medir" must not find "Medir países" or "Medir servidores".
    if (!root) return nullptr;
    for (Btn* b : root->findChildren<Btn*>())
        if (b->LabelText() == label) return b;
    return nullptr;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// ---- Pure rules

class NetworkRulesTest : public testing::ThemeTest {
protected:
    // The theme is set up first and the culture last; TearDown undoes them in the opposite order.
    // The Spanish culture is what gives the decimal commas in the expected texts.
    void SetUp() override {
        ThemeTest::SetUp();
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    }
    void TearDown() override {
        Culture::SetCurrentForTests(std::nullopt);
        ThemeTest::TearDown();
    }
};

TEST_F(NetworkRulesTest, PingTilesWithAndWithoutAnswers) {
    // Forty echoes sent and none answered: the loss is 100 % and the figures that need an answer
    // are dashes.
    const std::array<QString, 4> silent = PingTiles(LatencyResult("1.1.1.1", 40, {}));
    EXPECT_EQ(silent, (std::array<QString, 4>{"Sin respuesta", "—", "100 %", "—"}));
    // Three answers out of four sent make 25 % loss, and their mean is 36.7 / 3 = 12.23, shown as
    // 12,2. The last tile starts with the lowest and highest time in whole milliseconds, so 14.5
    // reads 15.
    const std::array<QString, 4> some = PingTiles(LatencyResult("1.1.1.1", 4, {10.0, 14.5, 12.2}));
    EXPECT_EQ(some[0], QStringLiteral("12,2 ms"));
    EXPECT_EQ(some[2], QStringLiteral("25 %"));
    EXPECT_EQ(some[3].left(7), QStringLiteral("10 / 15"));
    EXPECT_TRUE(some[1].endsWith(QStringLiteral(" ms")));
}

TEST_F(NetworkRulesTest, PingNoteForAFirstAndALaterRun) {
    EXPECT_EQ(PingNote(std::nullopt),
              QStringLiteral("Primera medición de este destino. Repite después de cambiar algo para comparar."));
    // Average and jitter are written with one decimal: 23.46 becomes 23,5 and 1.04 becomes 1,0.
    // The loss keeps its decimal at 2.5, but the entry below writes a whole 100 without one.
    EXPECT_EQ(PingNote(JsonValue{{"avg", 23.46}, {"jitter", 1.04}, {"loss", 2.5}}),
              QStringLiteral("Medición anterior: 23,5 ms · jitter 1,0 ms · pérdida 2,5 %"));
    // An entry of a silent target has no average: its figures read 0.
    EXPECT_EQ(PingNote(JsonValue{{"avg", nullptr}, {"loss", 100}}),
              QStringLiteral("Medición anterior: 0,0 ms · jitter 0,0 ms · pérdida 100 %"));
}

TEST_F(NetworkRulesTest, DnsNames) {
    const std::vector<std::pair<std::string, QString>> cases{{"208.67.220.220", "OpenDNS (208.67.220.220)"},
                                                             {"1.0.0.1", "Cloudflare (1.0.0.1)"},
                                                             {"149.112.112.112", "Quad9 (149.112.112.112)"},
                                                             {"8.8.4.4", "Google (8.8.4.4)"},
                                                             {"94.140.15.15", "AdGuard (94.140.15.15)"},
                                                             {"10.0.0.1", "tu router (10.0.0.1)"},
                                                             {"192.168.1.1", "tu router (192.168.1.1)"},
                                                             {"172.217.0.1", "tu router (172.217.0.1)"},
                                                             {"1.1.1.3", "1.1.1.3"},
                                                             {"1.0.0.3", "1.0.0.3"},
                                                             {"192.169.0.1", "192.169.0.1"}};
    for (const auto& [address, name] : cases) EXPECT_EQ(DnsName(address), name) << address;
}

TEST_F(NetworkRulesTest, CurrentDnsLine) {
    // No adapters at all is taken as a failed read. An adapter that is present but has no servers,
    // like the Wi-Fi below, reads "automático" instead.
    EXPECT_EQ(CurrentDnsLine({}), QStringLiteral("No se pudo leer tu DNS actual."));
    EXPECT_EQ(
        CurrentDnsLine({{"Ethernet", {"192.168.1.1", "1.1.1.1"}}, {"Wi-Fi", {}}}),
        QStringLiteral("Tu DNS ahora: Ethernet: tu router (192.168.1.1), Cloudflare (1.1.1.1) · Wi-Fi: automático"));
}

TEST_F(NetworkRulesTest, BufferbloatLinesAlignAndGradesColour) {
    // The figures are the idle, download and upload pings, followed by the two speeds. Pings keep
    // one decimal and speeds are rounded to whole Mbps, so 312.4 reads 312 and 20.5 reads 21.
    BufferbloatResult r{12.34, 45.6, 80, 312.4, 20.5, "B", "Algo sube.", std::nullopt};
    const std::array<QString, 3> lines = BloatLines(r);
    EXPECT_EQ(lines[0], QStringLiteral("Reposo        12,3 ms"));
    EXPECT_EQ(lines[1], QStringLiteral("Con bajada    45,6 ms  (312 Mbps)"));
    EXPECT_EQ(lines[2], QStringLiteral("Con subida    80,0 ms  (21 Mbps)"));
    // Two grades are good and B warns. The other values tried, with the dash of a failed run and a
    // lower-case "a" among them, take the bad colour.
    const std::vector<std::pair<std::string, QColor>> grades{{"A+", Th::Good}, {"A", Th::Good}, {"B", Th::Warn},
                                                             {"C", Th::Bad},   {"F", Th::Bad},  {"—", Th::Bad},
                                                             {"a", Th::Bad}};
    for (const auto& [grade, colour] : grades) EXPECT_EQ(GradeColor(grade), colour) << grade;
}

TEST_F(NetworkRulesTest, BestDnsNeedsAMedianAndNinetyPercent) {
    // 89 % reliable, then silent, then a reliable one.
    std::vector<DnsResult> results{DnsResult("google", "8.8.8.8", std::vector<double>(8, 10.0), 1),
                                   DnsResult("quad9", "9.9.9.9", {}, 9),
                                   DnsResult("cloudflare", "1.1.1.1", std::vector<double>(9, 14.0), 1)};
    // The first server is faster, at 10 ms, but 8 answers out of 9 make 88.9 %. The third has 9
    // out of 10, exactly the 90 % needed, and wins with 14 ms. The result is an index into the
    // list, not a copy of the entry.
    EXPECT_EQ(BestDns(results), std::optional<std::size_t>(2));
    results.pop_back();
    EXPECT_EQ(BestDns(results), std::nullopt);
    EXPECT_EQ(DnsFigures(results[1]), QStringLiteral("sin respuesta"));
    EXPECT_EQ(DnsFigures(results[0]), QStringLiteral("10,0 ms · 89%"));
    EXPECT_EQ(DnsLabel(DnsResult("auto", "192.168.1.1", {3.0}, 0)), QStringLiteral("Tu DNS actual (192.168.1.1)"));
}

TEST_F(NetworkRulesTest, ReachValuesAndDetails) {
    struct Case {
        std::optional<double> avg;
        QString value, level;
    };
    // Text and level round differently. 59.9 is shown as 60 ms but judged as it is, so it is "ok"
    // while a true 60 warns; 119.9 and 120 differ in the same way. No answer gives an empty level,
    // not "bad".
    for (const Case& c : {Case{59.9, "60 ms", "ok"}, Case{60, "60 ms", "warn"}, Case{119.9, "120 ms", "warn"},
                          Case{120, "120 ms", "bad"}, Case{std::nullopt, "sin respuesta", ""}}) {
        const PingRow row{"Perú", "Lima", c.avg, c.avg, 0, std::nullopt};
        EXPECT_EQ(ReachValue(row), c.value);
        EXPECT_EQ(ReachLevel(row), c.level);
    }
    // The detail uses the best time, 71.6 shown as 72, and not the average of 80.4. The loss is
    // added when there is some: 16.7 becomes 17 %, and a loss of 0 leaves that part out.
    EXPECT_EQ(ReachDetail(PingRow{"Perú", "Lima", 80.4, 71.6, 16.7, std::nullopt}),
              QStringLiteral("mejor 72 ms · pérdida 17 %"));
    EXPECT_EQ(ReachDetail(PingRow{"Perú", "Lima", 80.4, 71.6, 0, std::nullopt}), QStringLiteral("mejor 72 ms"));
    EXPECT_EQ(ReachDetail(PingRow{"Perú", "Lima", std::nullopt, std::nullopt, 100, "Sin respuesta"}),
              QStringLiteral("Sin respuesta"));
    // Without a best time and without an error text there is nothing to say, so the detail is
    // empty.
    EXPECT_EQ(ReachDetail(PingRow{"Perú", "Lima", std::nullopt, std::nullopt, 100, std::nullopt}), QString());
}

TEST_F(NetworkRulesTest, Summaries) {
    // The rows are out of order on purpose. The summary sorts by average, skips the silent Perú
    // and keeps the three nearest, so España at 140 ms is dropped.
    const std::vector<PingRow> countries{{"Chile", "Santiago", 90.2, 88, 0, {}},
                                         {"Perú", "Lima", std::nullopt, {}, 100, "Sin respuesta"},
                                         {"México", "Querétaro", 40.6, 39, 0, {}},
                                         {"España", "Madrid", 140, 130, 0, {}},
                                         {"Colombia", "Bogotá", 60.4, 55, 0, {}}};
    EXPECT_EQ(CountrySummary(countries),
              QStringLiteral("Más cerca: México (41 ms), Colombia (60 ms), Chile (90 ms). Los servidores de juego de "
                             "esos países te darán menos ping."));
    EXPECT_EQ(CountrySummary({countries[1]}), QStringLiteral("Ningún país respondió. Comprueba tu conexión."));

    // With no answer on either side both result sentences fall away and the closing advice is left
    // alone.
    EXPECT_EQ(GamesSummary({PingRow{"CS2 · Dota 2", "Madrid", std::nullopt, {}, 100, "Sin respuesta"}},
                           {RegionPing{"eu", "Europa", std::nullopt, {}, {}, "Sin respuesta"}}),
              QStringLiteral("Elige esa región en el juego cuando te deje."));
    // The lowest average wins on each side: Viena with 25.6, shown as 26, and Fráncfort with 44.5,
    // shown as 45. Virginia's best time of 1 ms does not help it, since its average is 120.
    EXPECT_EQ(
        GamesSummary(
            {PingRow{"CS2 · Dota 2", "Madrid", 30.2, 29, 0, {}}, PingRow{"CS2 · Dota 2", "Viena", 25.6, 25, 0, {}}},
            {RegionPing{"eu", "Fráncfort", 44.5, 40, 1, {}}, RegionPing{"us", "Virginia", 120, 1, 1, {}}}),
        QStringLiteral("En CS2/Dota 2 tu mejor servidor es Viena (26 ms). En Fortnite/Apex/PUBG, la región "
                       "Fráncfort (45 ms). Elige esa región en el juego cuando te deje."));
    // A repeated message is kept once, at the place where it first came.
    EXPECT_EQ(DistinctMessages({"a", "b", "a"}), QStringLiteral("a b"));
}

// ---- The page over fakes

// One kind of bounded measurement: each goes on only once the pool is full
// (or every measurement has started, or the test opened it), so the peak
// shows the bound.
struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    // The numbers below are guarded by the mutex. started only grows, so once it has reached total
    // a later run with the same pool is no longer held back.
    int inFlight = 0, peak = 0, started = 0, total = 0, limit = 0;
    bool open = false;

    Pool(int count, int bound) : total(count), limit(bound) {}
    // Blocks the calling measurement until the pool has filled. A runner that works with fewer
    // than limit at a time would stall here, and one that starts more could push peak above it, so
    // an exact peak shows the bound.
    void Measure() {
        std::unique_lock lock(mutex);
        ++started;
        peak = std::max(peak, ++inFlight);
        wake.notify_all();
        // With 6 measurements and a limit of 4, the first four wait for each other. One that wakes
        // after another has left may see 3 in flight and sleep again, until a new one starts. The
        // last ones can no longer fill the pool, so they go on because started has reached 6.
        wake.wait(lock, [this] { return inFlight >= limit || started >= total || open; });
        --inFlight;
        wake.notify_all();
    }
    void Open() {
        {
            // The flag changes under the lock, so a waiter cannot test it as false and then sleep
            // through the notification.
            const std::lock_guard lock(mutex);
            open = true;
        }
        wake.notify_all();
    }
    int Peak() {
        const std::lock_guard lock(mutex);
        return peak;
    }
};

// What the fakes share with the test; they may outlive a test's page.
struct Fakes {
    std::mutex mutex;
    // The _any variant is needed because its wait can take a stop token, which a plain
    // std::condition_variable does not offer.
    std::condition_variable_any wake;
    bool open = false;  // holding fakes go on
    // The log of calls in the order they came, guarded by the mutex. Tests count entries in it or
    // compare the whole sequence.
    std::vector<std::string> calls;
    // Atomic because Busy changes it without holding the mutex.
    std::atomic<int> busy = 0;
    // The totals equal the rows the default fakes return: 6 countries, 6 relays and 7 regions.
    // Change a list's length and its total has to follow, or the last measurements may wait for a
    // pool that cannot fill.
    Pool countries{6, 4}, relays{6, 4}, regions{7, 3};

    void Call(const std::string& name) {
        const std::lock_guard lock(mutex);
        calls.push_back(name);
    }
    int Count(const std::string& name) {
        const std::lock_guard lock(mutex);
        return static_cast<int>(std::count(calls.begin(), calls.end(), name));
    }
    // Holds until the test opens the gate or `cancel` is asked.
    void Hold(std::stop_token cancel = {}) {
        std::unique_lock lock(mutex);
        // The outcome of the wait is not returned, so a fake that cares whether it was cancelled
        // asks its token afterwards. The default token can never be stopped, which leaves the gate
        // as the sole way out.
        wake.wait(lock, cancel, [this] { return open; });
    }
    void Open() {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        wake.notify_all();
        // The pools have their own gates. They are opened here as well, so one call lets go of
        // whatever is held, and calls that come later pass straight through.
        countries.Open();
        relays.Open();
        regions.Open();
    }
};

// Counts a fake's call while it runs, so that the test ends only after it.
struct Busy {
    // Keeps a plain reference, so the fake that creates it has to hold its shared_ptr to the fakes
    // for as long as it runs.
    explicit Busy(Fakes& f) : fakes(f) { ++fakes.busy; }
    ~Busy() { --fakes.busy; }
    Fakes& fakes;
};

// The number at the end of each name is relied on elsewhere: a fake answers at once for "País 0",
// and the pictures work out a ping from the last digit.
std::vector<CountryRow> SomeCountries(int n) {
    std::vector<CountryRow> rows;
    for (int i = 0; i < n; ++i) rows.push_back(CountryRow{"País " + std::to_string(i), "Ciudad", {"127.0.0.1"}});
    return rows;
}

std::vector<CloudRegion> SomeRegions(int n) {
    std::vector<CloudRegion> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(CloudRegion{"r" + std::to_string(i), "Región " + std::to_string(i), "localhost"});
    return rows;
}

std::vector<RelayEntry> SomeRelays(int n) {
    std::vector<RelayEntry> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(RelayEntry{"p" + std::to_string(i), "Relé " + std::to_string(i), "127.0.0.1"});
    return rows;
}

// The best time is set 1 ms below the average, so an answer of 50 shows as "50 ms" with "mejor 49
// ms" under it.
PingRow Answer(const std::string& group, const std::string& name, double avg) {
    return PingRow{group, name, avg, avg - 1, 0, std::nullopt};
}

// A row without times, with full loss and the service's own no-answer text. Its tile reads "sin
// respuesta", with that text as the detail.
PingRow Silent(const std::string& group, const std::string& name) {
    return PingRow{group, name, std::nullopt, std::nullopt, 100, std::string(GameNetwork::kNoAnswer)};
}

// Gives back a future that is already finished, so a question is answered without a dialog. The
// promise can end here because the future keeps the shared result.
QFuture<bool> Answered(bool yes) {
    QPromise<bool> promise;
    promise.start();
    promise.addResult(yes);
    promise.finish();
    return promise.future();
}

struct Confirmed {
    QString title, body, ok;
    bool danger = false;
    QStringList details;
};

class NetworkPageTest : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
        Th::ReduceMotion = true;
        NetworkServices& s = host_.services;
        // A copy of the shared_ptr that the fakes capture by value. A fake still running on
        // another thread then keeps the log and the gates alive.
        auto f = fakes_;
        s.ping = [f](const std::string& host, int count, int, const Network::PingProgress& progress) {
            Busy busy(*f);
            f->Call("ping");
            std::vector<double> times;
            // Each fourth echo is lost and the others take 10 to 12 ms. The page's 40 packets
            // therefore give 10 losses, a loss of 25 %, and 30 times to draw.
            for (int i = 0; i < count; ++i) {
                const std::optional<double> t = i % 4 == 3 ? std::nullopt : std::optional<double>(10 + i % 3);
                if (t) times.push_back(*t);
                progress(i, t);
            }
            return LatencyResult(host, count, times);
        };
        s.history = [f](const std::string& key, int n) {
            // Logged before the lock below is taken: Call locks the same mutex, and a std::mutex
            // cannot be locked twice by one thread.
            f->Call("history:" + key);
            const std::lock_guard lock(f->mutex);
            std::vector<JsonValue> out;
            // Walks the log backwards and returns one fixed entry for each "record:" of this key,
            // up to n. Before the first recording the history is empty, which is what makes a
            // first run a first run.
            for (auto it = f->calls.rbegin(); it != f->calls.rend() && static_cast<int>(out.size()) < n; ++it)
                if (*it == "record:" + key) out.push_back(JsonValue{{"avg", 11.04}, {"jitter", 0.96}, {"loss", 25}});
            return out;
        };
        s.record = [f](const std::string& key, const std::string&, const LatencyResult&) { f->Call("record:" + key); };
        // Reports 3 samples out of 120 and then holds until the run is cancelled or the gate
        // opens. The verdict comes from the real JudgeStability, so the page receives a result of
        // the usual form.
        s.stability = [f](const std::string& host, int, const Network::StabilityProgress& progress,
                          std::stop_token cancel) {
            Busy busy(*f);
            std::vector<std::optional<double>> samples;
            for (int i = 0; i < 3; ++i) {
                samples.push_back(20.0 + i);
                progress(i, 120, samples.back());
            }
            f->Hold(cancel);
            return Network::JudgeStability(host, samples);
        };
        // This service gets no stop token, so leaving the page cannot end the hold. A test that
        // starts it has to open the gate to see its result, and TearDown opens it in any case.
        s.bufferbloat = [f](const std::string& host, int, const Network::StageProgress& stage) {
            Busy busy(*f);
            f->Call("bloat:" + host);
            stage("Midiendo el ping en reposo", 0.1);
            f->Hold();
            return BufferbloatResult{11, 30.6, 70.2, 250, 19.6, "B", "Tu ping sube algo con la red cargada.", {}};
        };
        s.currentDns = [f] {
            f->Call("currentDns");
            return Network::DnsServers{{"Ethernet", {"192.168.1.1"}}, {"Wi-Fi", {}}};
        };
        s.dnsBenchmark = [](int) { return std::vector<DnsResult>{}; };
        s.audit = [] { return std::vector<AuditItem>{}; };
        s.diagnose = [] { return std::vector<AuditItem>{}; };
        s.countries = [] { return SomeCountries(6); };
        // Waits in the pool and not at the gate, and ignores its token. Tests about cancelling
        // replace this fake with one that heeds the token.
        s.pingCountry = [f](const CountryRow& row, int, std::stop_token) {
            Busy busy(*f);
            f->countries.Measure();
            return Answer(row.Country, row.City, 50);
        };
        s.valveRelays = [] { return SomeRelays(6); };
        s.pingValve = [f](const RelayEntry& relay, std::stop_token) {
            Busy busy(*f);
            f->relays.Measure();
            return Answer(std::string(GameNetwork::kRelayGroup), relay.Name, 40);
        };
        s.regions = [] { return SomeRegions(7); };
        s.measureRegion = [f](const CloudRegion& region, int, std::stop_token) {
            Busy busy(*f);
            f->regions.Measure();
            return RegionPing{region.Id, region.Label, 70.0, 65.0, 2.0, std::nullopt};
        };
        // The adapter fakes read the fixture's fields when they are called, so a test can change
        // the fields between two loads. They capture this, which is why TearDown waits for the
        // calls that are counted as busy.
        s.adapters = [this] { return adapters_; };
        s.properties = [this](const std::string&) { return properties_; };
        s.changedProperties = [this](const std::string&) { return originals_; };
        // An empty result means the value was accepted, and a text is the refusal shown to the
        // user. The call is logged but properties_ stays as it was, so a reload shows the old
        // value again.
        s.setProperty = [f, this](const std::string&, const AdapterProperty& p, const std::string& value) {
            f->Call("set:" + p.DisplayName + "=" + value);
            auto it = refusals_.find(p.DisplayName);
            return it == refusals_.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        s.restoreDefaults = [f](const std::string&) {
            f->Call("restore");
            return std::optional<std::string>();
        };
        s.bloatHost = [] { return std::string("127.0.0.1"); };
        host_.toast = [this](const QString& message, const QString& kind) { toasts_.push_back({message, kind}); };
        host_.runAction = [this](const QString& action) { actions_.push_back(action); };
        // The reason is noted even when the gate refuses. The action runs at once with rights and
        // is dropped without them.
        host_.requireAdmin = [this](const QString& reason, std::function<void()> action) {
            gates_.push_back(reason);
            if (admin_) action();
        };
        host_.confirm = [this](const QString& title, const QString& body, const QString& ok, bool danger,
                               const QString&, const QStringList& details) {
            confirmed_.push_back({title, body, ok, danger, details});
            return Answered(answer_);
        };
    }

    // The order matters. Hiding cancels the runs that heed a token, and opening the gates frees
    // the rest. Only when no counted fake is busy are the page and then its view destroyed,
    // because fakes use the fixture and may still report progress to the page.
    void TearDown() override {
        if (page_) page_->OnHide();
        fakes_->Open();
        EXPECT_TRUE(WaitUntil([&] { return fakes_->busy == 0; }));
        page_.reset();
        // The view is deleted by the test after its page is gone. view_ is a QPointer, so it reads
        // null if the widget has already been destroyed, and deleting null does nothing.
        delete view_.data();
        Culture::SetCurrentForTests(std::nullopt);
        ThemeTest::TearDown();
    }

    // Builds the page on first use, so a test can replace services beforehand. After page_ is
    // reset and the view deleted, the next call builds a new page whose Finished counters start
    // again.
    NetworkPage& Page() {
        if (!page_) {
            page_ = std::make_unique<NetworkPage>(host_);
            view_ = page_->View();
            view_->resize(1000, 900);
            view_->show();
        }
        return *page_;
    }
    QWidget* View() {
        Page();
        return view_;
    }
    // A failed ASSERT ends this helper and not the test that called it, so the test goes on and
    // fails later at its own wait.
    void Press(const QString& label) {
        Btn* b = ButtonIn(View(), label);
        ASSERT_NE(b, nullptr) << label.toStdString();
        testing::Click(b);
    }
    template <class T>
    T* Named(const char* name) {
        auto* w = View()->findChild<T*>(QString::fromLatin1(name));
        // Records the failure and still returns null, so callers that use the result directly rely
        // on the name being right.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString Text(const char* name) {
        TextBlock* t = Named<TextBlock>(name);
        return t ? t->text() : QString();
    }
    // Every text under `panel`, in widget order.
    QStringList Texts(const char* panel) {
        QStringList texts;
        if (QWidget* w = Named<QWidget>(panel))
            for (TextBlock* t : w->findChildren<TextBlock*>()) texts << t->text();
        return texts;
    }
    std::vector<std::pair<QString, QString>> Tiles(const char* grid) {
        std::vector<std::pair<QString, QString>> tiles;
        if (auto* g = Named<QWidget>(grid))
            for (QWidget* tile : g->findChildren<QWidget*>(QStringLiteral("reachTile")))
                tiles.emplace_back(tile->findChild<TextBlock*>(QStringLiteral("reachValue"))->text(),
                                   tile->findChild<TextBlock*>(QStringLiteral("reachDetail"))->text());
        return tiles;
    }
    QComboBox* Combo(const char* name) { return Named<QComboBox>(name); }
    void Load() {
        // Compares with the count before the press, so it can be called again after a restore or a
        // profile has reloaded the card.
        const int before = Page().Finished().adapter;
        Press(QStringLiteral("Cargar"));
        ASSERT_TRUE(WaitUntil([&] { return page_->Finished().adapter > before; }));
    }

    std::shared_ptr<Fakes> fakes_ = std::make_shared<Fakes>();
    NetworkHost host_;
    std::unique_ptr<NetworkPage> page_;
    // A view built by the page but deleted by the tests; a plain pointer would dangle after the
    // delete.
    QPointer<QWidget> view_;
    std::vector<std::pair<QString, QString>> toasts_;
    std::vector<QString> actions_, gates_;
    std::vector<Confirmed> confirmed_;
    // The gate and the question both say yes unless a test sets these to false.
    bool admin_ = true;
    bool answer_ = true;
    std::vector<AdapterInfo> adapters_;
    std::vector<AdapterProperty> properties_;
    // Pairs of a property's display name and its original value. An empty list means nothing to
    // restore, which leaves "Restaurar" disabled.
    std::vector<std::pair<std::string, std::string>> originals_;
    // Keyed by display name, with the refusal text as the value. A property that is not listed is
    // accepted.
    std::map<std::string, std::string> refusals_;
};

TEST_F(NetworkPageTest, TheNineBlocksAndTheCurrentDnsReadOnce) {
    QWidget* view = View();
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().currentDns == 1; }));
    EXPECT_EQ(Text("currentDns"),
              QStringLiteral("Tu DNS ahora: Ethernet: tu router (192.168.1.1) · Wi-Fi: automático"));
    EXPECT_EQ(Named<QComboBox>("targetCombo")->count(), static_cast<int>(Network::Targets.size()));
    EXPECT_EQ(U::ComboKey(Named<QComboBox>("targetCombo")), QStringLiteral("cloudflare"));
    for (const char* label : {"Medir 40 paquetes", "Probar 60 s", "Probar", "Medir", "Medir países", "Medir servidores",
                              "Diagnóstico de Internet", "Auditar", "Cargar"})
        EXPECT_NE(ButtonIn(view, QString::fromUtf8(label)), nullptr) << label;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Text(QStringLiteral("pingStat%1").arg(i).toLatin1().constData()), "—");
    // Showing it again reads nothing more.
    Page().OnShow();
    // A read that must not happen cannot be waited for, so a short pause gives a wrong one the
    // time to reach the log.
    QTest::qWait(20);
    EXPECT_EQ(fakes_->Count("currentDns"), 1);
    EXPECT_EQ(Page().Subtitle(),
              QStringLiteral("Mide tu ping, a qué países y servidores de juego llegas mejor, el DNS más rápido y si tu "
                             "router aguanta cuando la red está ocupada."));
}

TEST_F(NetworkPageTest, PingReadsTheLastEntryBeforeRecordingAndNotesTheEarlierRun) {
    Press(QStringLiteral("Medir 40 paquetes"));
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().ping == 1; }));
    EXPECT_EQ(Text("pingNote"),
              QStringLiteral("Primera medición de este destino. Repite después de cambiar algo para comparar."));
    EXPECT_EQ(Text("pingStat2"), QStringLiteral("25 %"));
    // 40 echoes less the 10 lost ones.
    EXPECT_EQ(Named<LiveChart>("pingChart")->Count(), 30u);  // lost echoes draw nothing
    EXPECT_FALSE(Named<Progress>("pageProgress")->isVisible());

    Press(QStringLiteral("Medir 40 paquetes"));
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().ping == 2; }));
    EXPECT_EQ(Text("pingNote"), QStringLiteral("Medición anterior: 11,0 ms · jitter 1,0 ms · pérdida 25 %"));
    const std::lock_guard lock(fakes_->mutex);
    // The history is read before the new result is recorded. The other way round, the first run
    // would find itself as its "earlier" measurement and compare with its own figures.
    EXPECT_EQ(fakes_->calls, (std::vector<std::string>{"currentDns", "ping", "history:cloudflare", "record:cloudflare",
                                                       "ping", "history:cloudflare", "record:cloudflare"}));
}

TEST_F(NetworkPageTest, ASecondPingPressDuringARunStartsASecondRun) {
    auto f = fakes_;
    host_.services.ping = [f](const std::string& host, int count, int, const Network::PingProgress& progress) {
        Busy busy(*f);
        f->Call("ping");
        progress(0, 12.0);
        // Holds the first run open, so that the second press falls while it is still going.
        f->Hold();
        return LatencyResult(host, count, {12.0});
    };
    Press(QStringLiteral("Medir 40 paquetes"));
    ASSERT_TRUE(WaitUntil([&] { return fakes_->Count("ping") == 1; }));
    Press(QStringLiteral("Medir 40 paquetes"));
    // The gate is still closed here, so a second call proves that the second run did not wait for
    // the first.
    ASSERT_TRUE(WaitUntil([&] { return fakes_->Count("ping") == 2; }));
    fakes_->Open();
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().ping == 2; }));
    EXPECT_EQ(fakes_->Count("record:cloudflare"), 2);
}

TEST_F(NetworkPageTest, AStabilityRunCancelledFromItsStripEndsWithARowAndTheButtonBack) {
    Press(QStringLiteral("Probar 60 s"));
    Btn* run = ButtonIn(View(), QStringLiteral("Probar 60 s"));
    auto* strip = Named<Progress>("stabilityStrip");
    // Three points mean the fake has sent its samples and is about to hold or holding, so the
    // cancel below meets a run that is still going.
    ASSERT_TRUE(WaitUntil([&] { return Named<LiveChart>("stabilityChart")->Count() == 3; }));
    EXPECT_FALSE(run->isEnabled());
    EXPECT_TRUE(strip->isVisible());
    EXPECT_TRUE(strip->Label->text().startsWith(QStringLiteral("Midiendo 1.1.1.1: 3 de 120 paquetes")));
    // The cancel reaches the fake through its stop token, which ends the hold. The three samples
    // taken so far are still judged and shown.
    testing::Click(strip->CancelButton);
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().stability == 1; }));
    EXPECT_TRUE(run->isEnabled());
    EXPECT_FALSE(strip->isVisible());
    // The expected text is worked out by the same function from the same samples, so a change of
    // wording there does not break this test. The mean of 20, 21 and 22 is the 21 ms checked
    // below.
    const StabilityResult judged = Network::JudgeStability("1.1.1.1", {20.0, 21.0, 22.0});
    const QStringList texts = Texts("stabilityResults");
    EXPECT_TRUE(texts.contains(Q(judged.Summary))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(StabilityDetail(judged)));
    EXPECT_TRUE(StabilityDetail(judged).startsWith(QStringLiteral("3 de 3 respuestas · media 21 ms")));
}

TEST_F(NetworkPageTest, AStabilityErrorToastsAndGivesTheButtonBack) {
    host_.services.stability = [](const std::string&, int, const Network::StabilityProgress&,
                                  std::stop_token) -> StabilityResult {
        // Thrown by the service during the run. The page has to turn it into one toast with the
        // exception's text and still count the run as finished.
        throw std::runtime_error("Destino no válido");
    };
    Press(QStringLiteral("Probar 60 s"));
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().stability == 1; }));
    EXPECT_TRUE(ButtonIn(View(), QStringLiteral("Probar 60 s"))->isEnabled());
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0], std::make_pair(QStringLiteral("Destino no válido"), QStringLiteral("bad")));
}

TEST_F(NetworkPageTest, ASecondBufferbloatPressStartsNothingAndTheButtonComesBack) {
    Press(QStringLiteral("Probar"));
    ASSERT_TRUE(WaitUntil([&] { return Texts("bloatPanel") == QStringList{"Midiendo el ping en reposo…"}; }));
    Btn* run = ButtonIn(View(), QStringLiteral("Probar"));
    EXPECT_FALSE(run->isEnabled());
    testing::Click(run);
    // The click above lands on a disabled button, so it proves little about the page itself.
    // Calling the method directly goes past the button and checks that the page refuses a second
    // run.
    page_->Bufferbloat();
    fakes_->Open();
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().bloat == 1; }));
    EXPECT_TRUE(run->isEnabled());
    EXPECT_EQ(fakes_->Count("bloat:127.0.0.1"), 1);
    EXPECT_EQ(Named<TextBlock>("bloatGrade")->Color(), Th::Warn);
    EXPECT_TRUE(Texts("bloatPanel").contains(QStringLiteral("Con subida    70,2 ms  (20 Mbps)")));
    // A failed run gives the button back too.
    host_.services.bufferbloat = [](const std::string&, int, const Network::StageProgress&) -> BufferbloatResult {
        return BufferbloatResult{0, 0, 0, 0, 0, "—", "", std::string(Network::kNoIdleAnswer)};
    };
    // A new page starts with its counters at zero, so the wait for 1 below can only mean the new
    // run.
    page_.reset();
    delete view_.data();
    Press(QStringLiteral("Probar"));
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().bloat == 1; }));
    EXPECT_TRUE(Texts("bloatPanel").contains(QStringLiteral("No se pudo medir")));
    EXPECT_TRUE(ButtonIn(View(), QStringLiteral("Probar"))->isEnabled());
}

TEST_F(NetworkPageTest, DnsLinesTheBestInAccentAndTheirActions) {
    Th::Accent = QColor(0x22, 0xD3, 0xEE);  // the default accent is the text colour
    const std::vector<DnsResult> reliable{DnsResult("cloudflare", "1.1.1.1", std::vector<double>(18, 9.0), 0),
                                          DnsResult("auto", "192.168.1.1", std::vector<double>(18, 12.0), 0),
                                          DnsResult("google", "8.8.8.8", {}, 18)};
    // Shared with the fake, so the second measurement returns other figures without replacing the
    // service.
    auto results = std::make_shared<std::vector<DnsResult>>(reliable);
    host_.services.dnsBenchmark = [results](int rounds) {
        EXPECT_EQ(rounds, 3);
        return *results;
    };
    auto lines = [&] {
        std::vector<std::pair<QColor, Btn*>> out;
        for (TextBlock* label : Named<QWidget>("dnsPanel")->findChildren<TextBlock*>(QStringLiteral("dnsLabel"))) {
            // The line is two parents above its label. If the rows are nested differently, this
            // has to follow, or the button will not be found.
            QWidget* line = label->parentWidget()->parentWidget();
            out.emplace_back(label->Color(), ButtonIn(line, QStringLiteral("Usar")));
        }
        return out;
    };
    Press(QStringLiteral("Medir"));
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().dns == 1; }));
    auto shown = lines();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].first, Th::Accent);
    ASSERT_NE(shown[0].second, nullptr);
    // The fastest reliable server gets the accent and the primary button. The silent one keeps a
    // ghost "Usar", so a server that did not answer can still be chosen.
    EXPECT_EQ(shown[0].second->Kind(), BtnKind::Primary);
    EXPECT_EQ(shown[1].second, nullptr);  // the PC's own resolver has no button
    EXPECT_EQ(shown[2].second->Kind(), BtnKind::Ghost);
    EXPECT_TRUE(Texts("dnsPanel").contains(QStringLiteral("Tu DNS actual (192.168.1.1)")));
    testing::Click(shown[0].second);
    testing::Click(ButtonIn(View(), QStringLiteral("Volver al DNS automático")));
    EXPECT_EQ(actions_, (std::vector<QString>{"dns:cloudflare", "dns:auto"}));

    // No median with 90 %: no accent and every "Usar" ghost.
    *results = {DnsResult("google", "8.8.8.8", std::vector<double>(16, 9.0), 2), DnsResult("quad9", "9.9.9.9", {}, 18)};
    Press(QStringLiteral("Medir"));
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().dns == 2; }));
    shown = lines();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& [colour, use] : shown) {
        EXPECT_NE(colour, Th::Accent);
        ASSERT_NE(use, nullptr);
        EXPECT_EQ(use->Kind(), BtnKind::Ghost);
    }
}

TEST_F(NetworkPageTest, AuditRowsAndADiagnosisErrorOffersTheReset) {
    // The first field is the group, joined to the name with a dot, and the last is a hint added
    // after an arrow. The second item has no hint, so its text stands without the arrow.
    host_.services.audit = [] {
        return std::vector<AuditItem>{{"TCP", "Autoajuste", "warn", "Está restringido.", "netsh int tcp"},
                                      {"DNS", "Servidor", "ok", "Rápido.", ""}};
    };
    host_.services.diagnose = [] {
        return std::vector<AuditItem>{{"", "Adaptador", "ok", "Conectado.", ""},
                                      {"", "Router", "error", "No responde.", ""}};
    };
    Press(QStringLiteral("Auditar"));
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().audit == 1; }));
    const QStringList audit = Texts("auditPanel");
    EXPECT_TRUE(audit.contains(QStringLiteral("TCP · Autoajuste")));
    EXPECT_TRUE(audit.contains(QStringLiteral("Está restringido. → netsh int tcp")));
    EXPECT_TRUE(audit.contains(QStringLiteral("Rápido.")));
    // A warning does not bring the reset button. The diagnosis below contains an "error", and that
    // does.
    EXPECT_EQ(ButtonIn(Named<QWidget>("auditPanel"), QStringLiteral("Restablecer la red")), nullptr);
    Press(QStringLiteral("Diagnóstico de Internet"));
    // The audit and the diagnosis count on the same counter and fill the same panel, so the second
    // run is awaited as 2.
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().audit == 2; }));
    EXPECT_TRUE(Texts("auditPanel").contains(QStringLiteral("No responde.")));
    Press(QStringLiteral("Restablecer la red"));
    EXPECT_EQ(actions_, std::vector<QString>{"netreset"});
}

// ---- Reach

TEST_F(NetworkPageTest, ReachRunsMeasureFourFourAndThreeAtATime) {
    Press(QStringLiteral("Medir países"));
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().countries == 1; }));
    // The pool holds measurements until four are in flight, so the peak is exact and does not
    // depend on how fast the threads are.
    EXPECT_EQ(fakes_->countries.Peak(), 4);
    EXPECT_EQ(Tiles("countriesGrid"), (std::vector<std::pair<QString, QString>>(6, {"50 ms", "mejor 49 ms"})));
    // All six averages are equal, so the summary shows that ties keep the order of the list.
    EXPECT_TRUE(Text("countriesText").startsWith(QStringLiteral("Más cerca: País 0 (50 ms), País 1 (50 ms)")));

    // The relays (4 at a time), then the regions (3 at a time).
    Press(QStringLiteral("Medir servidores"));
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().games == 1; }));
    EXPECT_EQ(fakes_->relays.Peak(), 4);
    EXPECT_EQ(fakes_->regions.Peak(), 3);
    EXPECT_EQ(Tiles("relayGrid").size(), 6u);
    EXPECT_EQ(Tiles("regionGrid"), (std::vector<std::pair<QString, QString>>(7, {"70 ms", "mejor 65 ms"})));
    EXPECT_EQ(Text("gamesText"), QStringLiteral("En CS2/Dota 2 tu mejor servidor es Relé 0 (40 ms). En "
                                                "Fortnite/Apex/PUBG, la región Región 0 (70 ms). Elige esa región en "
                                                "el juego cuando te deje."));
}

// Country measurements that answer for the first row and wait for the
// cancel for the others; what is cancelled comes back silent.
void CountriesWaitForTheCancel(NetworkHost& host, const std::shared_ptr<Fakes>& f) {
    host.services.pingCountry = [f](const CountryRow& row, int, std::stop_token cancel) {
        Busy busy(*f);
        f->Call("country");
        // One row answers at once, so a cancelled run still has something to put in its summary.
        if (row.Country == "País 0") return Answer(row.Country, row.City, 35);
        f->Hold(cancel);
        // The token tells why the hold ended. A cancel gives a silent row, while an opened gate
        // gives 80 ms, so a tile's text shows which of the two happened.
        return cancel.stop_requested() ? Silent(row.Country, row.City) : Answer(row.Country, row.City, 80);
    };
}

void RelaysWaitForTheCancel(NetworkHost& host, const std::shared_ptr<Fakes>& f) {
    host.services.pingValve = [f](const RelayEntry& relay, std::stop_token cancel) {
        Busy busy(*f);
        f->Call("relay");
        // No relay answers early here, so the log stops at the four that fit at a time until the
        // hold ends.
        f->Hold(cancel);
        return cancel.stop_requested() ? Silent(std::string(GameNetwork::kRelayGroup), relay.Name)
                                       : Answer(std::string(GameNetwork::kRelayGroup), relay.Name, 30);
    };
}

TEST_F(NetworkPageTest, LeavingDuringACountryRunEndsItWithItsSummary) {
    CountriesWaitForTheCancel(host_, fakes_);
    Press(QStringLiteral("Medir países"));
    // Four run at a time. País 0 answers at once and frees its place, so one finished call and
    // four held ones make five, and the sixth has not begun.
    ASSERT_TRUE(WaitUntil([&] { return fakes_->Count("country") == 5; }));
    EXPECT_FALSE(ButtonIn(View(), QStringLiteral("Medir países"))->isEnabled());
    page_->OnHide();
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().countries == 1; }));
    EXPECT_EQ(Text("countriesText"), QStringLiteral("Más cerca: País 0 (35 ms). Los servidores de juego de esos países "
                                                    "te darán menos ping."));
    const auto tiles = Tiles("countriesGrid");
    ASSERT_EQ(tiles.size(), 6u);
    // The last country had not started when the page was left, yet its tile is filled like those
    // that were cut short.
    EXPECT_EQ(tiles[5], std::make_pair(QStringLiteral("sin respuesta"), QStringLiteral("Sin respuesta")));
    auto* value = Named<QWidget>("countriesGrid")->findChildren<TextBlock*>(QStringLiteral("reachValue")).at(5);
    EXPECT_EQ(value->Color(), Th::Muted);
    EXPECT_TRUE(ButtonIn(View(), QStringLiteral("Medir países"))->isEnabled());
}

TEST_F(NetworkPageTest, ACountryRunCancelsAGameServerRunButNotTheOtherWayRound) {
    RelaysWaitForTheCancel(host_, fakes_);
    Press(QStringLiteral("Medir servidores"));
    ASSERT_TRUE(WaitUntil([&] { return fakes_->Count("relay") == 4; }));
    Press(QStringLiteral("Medir países"));
    // The gate is never opened in this half, so the held relays can only have ended through the
    // cancel made by the country run.
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().games == 1 && page_->Finished().countries == 1; }));
    EXPECT_EQ(Tiles("relayGrid")[0].first, QStringLiteral("sin respuesta"));

    // A game-server run leaves a running country run alone.
    page_.reset();
    delete view_.data();
    CountriesWaitForTheCancel(host_, fakes_);
    host_.services.pingValve = [](const RelayEntry& relay, std::stop_token) {
        return Answer(std::string(GameNetwork::kRelayGroup), relay.Name, 30);
    };
    // Counted from here because the log outlives the first page; the wait below then looks at the
    // new run alone.
    const int before = fakes_->Count("country");
    Press(QStringLiteral("Medir países"));
    ASSERT_TRUE(WaitUntil([&] { return fakes_->Count("country") == before + 5; }));
    Press(QStringLiteral("Medir servidores"));
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().games == 1; }));
    // The game-server run has come to its end while the country run is still held, so neither
    // waited for nor stopped the other.
    EXPECT_EQ(page_->Finished().countries, 0);
    fakes_->Open();
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().countries == 1; }));
    // 80 ms is the answer given after the gate opens without a cancel, so the country run was left
    // untouched.
    EXPECT_EQ(Tiles("countriesGrid")[5].first, QStringLiteral("80 ms"));
}

TEST_F(NetworkPageTest, LeavingWithBothReachRunsGoingCancelsBoth) {
    CountriesWaitForTheCancel(host_, fakes_);
    RelaysWaitForTheCancel(host_, fakes_);
    // The countries go first, because starting them second would cancel the game-server run and
    // leave just one run to cancel.
    Press(QStringLiteral("Medir países"));
    ASSERT_TRUE(WaitUntil([&] { return fakes_->Count("country") == 5; }));
    Press(QStringLiteral("Medir servidores"));
    ASSERT_TRUE(WaitUntil([&] { return fakes_->Count("relay") == 4; }));
    // One call has to stop both runs: the gate stays closed, so a run that was missed would not
    // finish.
    page_->OnHide();
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().games == 1 && page_->Finished().countries == 1; }));
    EXPECT_EQ(Tiles("countriesGrid")[5].first, QStringLiteral("sin respuesta"));
    EXPECT_EQ(Tiles("relayGrid")[5].first, QStringLiteral("sin respuesta"));
}

TEST_F(NetworkPageTest, AnEmptyRelayListStillMeasuresTheRegions) {
    // An empty list is not an exception. The column says that the list could not be had, the
    // regions are still measured, and the summary leaves out the CS2 sentence.
    host_.services.valveRelays = [] { return std::vector<RelayEntry>{}; };
    Press(QStringLiteral("Medir servidores"));
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().games == 1; }));
    EXPECT_TRUE(
        Texts("gamesColumn").contains(QStringLiteral("No se pudo obtener la lista de servidores de Valve ahora.")));
    EXPECT_EQ(Tiles("regionGrid").size(), 7u);
    EXPECT_EQ(Text("gamesText"), QStringLiteral("En Fortnite/Apex/PUBG, la región Región 0 (70 ms). Elige esa región "
                                                "en el juego cuando te deje."));
}

TEST_F(NetworkPageTest, ReachErrorsEndInTheParagraphs) {
    host_.services.valveRelays = []() -> std::vector<RelayEntry> { throw std::runtime_error("sin conexión"); };
    // Here a single measurement throws and not the list, so the whole country run ends with the
    // error in its paragraph.
    host_.services.pingCountry = [](const CountryRow&, int, std::stop_token) -> PingRow {
        throw std::runtime_error("fallo");
    };
    Press(QStringLiteral("Medir servidores"));
    Press(QStringLiteral("Medir países"));
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().games == 1 && page_->Finished().countries == 1; }));
    // The column holds this one text, so a list that throws also leaves no tiles and no regions
    // behind, unlike an empty list.
    EXPECT_EQ(Texts("gamesColumn"), QStringList{"No se pudo obtener la lista de servidores: sin conexión"});
    EXPECT_EQ(Text("countriesText"), QStringLiteral("No se pudo completar: fallo"));
    EXPECT_TRUE(ButtonIn(View(), QStringLiteral("Medir servidores"))->isEnabled());
    EXPECT_TRUE(ButtonIn(View(), QStringLiteral("Medir países"))->isEnabled());
}

// ---- Adapter

class NetworkAdapterTest : public NetworkPageTest {
protected:
    void SetUp() override {
        NetworkPageTest::SetUp();
        // The disconnected adapter comes first, so picking the first row is not enough. The status
        // is written "UP" here and "Up" in the pictures, and both must count as connected.
        adapters_ = {AdapterInfo{"Wi-Fi", "Intel AX201", "Disconnected", "0 bps", true},
                     AdapterInfo{"Ethernet", "Realtek PCIe GbE", "UP", "1 Gbps", false}};
        properties_ = {
            AdapterProperty{"Interrupt Moderation", "*InterruptModeration", "Enabled", {"Disabled", "Enabled"}},
            AdapterProperty{"Speed & Duplex", "*SpeedDuplex", "Auto", {"Auto"}},
            AdapterProperty{"Flow Control", "*FlowControl", "Rx & Tx Enabled", {"Disabled", "Rx & Tx Enabled"}},
            AdapterProperty{"Green Ethernet", "GreenEthernet", "Enabled", {"Disabled", "Enabled"}}};
    }
    // Keeps just the calls that would change the adapter, in order. rfind with position 0 tests
    // whether an entry begins with "set:".
    std::vector<std::string> Sets() {
        const std::lock_guard lock(fakes_->mutex);
        std::vector<std::string> out;
        for (const std::string& c : fakes_->calls)
            if (c.rfind("set:", 0) == 0 || c == "restore") out.push_back(c);
        return out;
    }
    void Pick(const char* combo, const char* value) {
        QComboBox* c = Combo(combo);
        ASSERT_NE(c, nullptr);
        // Changing the index is what the page takes as a pick. The value has to be one of the
        // combo's entries, since findText gives -1 for an unknown one and that would clear the
        // selection.
        c->setCurrentIndex(c->findText(QString::fromUtf8(value)));
    }
    void WaitChanges(int n) {
        // The counter covers the page's whole life, so n is the total so far and not the number
        // since the last wait.
        ASSERT_TRUE(WaitUntil([&] { return page_->Finished().changes == n; }));
    }
};

TEST_F(NetworkAdapterTest, TheFirstConnectedAdapterWithItsEditableSettings) {
    originals_ = {{"Flow Control", "Disabled"}};
    Load();
    const QStringList texts = Texts("adapterPanel");
    EXPECT_TRUE(texts.contains(QStringLiteral("Ethernet")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Realtek PCIe GbE · 1 Gbps")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Speed & Duplex")));  // one valid value: no row
    EXPECT_TRUE(texts.contains(QStringLiteral("Original: Disabled")));
    EXPECT_TRUE(
        texts.contains(QStringLiteral("Desactivarla baja la latencia pero sube el uso de CPU con mucho tráfico.")));
    // Four properties, less the one with a single valid value, leave three combos.
    EXPECT_EQ(Named<QWidget>("adapterPanel")->findChildren<QComboBox*>().size(), 3);
    EXPECT_EQ(Combo("Flow Control")->currentText(), QStringLiteral("Rx & Tx Enabled"));
    EXPECT_TRUE(ButtonIn(View(), QStringLiteral("Restaurar"))->isEnabled());
    testing::Click(ButtonIn(View(), QStringLiteral("Restaurar")));
    WaitChanges(1);
    EXPECT_EQ(toasts_.back(), std::make_pair(QStringLiteral("Valores originales restaurados."), QStringLiteral("ok")));
    EXPECT_EQ(gates_, std::vector<QString>{"Restaurar el adaptador"});
    // The first load counted 1, and the page loads the card again by itself after a restore.
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().adapter == 2; }));  // loaded again

    originals_.clear();
    Load();
    EXPECT_FALSE(ButtonIn(View(), QStringLiteral("Restaurar"))->isEnabled());
    // The other adapter is disconnected as well, so none is left and the card shows its message in
    // place of any rows.
    adapters_[1].Status = "Disabled";
    Load();
    EXPECT_EQ(Texts("adapterPanel"), QStringList{"No hay adaptadores físicos conectados."});
    EXPECT_TRUE(Sets() == std::vector<std::string>{"restore"});
}

TEST_F(NetworkAdapterTest, APickIsComparedWithTheValueInEffect) {
    Load();
    Pick("Interrupt Moderation", "Disabled");
    WaitChanges(1);
    EXPECT_EQ(toasts_.back(), std::make_pair(QStringLiteral("Interrupt Moderation: Disabled"), QStringLiteral("ok")));
    // The loaded value picked back after another was applied is applied.
    Pick("Interrupt Moderation", "Enabled");
    WaitChanges(2);
    EXPECT_EQ(Sets(),
              (std::vector<std::string>{"set:Interrupt Moderation=Disabled", "set:Interrupt Moderation=Enabled"}));
    EXPECT_EQ(gates_, (std::vector<QString>{"Cambiar el adaptador", "Cambiar el adaptador"}));

    // Refused by the gate: the combo keeps the pick, and picking the value
    // in effect then does nothing.
    admin_ = false;
    // The gate notes a third reason but drops the action, so "Enabled" stays in effect while the
    // combo shows "Disabled".
    Pick("Green Ethernet", "Disabled");
    EXPECT_EQ(Combo("Green Ethernet")->currentText(), QStringLiteral("Disabled"));
    admin_ = true;
    Pick("Green Ethernet", "Enabled");
    QTest::qWait(20);
    // Three reasons and two writes: the last pick equals the value in effect, so it asks for no
    // rights and sets nothing.
    EXPECT_EQ(gates_.size(), 3u);
    EXPECT_EQ(Sets().size(), 2u);
}

TEST_F(NetworkAdapterTest, AFailedChangePutsTheComboBackAndAppliesNothingMore) {
    refusals_["Flow Control"] = "Valor no admitido por el adaptador.";
    Load();
    Pick("Flow Control", "Disabled");
    WaitChanges(1);
    EXPECT_EQ(toasts_.back(),
              std::make_pair(QStringLiteral("Valor no admitido por el adaptador."), QStringLiteral("bad")));
    EXPECT_EQ(Combo("Flow Control")->currentText(), QStringLiteral("Rx & Tx Enabled"));
    QTest::qWait(20);
    // Putting the combo back also changes its index. If the page took that for a new pick there
    // would be a second write, and the pause above leaves time for it to appear.
    EXPECT_EQ(Sets(), std::vector<std::string>{"set:Flow Control=Disabled"});
    EXPECT_EQ(page_->Finished().changes, 1);
}

TEST_F(NetworkAdapterTest, AProfileInPlaceAsksNothing) {
    // Gives each property that the profile names the value the profile wants, which leaves nothing
    // to change.
    for (AdapterProperty& p : properties_)
        for (const auto& [name, value] : Network::OptimalProfile)
            if (p.DisplayName == name) p.Value = std::string(value);
    Load();
    Press(QStringLiteral("Perfil óptimo"));
    EXPECT_EQ(toasts_.back(),
              std::make_pair(QStringLiteral("El adaptador ya tiene estos valores."), QStringLiteral("info")));
    EXPECT_TRUE(confirmed_.empty());
    EXPECT_TRUE(gates_.empty());
}

TEST_F(NetworkAdapterTest, AProfileAsksThenTriesEveryChangeAndReloads) {
    refusals_["Interrupt Moderation"] = "No se pudo cambiar.";
    refusals_["Flow Control"] = "No se pudo cambiar.";
    Load();
    answer_ = false;
    Press(QStringLiteral("Baja latencia"));
    ASSERT_TRUE(WaitUntil([&] { return confirmed_.size() == 1; }));
    QTest::qWait(20);
    // The question comes before the gate: a "no" ends the matter without asking for administrator
    // rights.
    EXPECT_TRUE(gates_.empty());
    EXPECT_TRUE(Sets().empty());

    answer_ = true;
    Press(QStringLiteral("Baja latencia"));
    // A profile counts as one change, however many properties it sets.
    WaitChanges(1);
    ASSERT_EQ(confirmed_.size(), 2u);
    const Confirmed& c = confirmed_.back();
    EXPECT_EQ(c.title, QStringLiteral("Cambiar el adaptador"));
    EXPECT_EQ(c.body, QStringLiteral("La conexión se cortará unos segundos mientras el adaptador se reinicia."));
    EXPECT_EQ(c.ok, QStringLiteral("Aplicar"));
    EXPECT_FALSE(c.danger);
    EXPECT_EQ(c.details,
              (QStringList{"Interrupt Moderation: Enabled → Disabled", "Flow Control: Rx & Tx Enabled → Disabled",
                           "Green Ethernet: Enabled → Disabled"}));
    EXPECT_EQ(gates_, std::vector<QString>{"Cambiar el adaptador"});
    // The first two are refused and the third is still tried, so a refusal does not end the
    // profile.
    EXPECT_EQ(Sets(), (std::vector<std::string>{"set:Interrupt Moderation=Disabled", "set:Flow Control=Disabled",
                                                "set:Green Ethernet=Disabled"}));
    // The same refusal came twice and is shown once. The level is "warn" and not the "bad" of a
    // single failed pick, since one of the three was accepted.
    EXPECT_EQ(toasts_.back(), std::make_pair(QStringLiteral("No se pudo cambiar."), QStringLiteral("warn")));
    ASSERT_TRUE(WaitUntil([&] { return page_->Finished().adapter == 2; }));

    // The optimal profile leaves interrupt moderation and flow control alone.
    refusals_.clear();
    Press(QStringLiteral("Perfil óptimo"));
    WaitChanges(2);
    // The fake kept the old values, so Green Ethernet still reads "Enabled" and is offered again.
    EXPECT_EQ(confirmed_.back().details, QStringList{"Green Ethernet: Enabled → Disabled"});
    EXPECT_EQ(toasts_.back(), std::make_pair(QStringLiteral("1 propiedades cambiadas."), QStringLiteral("ok")));
}

// ---- Pictures for the look review (build folder, ui-gallery/pages).

TEST_F(NetworkPageTest, Pictures) {
    ASSERT_TRUE(WaitUntil([&] { return Page().Finished().currentDns == 1; }));
    EXPECT_TRUE(testing::SavePagePicture(page_->View(), QStringLiteral("network-idle")));

    // Runs going.
    auto f = fakes_;
    host_.services.ping = [f](const std::string& host, int count, int, const Network::PingProgress& progress) {
        Busy busy(*f);
        // Twelve points that run 14, 15.5, 17, 18.5, 20 and start over, so the chart has a shape.
        // The hold then keeps the run going while the picture is taken.
        for (int i = 0; i < 12; ++i) progress(i, 14 + (i % 5) * 1.5);
        f->Hold();
        return LatencyResult(host, count, {14.0});
    };
    CountriesWaitForTheCancel(host_, fakes_);
    RelaysWaitForTheCancel(host_, fakes_);
    page_.reset();
    delete view_.data();
    ASSERT_TRUE(WaitUntil([&] { return Page().Finished().currentDns == 1; }));
    Press(QStringLiteral("Medir 40 paquetes"));
    Press(QStringLiteral("Probar 60 s"));
    Press(QStringLiteral("Probar"));
    // Countries before game servers: in the other order the country run would cancel the
    // game-server run, and the picture would not show both.
    Press(QStringLiteral("Medir países"));
    Press(QStringLiteral("Medir servidores"));
    ASSERT_TRUE(WaitUntil([&] { return Named<LiveChart>("pingChart")->Count() == 12 && fakes_->Count("relay") >= 4; }));
    EXPECT_TRUE(testing::SavePagePicture(page_->View(), QStringLiteral("network-running")));
    page_->OnHide();
    fakes_->Open();
    // Waits until nothing is busy before the gate is closed again, or a fake from these runs could
    // be held anew.
    ASSERT_TRUE(WaitUntil([&] { return fakes_->busy == 0 && page_->Finished().games == 1; }));

    // Failed runs.
    {
        std::lock_guard lock(fakes_->mutex);
        // Only the general gate closes. The pools stay open, so region measurements in the later
        // pictures are not held.
        fakes_->open = false;
    }
    host_.services.ping = [](const std::string& host, int count, int, const Network::PingProgress& progress) {
        for (int i = 0; i < count; ++i) progress(i, std::nullopt);
        return LatencyResult(host, count, {});
    };
    host_.services.bufferbloat = [](const std::string&, int, const Network::StageProgress&) {
        return BufferbloatResult{0, 0, 0, 0, 0, "—", "", std::string(Network::kNoIdleAnswer)};
    };
    host_.services.currentDns = [] { return Network::DnsServers{}; };
    host_.services.pingCountry = [](const CountryRow& row, int, std::stop_token) {
        return Silent(row.Country, row.City);
    };
    host_.services.valveRelays = []() -> std::vector<RelayEntry> {
        throw std::runtime_error("la respuesta no es un documento válido");
    };
    host_.services.stability = [](const std::string& host, int, const Network::StabilityProgress&, std::stop_token) {
        // Ten lost samples, judged by the real function, give the verdict of a target that does
        // not answer.
        return Network::JudgeStability(host, std::vector<std::optional<double>>(10, std::nullopt));
    };
    host_.services.dnsBenchmark = [](int) {
        return std::vector<DnsResult>{DnsResult("auto", "192.168.1.1", {}, 18),
                                      DnsResult("cloudflare", "1.1.1.1", {}, 18)};
    };
    page_.reset();
    delete view_.data();
    ASSERT_TRUE(WaitUntil([&] { return Page().Finished().currentDns == 1; }));
    for (const char* label :
         {"Medir 40 paquetes", "Probar 60 s", "Probar", "Medir", "Medir países", "Medir servidores"})
        Press(QString::fromUtf8(label));
    ASSERT_TRUE(WaitUntil([&] {
        const auto& e = page_->Finished();
        return e.ping == 1 && e.stability == 1 && e.bloat == 1 && e.dns == 1 && e.countries == 1 && e.games == 1;
    }));
    EXPECT_TRUE(testing::SavePagePicture(page_->View(), QStringLiteral("network-failed")));

    // Full.
    host_ = NetworkHost{};
    SetUp();
    // The default stability and bufferbloat fakes hold at the gate, so it has to be open before
    // they run or this page would never fill.
    fakes_->Open();
    host_.services.dnsBenchmark = [](int) {
        return std::vector<DnsResult>{DnsResult("cloudflare", "1.1.1.1", std::vector<double>(18, 8.4), 0),
                                      DnsResult("auto", "192.168.1.1", std::vector<double>(18, 11.2), 0),
                                      DnsResult("google", "8.8.8.8", std::vector<double>(17, 14.9), 1),
                                      DnsResult("quad9", "9.9.9.9", std::vector<double>(15, 21.0), 3)};
    };
    host_.services.audit = [] {
        return std::vector<AuditItem>{
            {"Conexión", "Cable", "ok", "Estás conectado por cable.", ""},
            {"TCP", "Autoajuste de la ventana", "warn", "Está en «restricted».", "Optimización → Red"},
            {"Adaptador", "Moderación de interrupciones", "info", "Activada.", ""}};
    };
    host_.services.pingCountry = [](const CountryRow& row, int, std::stop_token) {
        // The last digit of the name spreads the pings: País 0 gets 30 ms, País 1 gets 55 and País
        // 5 gets 155. The tiles then show the good, warning and bad levels, two of each.
        return Answer(row.Country, row.City, 30 + 25.0 * (row.Country.back() - '0'));
    };
    adapters_ = {AdapterInfo{"Ethernet", "Realtek PCIe GbE Family Controller", "Up", "1 Gbps", false}};
    properties_ = {AdapterProperty{"Interrupt Moderation", "*InterruptModeration", "Enabled", {"Disabled", "Enabled"}},
                   AdapterProperty{"Flow Control", "*FlowControl", "Rx & Tx Enabled", {"Disabled", "Rx & Tx Enabled"}},
                   AdapterProperty{"Energy-Efficient Ethernet", "*EEE", "Enabled", {"Disabled", "Enabled"}}};
    originals_ = {{"Flow Control", "Disabled"}};
    page_.reset();
    delete view_.data();
    ASSERT_TRUE(WaitUntil([&] { return Page().Finished().currentDns == 1; }));
    // The diagnosis is left out on purpose of this list's counts: it shares a counter with the
    // audit, and the wait below expects exactly 1.
    for (const char* label : {"Medir 40 paquetes", "Probar 60 s", "Probar", "Medir", "Medir países", "Medir servidores",
                              "Auditar", "Cargar"})
        Press(QString::fromUtf8(label));
    ASSERT_TRUE(WaitUntil([&] {
        const auto& e = page_->Finished();
        return e.ping == 1 && e.stability == 1 && e.bloat == 1 && e.dns == 1 && e.countries == 1 && e.games == 1 &&
               e.audit == 1 && e.adapter == 1;
    }));
    EXPECT_TRUE(testing::SavePagePicture(page_->View(), QStringLiteral("network-full")));
}

}  // namespace
}  // namespace kz::ui
