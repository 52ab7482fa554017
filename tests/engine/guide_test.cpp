// The assistant's hazard rules and verdicts on a small catalog whose only
// service is one no machine has (so the answers are the same on every leg).
#include "core/engine/guide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/recommendations.h"

namespace kz {
namespace {

namespace R = Recommendations;

// Sets only the identity and the texts; Tip, Manual and Apply keep their defaults for the caller
// to fill in. Title and Desc are derived from the id, so a test can foretell both the order of
// titles and a reason such as "Descripción de t_high".
Tweak Make(std::string id, std::string sec, std::string profile = "basic") {
    Tweak t;
    t.Id = std::move(id);
    t.Sec = std::move(sec);
    t.Profile = std::move(profile);
    t.Title = "Título " + t.Id;
    t.Desc = "Descripción de " + t.Id;
    return t;
}

// The list is built once and lives until the program ends. That matters because results hold
// pointers to its tweaks and the fixture's catalog_ holds a pointer to the list itself. Adding a
// tweak here changes the expected order and possibly the scores in the last two tests.
const std::vector<Tweak>& Fixture() {
    static const std::vector<Tweak> tweaks = [] {
        std::vector<Tweak> list;
        Tweak missing = Make("t_svc_missing", "servicios");
        // The only tweak here with an operation. Its service name is made up so that a lookup
        // finds nothing on a real machine either, which is what the kMissingReason rows rely on.
        missing.Apply =
            ToOperations(JsonValue::array({{{"k", "svc"}, {"name", "KzGuideNoSuchService"}, {"start", "disabled"}}}));
        list.push_back(missing);
        list.push_back(Make("svc_Spooler", "servicios"));
        Tweak manual = Make("t_manual", "sistema");
        manual.Manual = true;
        list.push_back(manual);
        // Manual and in the "riesgo" section at once, so it matches two hazards. The rule table
        // expects kSafety for it, not kOptional, which pins the section as the one that wins.
        Tweak risky = Make("t_riesgo", "riesgo");
        risky.Manual = true;
        list.push_back(risky);
        list.push_back(Make("perf_gamedvr", "rendimiento"));
        list.push_back(Make("perf_no_throttle", "rendimiento"));
        list.push_back(Make("cpu_core", "cpu"));
        // Its profile is "max", so on a desktop it passes the laptop rules and still ends up
        // "optional" under a goal based on the "optimal" preset.
        list.push_back(Make("cpu_no_usb_suspend", "input", "max"));
        list.push_back(Make("t_personal", "personalizacion"));
        list.push_back(Make("svc_XblAuthManager", "servicios"));
        list.push_back(Make("svc_SysMain", "servicios"));
        Tweak plain = Make("t_plain", "rendimiento");
        // The one tweak with a tip. It shows that a recommendation gives the tip as its reason
        // when there is one, and the description otherwise.
        plain.Tip = "Consejo de t_plain";
        list.push_back(plain);
        list.push_back(Make("sys_numlock", "sistema"));
        list.push_back(Make("sys_utc", "sistema"));
        list.push_back(Make("sys_no_notif", "sistema"));
        list.push_back(Make("t_high", "rendimiento", "high"));
        return list;
    }();
    return tweaks;
}

// Throws on an unknown id, so a typo in a table row ends the test with the id in the message
// instead of a wrong verdict. The reference stays valid because Fixture() is static.
const Tweak& T(std::string_view id) {
    for (const Tweak& t : Fixture())
        if (t.Id == id) return t;
    throw std::runtime_error("no fixture tweak " + std::string(id));
}

enum class Machine { None, Desktop, Laptop, Hdd, WeakLaptop };

// Returns a pointer to a static snapshot, or nullptr for Machine::None, which stands for a machine
// not analysed yet. The order of the statics matters: laptop and hdd copy desktop, and weakLaptop
// copies hdd, so it ends up with 8 GB, an HDD and IsLaptop set.
const Snapshot* SnapshotOf(Machine m) {
    static const Snapshot desktop = [] {
        Snapshot s;
        s.RamGb = 32;
        s.SystemDriveMedia = "SSD";
        return s;
    }();
    static const Snapshot laptop = [] {
        Snapshot s = desktop;
        s.IsLaptop = true;
        return s;
    }();
    static const Snapshot hdd = [] {
        Snapshot s = desktop;
        s.SystemDriveMedia = "HDD";
        s.RamGb = 8;
        return s;
    }();
    static const Snapshot weakLaptop = [] {
        Snapshot s = hdd;
        s.IsLaptop = true;
        return s;
    }();
    switch (m) {
        case Machine::Desktop:
            return &desktop;
        case Machine::Laptop:
            return &laptop;
        case Machine::Hdd:
            return &hdd;
        case Machine::WeakLaptop:
            return &weakLaptop;
        case Machine::None:
            break;
    }
    return nullptr;
}

// Turns the null that GoalOf gives for an unknown id into an exception, so the tests can use the
// goal without checking it.
const GuideGoal& Goal(std::string_view id) {
    const GuideGoal* goal = Guide::GoalOf(id);
    if (!goal) throw std::runtime_error("no goal " + std::string(id));
    return *goal;
}

// Puts the small catalog in place of the shipped one for one test. The member is built before
// SetUp and destroyed after TearDown, so both resets of the service cache run with the small
// catalog in place. Resetting afterwards as well keeps the answers found here from reaching tests
// of other suites in the same process.
class GuideTest : public ::testing::Test {
protected:
    void SetUp() override { R::detail::ResetServiceCacheForTests(); }
    void TearDown() override { R::detail::ResetServiceCacheForTests(); }

    Presets::ScopedCatalog catalog_{&Fixture()};
};

// The texts below are written out again rather than taken from the engine, so a changed wording
// fails here. The two hardware reasons, kHddReason and kMissingReason, are the exception: the
// tables take them from Recommendations.
const std::string kSafety = "Afecta a la seguridad o a funciones básicas de Windows.";
const std::string kOptional =
    "Depende del equipo y puede empeorar rendimiento, batería o compatibilidad. Solo manual y con medición.";
const std::string kStreaming = "Para grabar o emitir conviene mantener la captura y los avisos de Windows.";
const std::string kFeatures = "En un portátil quita funciones como el brillo o la rotación automáticos.";
const std::string kQuiet =
    "En un portátil sube el consumo y la temperatura; con este objetivo conviene dejarlo como Windows.";
const std::string kPlugged = "Es un portátil: úsalo enchufado; con batería gasta más y calienta más.";
const std::string kBatteryCpu = "Con el objetivo «Portátil y batería» no conviene forzar el procesador.";

TEST(GuideTables, GoalsLevelsAndLabels) {
    std::vector<std::string> ids, presets;
    for (const GuideGoal& g : Guide::Goals()) {
        ids.push_back(g.Id);
        presets.push_back(g.BasePreset);
    }
    // The order is checked too, not just the contents. The outer parentheses are needed: without
    // them the preprocessor would split the braced list at its commas into several macro
    // arguments.
    EXPECT_EQ(ids, (std::vector<std::string>{"gaming", "competitive", "streaming", "work", "battery"}));
    EXPECT_EQ(presets, (std::vector<std::string>{"optimal", "maximum", "optimal", "optimal", "optimal"}));
    // Competitive takes the game sections and adds one more at the end, hence the size plus one on
    // the next line.
    EXPECT_EQ(Goal("competitive").Sections.back(), "registro");
    EXPECT_EQ(Goal("competitive").Sections.size(), Guide::GameSections().size() + 1);
    EXPECT_EQ(Goal("streaming").Excluded, (Presets::IdSet{"perf_gamedvr", "perf_no_xbox", "sys_no_notif"}));
    EXPECT_EQ(Goal("battery").Sections, (std::vector<std::string>{"sistema", "privacidad", "seguridad"}));
    EXPECT_EQ(Goal("streaming").Title, "Streaming y grabación");
    EXPECT_EQ(Guide::StatusOrder(), (std::vector<std::string>{"revert", "recommended", "done", "skip", "optional"}));
    EXPECT_EQ(Guide::StatusLabel("skip"), "No recomendado aquí");
    // Lookups are case-sensitive. An unknown status gives an empty label and an unknown goal a
    // null pointer, and neither throws.
    EXPECT_EQ(Guide::StatusLabel("Skip"), "");
    EXPECT_EQ(Guide::GoalOf("Gaming"), nullptr);
}

TEST(GuideTables, SuggestedGoalIsBatteryOnlyForALaptop) {
    // Without a snapshot the machine counts as a desktop, so the suggestion must not depend on the
    // analysis having run.
    EXPECT_EQ(Guide::SuggestedGoal(nullptr), "gaming");
    EXPECT_EQ(Guide::SuggestedGoal(SnapshotOf(Machine::Desktop)), "gaming");
    EXPECT_EQ(Guide::SuggestedGoal(SnapshotOf(Machine::Laptop)), "battery");
}

// One row per rule, in the order they are tried: each tweak passes every
// earlier rule.
TEST_F(GuideTest, HazardRulesInOrder) {
    // The number in "rule" is the step that should answer; it is only printed on failure. An empty
    // reason means that no rule matched. Rows come in pairs that differ in one thing:
    // cpu_no_usb_suspend on the laptop has the same reason under gaming and battery, but it is
    // hard only under battery.
    struct Row {
        const char* rule;
        const char* tweak;
        const char* goal;
        Machine machine;
        std::string reason;
        bool hard;
    } rows[] = {
        {"1 slow disk", "svc_SysMain", "gaming", Machine::Hdd, std::string(R::kHddReason), true},
        {"1 weak machine, service missing", "t_svc_missing", "work", Machine::Hdd, std::string(R::kMissingReason),
         true},
        {"1 not consulted on a strong desktop", "t_svc_missing", "gaming", Machine::Desktop, "", false},
        {"1 laptop cpu goes on to 4.2", "cpu_core", "gaming", Machine::WeakLaptop, kPlugged, false},
        {"2 basic function", "svc_Spooler", "gaming", Machine::Desktop, kSafety, true},
        {"2 risky section", "t_riesgo", "work", Machine::None, kSafety, true},
        {"2 manual", "t_manual", "gaming", Machine::Desktop, kOptional, false},
        {"2 before the laptop rules", "t_manual", "battery", Machine::Laptop, kOptional, false},
        {"3 streaming keeps the capture", "perf_gamedvr", "streaming", Machine::Desktop, kStreaming, false},
        {"3 only for streaming", "perf_gamedvr", "gaming", Machine::Desktop, "", false},
        {"4.1 laptop features, gaming", "cpu_no_usb_suspend", "gaming", Machine::Laptop, kFeatures, false},
        {"4.1 laptop features, battery", "cpu_no_usb_suspend", "battery", Machine::Laptop, kFeatures, true},
        {"4.1 laptop features, work", "cpu_no_usb_suspend", "work", Machine::Laptop, kFeatures, true},
        {"4.2 laptop cpu, work", "cpu_core", "work", Machine::Laptop, kQuiet, false},
        {"4.2 laptop cpu, gaming", "cpu_core", "gaming", Machine::Laptop, kPlugged, false},
        {"4.2 throttling, battery", "perf_no_throttle", "battery", Machine::Laptop, kQuiet, false},
        {"5 battery on a desktop", "cpu_core", "battery", Machine::Desktop, kBatteryCpu, false},
        {"5 battery without a snapshot", "cpu_core", "battery", Machine::None, kBatteryCpu, false},
        {"6 nothing", "t_plain", "gaming", Machine::Desktop, "", false},
        {"6 no snapshot, no hardware rule", "svc_SysMain", "gaming", Machine::None, "", false},
    };
    for (const Row& row : rows) {
        // Hazard is called directly, so what is applied, the profile and the goal's sections play
        // no part yet. They come in with Analyze, in the verdict table further down.
        const Guide::HazardResult got = Guide::Hazard(T(row.tweak), Goal(row.goal), SnapshotOf(row.machine));
        EXPECT_EQ(got.Reason, row.reason) << row.rule;
        EXPECT_EQ(got.Hard, row.hard) << row.rule;
    }
}

// Status and reason are compared together, so a right status given for the wrong cause still
// fails. The defaulted operator== is what lets EXPECT_EQ compare two optional verdicts.
struct Verdict {
    std::string status;
    std::string reason;
    bool operator==(const Verdict&) const = default;
};
// GoogleTest uses this to print a failed comparison as readable text; without it the message would
// show raw bytes.
std::ostream& operator<<(std::ostream& out, const Verdict& v) {
    return out << v.status << " / " << v.reason;
}

// An empty result means that the goal doesn't list the tweak at all, which is a different answer
// from listing it as "skip" or "optional".
std::optional<Verdict> VerdictOf(const GuideResult& result, std::string_view id) {
    for (const GuideItem& item : result.Items)
        if (item.Tweak->Id == id) return Verdict{item.Status, item.Reason};
    return std::nullopt;
}

TEST_F(GuideTest, UnknownGoalIsGaming) {
    const Presets::IdSet applied{"svc_Spooler"};
    const GuideResult unknown = Guide::Analyze("no_such_goal", SnapshotOf(Machine::Desktop), applied);
    const GuideResult gaming = Guide::Analyze("gaming", SnapshotOf(Machine::Desktop), applied);
    EXPECT_EQ(unknown.Goal, Goal("gaming"));
    // The loop below indexes both lists with one counter, so a difference in size has to stop the
    // test here.
    ASSERT_EQ(unknown.Items.size(), gaming.Items.size());
    for (std::size_t i = 0; i < gaming.Items.size(); ++i) {
        // Comparing addresses is enough, because both results point into the same static Fixture()
        // list.
        EXPECT_EQ(unknown.Items[i].Tweak, gaming.Items[i].Tweak);
        EXPECT_EQ(unknown.Items[i].Status, gaming.Items[i].Status);
    }
    EXPECT_EQ(unknown.ScoreAfter, gaming.ScoreAfter);
}

TEST_F(GuideTest, VerdictsOfThePartsEdgeCases) {
    const Snapshot* desktop = SnapshotOf(Machine::Desktop);
    const Snapshot* laptop = SnapshotOf(Machine::Laptop);
    const Snapshot* hdd = SnapshotOf(Machine::Hdd);
    const std::string missing(R::kMissingReason);
    // A case is one Analyze call and the verdict expected for one tweak. Several cases change a
    // single input: cpu_core on the laptop under gaming is "skip" when not applied and "done" when
    // applied, both with kPlugged, while under work the applied one becomes "revert" with kQuiet.
    struct Case {
        const char* what;
        const char* goal;
        const Snapshot* snapshot;
        // What counts as already applied. It can bring in a tweak that the goal would leave out:
        // t_plain is absent under battery, but once applied it is listed as "done".
        Presets::IdSet applied;
        const char* tweak;
        // std::nullopt expects the tweak to be missing from the result.
        std::optional<Verdict> verdict;
    } cases[] = {
        {"missing service on a desktop",
         "gaming",
         desktop,
         {},
         "t_svc_missing",
         Verdict{"optional", "No es necesario para este objetivo."}},
        {"missing service on a hard disk", "gaming", hdd, {}, "t_svc_missing", Verdict{"skip", missing}},
        {"streaming keeps the DVR", "streaming", desktop, {}, "perf_gamedvr", Verdict{"skip", kStreaming}},
        {"streaming undoes the DVR",
         "streaming",
         desktop,
         {"perf_gamedvr"},
         "perf_gamedvr",
         Verdict{"revert", kStreaming}},
        {"laptop cpu under work", "work", laptop, {"cpu_core"}, "cpu_core", Verdict{"revert", kQuiet}},
        {"laptop cpu under gaming", "gaming", laptop, {"cpu_core"}, "cpu_core", Verdict{"done", kPlugged}},
        {"laptop cpu not applied, gaming", "gaming", laptop, {}, "cpu_core", Verdict{"skip", kPlugged}},
        {"recommended with its tip", "gaming", desktop, {}, "t_plain", Verdict{"recommended", "Consejo de t_plain"}},
        {"recommended with its description",
         "gaming",
         desktop,
         {},
         "perf_gamedvr",
         Verdict{"recommended", "Descripción de perf_gamedvr"}},
        {"applied without hazard", "gaming", desktop, {"t_plain"}, "t_plain", Verdict{"done", "Aplicado por KORVANE."}},
        {"personal with a hazard stays done",
         "streaming",
         desktop,
         {"sys_no_notif"},
         "sys_no_notif",
         Verdict{"done", kStreaming}},
        {"never automatic",
         "work",
         desktop,
         {},
         "sys_utc",
         Verdict{"optional", "Solo para casos concretos; aplícalo a mano si sabes que lo necesitas."}},
        {"personal",
         "gaming",
         desktop,
         {},
         "sys_numlock",
         Verdict{"optional", "Preferencia personal, no mejora el rendimiento."}},
        {"xbox",
         "gaming",
         desktop,
         {},
         "svc_XblAuthManager",
         Verdict{"optional", "Desactívalo solo si no usas juegos de Xbox / Game Pass ni mandos Xbox."}},
        {"high profile",
         "gaming",
         desktop,
         {},
         "t_high",
         Verdict{"optional", "Avanzado: puede ayudar en algunos equipos y empeorar otros. Mide antes y después."}},
        {"competitive takes the high profile",
         "competitive",
         desktop,
         {},
         "t_high",
         Verdict{"recommended", "Descripción de t_high"}},
        {"outside the sections, not applied", "battery", desktop, {}, "t_plain", std::nullopt},
        {"outside the sections, applied",
         "battery",
         desktop,
         {"t_plain"},
         "t_plain",
         Verdict{"done", "Aplicado por KORVANE."}},
        {"personalisation only when applied", "gaming", desktop, {}, "t_personal", std::nullopt},
        {"personalisation applied",
         "gaming",
         desktop,
         {"t_personal"},
         "t_personal",
         Verdict{"done", "Aplicado por KORVANE."}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerdictOf(Guide::Analyze(c.goal, c.snapshot, c.applied), c.tweak), c.verdict) << c.what;
}

// Four machines are tried, among them the one without a snapshot, because the safety verdict must
// not depend on hardware data. The machine is printed as its enum number: 0 is None and 3 is Hdd.
TEST_F(GuideTest, AppliedSpoolerIsRevertedUnderEveryGoal) {
    for (const GuideGoal& goal : Guide::Goals())
        for (Machine m : {Machine::None, Machine::Desktop, Machine::Laptop, Machine::Hdd})
            EXPECT_EQ(VerdictOf(Guide::Analyze(goal.Id, SnapshotOf(m), {"svc_Spooler"}), "svc_Spooler"),
                      (Verdict{"revert", kSafety}))
                << goal.Id << " " << static_cast<int>(m);
}

TEST_F(GuideTest, SortedByStatusThenSectionThenTitle) {
    // Titles are "Título " plus the id, so within one status and section the order is that of the
    // ids: perf_no_throttle comes before t_plain. Of the sixteen tweaks fifteen are listed;
    // t_riesgo is missing, as it is neither applied nor in a section of this goal. t_personal is
    // there only because it is applied.
    const GuideResult result =
        Guide::Analyze("streaming", SnapshotOf(Machine::Desktop), {"svc_Spooler", "perf_gamedvr", "t_personal"});
    std::vector<std::string> order;
    for (const GuideItem& item : result.Items) order.push_back(item.Status + " " + item.Tweak->Id);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "revert perf_gamedvr",  // rendimiento < servicios
                         "revert svc_Spooler",
                         "recommended cpu_core",  // cpu < rendimiento < servicios
                         "recommended perf_no_throttle",
                         "recommended t_plain",
                         "recommended svc_SysMain",
                         "done t_personal",
                         "skip sys_no_notif",
                         "skip t_manual",                // sistema
                         "optional cpu_no_usb_suspend",  // input < rendimiento < servicios < sistema
                         "optional t_high",
                         "optional svc_XblAuthManager",
                         "optional t_svc_missing",
                         "optional sys_numlock",
                         "optional sys_utc",
                     }));
    EXPECT_EQ(result.ByStatus("revert").size(), 2u);
    // ByStatus keeps the order of Items, so its first entry is the first recommendation shown.
    EXPECT_EQ(result.ByStatus("recommended").front().Tweak->Id, "cpu_core");
    EXPECT_TRUE(result.ByStatus("Revert").empty());
}

TEST_F(GuideTest, ScoresCountTheRecommendedAndDropTheReverted) {
    // The "optimal" selection on this desktop: perf_gamedvr, perf_no_throttle,
    // cpu_core, svc_SysMain, t_plain.
    const Presets::IdSet applied{"svc_Spooler", "perf_gamedvr"};
    const GuideResult gaming = Guide::Analyze("gaming", SnapshotOf(Machine::Desktop), applied);
    // The score is the applied share of the five tweaks named above: only perf_gamedvr is applied,
    // and 1 of 5 gives 20. svc_Spooler is applied as well but isn't in the selection, so it
    // doesn't count. Under gaming the other four are recommended, which makes 5 of 5, or 100.
    EXPECT_EQ(gaming.ScoreNow, 20);
    EXPECT_EQ(gaming.ScoreAfter, 100);
    const GuideResult streaming = Guide::Analyze("streaming", SnapshotOf(Machine::Desktop), applied);
    // The score now is again 20, as it depends on what is applied. Afterwards the four others are
    // in and perf_gamedvr is out: 4 of 5, or 80.
    EXPECT_EQ(streaming.ScoreNow, 20);
    EXPECT_EQ(streaming.ScoreAfter, 80);  // the DVR goes back
    // Battery covers "sistema", "privacidad" and "seguridad", while the five tweaks are in
    // "rendimiento", "cpu" and "servicios". Nothing counted by the score gets recommended, so it
    // stays at 0.
    const GuideResult battery = Guide::Analyze("battery", SnapshotOf(Machine::Desktop), {});
    EXPECT_EQ(battery.ScoreNow, 0);
    EXPECT_EQ(battery.ScoreAfter, 0);  // nothing of the selection in its sections
}

}  // namespace
}  // namespace kz
