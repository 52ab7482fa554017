// The selection rules and the score on a small catalog of tweaks that change
// no service (so no registry is read).
#include "core/engine/presets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kz {
namespace {

// The defaults pass every rule, so a row only has to change the one property its rule looks at.
// The id counts as well, since several rules go by id.
Tweak Make(std::string id, std::string profile = "basic", std::string sec = "rendimiento") {
    Tweak t;
    t.Id = std::move(id);
    t.Profile = std::move(profile);
    t.Sec = std::move(sec);
    return t;
}

// None means that no snapshot is given at all, not a machine with empty fields.
enum class Machine { None, Desktop, Laptop, Hdd };

// The snapshots are static, so the returned pointers stay valid after the call. desktop has to be
// initialised first because the other two copy it and change one field each.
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
        return s;
    }();
    switch (m) {
        case Machine::Desktop:
            return &desktop;
        case Machine::Laptop:
            return &laptop;
        case Machine::Hdd:
            return &hdd;
        // None leaves the switch and reaches the null return below.
        case Machine::None:
            break;
    }
    return nullptr;
}

// One row per rule of the skip chain, in its order: a tweak that the rule
// catches (and every earlier rule lets through), the machine, and whether it
// lands in "optimal" and in "maximum".
struct Row {
    // Printed when a check fails; the number at its start is the place of the rule in the chain.
    const char* rule;
    // A function instead of a ready tweak, so each test gets a fresh one that it may change.
    std::function<Tweak()> tweak;
    Machine machine;
    bool inOptimal;
    bool inMaximum;
};

// Some rows come in groups that show where a rule stops. perf_no_throttle is dropped on a laptop
// but kept on a desktop and without a snapshot; svc_SysMain is dropped on an HDD but kept without
// a snapshot. The profile "Basic" is dropped because profiles compare with case.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows{
        {"0 passes every rule", [] { return Make("t_ok"); }, Machine::Desktop, true, true},
        {"0 medium passes too", [] { return Make("t_ok", "medium"); }, Machine::Desktop, true, true},
        {"1 profile high: maximum only", [] { return Make("t_ok", "high"); }, Machine::Desktop, false, true},
        {"1 profile max: never", [] { return Make("t_ok", "max"); }, Machine::Desktop, false, false},
        {"1 profile unknown: never", [] { return Make("t_ok", "Basic"); }, Machine::Desktop, false, false},
        {"2 NeverAuto (Optional)", [] { return Make("lat_nagle"); }, Machine::Desktop, false, false},
        {"2 NeverAuto (sys_utc)", [] { return Make("sys_utc"); }, Machine::Desktop, false, false},
        {"3 Personal", [] { return Make("sys_numlock"); }, Machine::Desktop, false, false},
        {"4 manual",
         [] {
             // Everything else about this tweak passes, so only the flag can drop it.
             Tweak t = Make("t_ok");
             t.Manual = true;
             return t;
         },
         Machine::Desktop, false, false},
        {"5 section personalizacion", [] { return Make("t_ok", "basic", "personalizacion"); }, Machine::Desktop, false,
         false},
        {"5 section riesgo", [] { return Make("t_ok", "basic", "riesgo"); }, Machine::Desktop, false, false},
        {"5 section kernel", [] { return Make("t_ok", "basic", "kernel"); }, Machine::Desktop, false, false},
        {"6 NotInOptimal", [] { return Make("perf_hags"); }, Machine::Desktop, false, true},
        {"7 NotOnLaptop on a laptop", [] { return Make("perf_no_throttle"); }, Machine::Laptop, false, false},
        {"7 NotOnLaptop on a desktop", [] { return Make("perf_no_throttle"); }, Machine::Desktop, true, true},
        {"7 NotOnLaptop without a snapshot", [] { return Make("perf_no_throttle"); }, Machine::None, true, true},
        {"8 unsafe: HDD", [] { return Make("svc_SysMain"); }, Machine::Hdd, false, false},
        {"8 unsafe: laptop and cpu", [] { return Make("t_ok", "basic", "cpu"); }, Machine::Laptop, false, false},
        {"8 hardware rules need a snapshot", [] { return Make("svc_SysMain"); }, Machine::None, true, true},
        {"9 Xbox", [] { return Make("svc_XblGameSave"); }, Machine::Desktop, false, true},
        {"9 section registro", [] { return Make("t_ok", "basic", "registro"); }, Machine::Desktop, false, true},
        {"10 breaks, medium",
         [] {
             // The next row has the same Breaks with the profile "basic". Only the medium one
             // leaves "optimal"; both stay in "maximum".
             Tweak t = Make("t_ok", "medium");
             t.Breaks = {"Impresión"};
             return t;
         },
         Machine::Desktop, false, true},
        {"10 breaks, basic",
         [] {
             Tweak t = Make("t_ok");
             t.Breaks = {"Impresión"};
             return t;
         },
         Machine::Desktop, true, true},
    };
    return rows;
}

TEST(Presets, SkipChainRuleByRule) {
    for (const Row& row : Rows()) {
        // A catalog of one tweak keeps the other rows from affecting the result. The vector is
        // declared before the ScopedCatalog that points to it, so it is destroyed after it.
        const std::vector<Tweak> tweaks{row.tweak()};
        Presets::ScopedCatalog catalog(&tweaks);
        const Snapshot* snapshot = SnapshotOf(row.machine);
        const std::string& id = tweaks[0].Id;
        EXPECT_EQ(Presets::PresetIds("optimal", snapshot).contains(id), row.inOptimal) << row.rule;
        EXPECT_EQ(Presets::PresetIds("maximum", snapshot).contains(id), row.inMaximum) << row.rule;
        EXPECT_TRUE(Presets::PresetIds("default", snapshot).empty()) << row.rule;
    }
}

TEST(Presets, UnknownAndMissingIdsAreMaximum) {
    std::vector<Tweak> tweaks;
    for (const Row& row : Rows()) {
        Tweak t = row.tweak();
        // The size is read before the push, so the suffix is the index of the row: "lat_nagle"
        // becomes "lat_nagle5". Rules that go by id may then treat a tweak differently than in its
        // row, which does no harm here because the test only compares presets of the same catalog.
        t.Id += std::to_string(tweaks.size());  // keep them apart
        tweaks.push_back(std::move(t));
    }
    Presets::ScopedCatalog catalog(&tweaks);
    const Snapshot* desktop = SnapshotOf(Machine::Desktop);
    const Presets::IdSet maximum = Presets::PresetIds("maximum", desktop);
    // If "maximum" were empty, the comparisons below would hold even for a preset that selects
    // nothing.
    EXPECT_FALSE(maximum.empty());
    EXPECT_EQ(Presets::PresetIds(std::nullopt, desktop), maximum);
    EXPECT_EQ(Presets::PresetIds("Optimal", desktop), maximum);  // ids compare exactly
    EXPECT_EQ(Presets::PresetIds("", desktop), maximum);
    EXPECT_TRUE(Presets::PresetIds("default", nullptr).empty());
}

TEST(Presets, TablesAsShown) {
    ASSERT_EQ(Presets::Names().size(), 3u);
    EXPECT_EQ(Presets::Names()[0].Id, "default");
    // NameOf returns a pointer that is null for an unknown id, so it is checked before Title is
    // read.
    ASSERT_NE(Presets::NameOf("optimal"), nullptr);
    EXPECT_EQ(Presets::NameOf("optimal")->Title, "Óptimo");
    // Unlike PresetIds, which turns an unknown id into "maximum", NameOf finds nothing when the
    // case differs.
    EXPECT_EQ(Presets::NameOf("Maximum"), nullptr);
    // Adding an id to one of these tables, or taking one out, means changing its count here.
    EXPECT_EQ(Presets::NeverAuto().size(), 56u);
    EXPECT_EQ(Presets::Personal().size(), 7u);
    EXPECT_EQ(Presets::NotInOptimal().size(), 8u);
    EXPECT_EQ(Presets::NotOnLaptop().size(), 4u);
}

// A catalog of `total` tweaks that all pass into "optimal", plus one that
// only "maximum" takes.
std::vector<Tweak> OptimalCatalog(int total) {
    // OptimalCatalog(3) holds t0, t1, t2 and t_high, so a score over it has a Total of 3, not 4.
    std::vector<Tweak> tweaks;
    for (int i = 0; i < total; ++i) tweaks.push_back(Make("t" + std::to_string(i)));
    tweaks.push_back(Make("t_high", "high"));
    return tweaks;
}

// Builds the same ids as OptimalCatalog, from t0 upwards. applied must not exceed the total of
// that catalog, or the extra ids match no tweak and are not counted.
Presets::IdSet FirstIds(int applied) {
    Presets::IdSet ids;
    for (int i = 0; i < applied; ++i) ids.insert("t" + std::to_string(i));
    return ids;
}

// Halves go to the even neighbour: 1 of 8 is 12.5 and gives 12, while 3 of 8 is 37.5 and gives 38.
// The level follows the rounded figure, so 1 of 200 (0.5) reads 0 and "Sin optimizar" although one
// tweak is applied. The cases at 39, 40, 69, 70, 89 and 90 lie on both sides of the level limits,
// and 0 of 0 gives 0 per cent.
TEST(Presets, ScoreRoundsHalvesToEvenAndPicksTheLevel) {
    struct Case {
        int applied, total, percent;
        const char* level;
    } cases[] = {
        {2, 3, 67, "Bueno"},        {0, 0, 0, "Sin optimizar"},   {1, 200, 0, "Sin optimizar"},
        {3, 200, 2, "Bajo"},        {1, 8, 12, "Bajo"},           {3, 8, 38, "Bajo"},
        {5, 8, 62, "Bueno"},        {199, 200, 100, "Excelente"}, {9, 10, 90, "Excelente"},
        {89, 100, 89, "Muy bueno"}, {7, 10, 70, "Muy bueno"},     {69, 100, 69, "Bueno"},
        {4, 10, 40, "Bueno"},       {39, 100, 39, "Bajo"},        {1, 100, 1, "Bajo"},
        {0, 5, 0, "Sin optimizar"}, {5, 5, 100, "Excelente"},
    };
    for (const Case& c : cases) {
        const std::vector<Tweak> tweaks = OptimalCatalog(c.total);
        // Lasts for one pass of the loop, so each case is scored against a catalog of its own
        // size.
        Presets::ScopedCatalog catalog(&tweaks);
        const Presets::Score expected{c.percent, c.applied, c.total, c.level};
        EXPECT_EQ(Presets::OptimizationScore(FirstIds(c.applied), nullptr), expected) << c.applied << "/" << c.total;
    }
}

TEST(Presets, ScoreCountsOnlyTheOptimalSelection) {
    const std::vector<Tweak> tweaks = OptimalCatalog(4);
    Presets::ScopedCatalog catalog(&tweaks);
    Presets::IdSet applied = FirstIds(1);
    // None of these three counts: t_high is only in "maximum", the second is in no catalog, and
    // "T1" differs from t1 in case. That leaves t0, which is 1 of 4, or 25 per cent.
    applied.insert({"t_high", "not_in_catalog", "T1"});
    const Presets::Score score = Presets::OptimizationScore(applied, nullptr);
    EXPECT_EQ(score, (Presets::Score{25, 1, 4, "Bajo"}));
    EXPECT_EQ(score.ToString(), "Score { Percent = 25, Applied = 1, Total = 4, Level = Bajo }");
}

}  // namespace
}  // namespace kz
