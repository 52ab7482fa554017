// The presets of the shipped catalog on the simulated machine, and the score
// before and after applying the "optimal" one through the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/analysis/diagnostics.h"
#include "core/engine/catalog.h"
#include "core/engine/engine.h"
#include "core/engine/presets.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

// The base for the other snapshots: each test copies it and changes a single field, so a
// difference in a preset comes from that field alone.
Snapshot Desktop() {
    Snapshot s;
    s.RamGb = 32;
    s.SystemDriveMedia = "SSD";
    return s;
}

// The service cache and the state file live outside the fixture, so both are cleared before and
// after each test; otherwise applied ids or cached services could carry over. machine_ is built
// before SetUp and destroyed after TearDown, so both run while the simulated machine exists.
class PresetsSim : public testing::Test {
protected:
    void SetUp() override {
        Recommendations::detail::ResetServiceCacheForTests();
        // With an error_code, remove does not throw when it fails, and a file that is not there is
        // no error.
        std::error_code ec;
        std::filesystem::remove(Paths::StateFile(), ec);
    }
    void TearDown() override {
        Recommendations::detail::ResetServiceCacheForTests();
        std::error_code ec;
        std::filesystem::remove(Paths::StateFile(), ec);
    }
    sim::testing::FreshMachine machine_;
};

// The Parts give the sizes of the exclusion sets, not of the presets: these
// are what the shipped catalog gives on the simulated machine.
TEST_F(PresetsSim, SizesOfTheShippedCatalog) {
    const Snapshot desktop = Desktop();
    Snapshot laptop = desktop;
    laptop.IsLaptop = true;
    Snapshot hdd = desktop;
    hdd.SystemDriveMedia = "HDD";
    // A null snapshot gives the same sizes as the desktop. The laptop loses 5 tweaks from
    // "optimal" (101 to 96) and 6 from "maximum" (132 to 126); the HDD loses one from each. A
    // change to the shipped catalog or to the rules may need new numbers here.
    struct Case {
        const char* preset;
        const Snapshot* snapshot;
        std::size_t size;
    } cases[] = {
        {"optimal", nullptr, 101}, {"optimal", &desktop, 101}, {"optimal", &laptop, 96},  {"optimal", &hdd, 100},
        {"maximum", nullptr, 132}, {"maximum", &desktop, 132}, {"maximum", &laptop, 126}, {"maximum", &hdd, 131},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Presets::PresetIds(c.preset, c.snapshot).size(), c.size) << c.preset
                                                                           << (c.snapshot == &laptop ? " laptop"
                                                                               : c.snapshot == &hdd  ? " hdd"
                                                                                                     : "");
}

TEST_F(PresetsSim, ShippedCatalogFollowsTheRules) {
    const Snapshot desktop = Desktop();
    Snapshot laptop = desktop;
    laptop.IsLaptop = true;
    const Presets::IdSet optimal = Presets::PresetIds("optimal", &desktop);
    const Presets::IdSet maximum = Presets::PresetIds("maximum", &desktop);
    // An id that names no preset falls back to "maximum", while "default" is a known preset that
    // selects nothing.
    EXPECT_EQ(Presets::PresetIds("otro", &desktop), maximum);
    EXPECT_TRUE(Presets::PresetIds("default", &desktop).empty());
    for (const std::string& id : optimal) EXPECT_TRUE(maximum.contains(id)) << id;

    EXPECT_TRUE(optimal.contains("perf_no_throttle"));
    EXPECT_FALSE(Presets::PresetIds("optimal", &laptop).contains("perf_no_throttle"));
    EXPECT_FALSE(Presets::PresetIds("maximum", &laptop).contains("perf_no_throttle"));

    // Each flag records that the loop met at least one tweak of its kind. Without them, a catalog
    // that no longer had such tweaks would pass with nothing checked.
    bool sawRegistro = false, sawMediumBreaks = false, sawBasicBreaks = false;
    for (const Tweak& t : Catalog::All()) {
        // Has to come before the continue below, which skips every tweak that is not in "maximum".
        if (t.Profile == "max") {
            EXPECT_FALSE(maximum.contains(t.Id)) << t.Id;
        }
        // "optimal" was shown above to lie within "maximum", so only the tweaks in "maximum" can
        // tell the two apart.
        if (!maximum.contains(t.Id)) continue;
        if (t.Sec == "registro") {
            sawRegistro = true;
            EXPECT_FALSE(optimal.contains(t.Id)) << t.Id;
        }
        // "registro" is left out here because its section alone keeps a tweak out of "optimal",
        // whatever its profile or Breaks.
        if (!t.Breaks.empty() && t.Profile == "medium" && t.Sec != "registro") {
            sawMediumBreaks = true;
            EXPECT_FALSE(optimal.contains(t.Id)) << t.Id;
        }
        // A basic tweak stays in "optimal" even if it breaks something, unless it is in
        // "registro", which the check above expects to be absent.
        if (!t.Breaks.empty() && t.Profile == "basic" && t.Sec != "registro") {
            sawBasicBreaks = true;
            EXPECT_TRUE(optimal.contains(t.Id)) << t.Id;
        }
    }
    EXPECT_TRUE(sawRegistro && sawMediumBreaks && sawBasicBreaks);
}

TEST_F(PresetsSim, ScoreOfAFactoryMachineAndAfterTheOptimalPreset) {
    const Snapshot snapshot = Diagnostics::CollectSnapshot(60);
    // The totals of 101 below hold for a desktop with an SSD; on another kind of machine the test
    // stops here instead of failing later on the numbers.
    ASSERT_EQ(snapshot.SystemDriveMedia, "SSD");
    ASSERT_FALSE(snapshot.IsLaptop);
    const Presets::IdSet optimal = Presets::PresetIds("optimal", &snapshot);
    ASSERT_EQ(optimal.size(), 101u);

    // Reads the stored ids anew on each call, so every score reflects what the engine has recorded
    // up to that point.
    auto applied = [] {
        const std::vector<std::string> ids = State::AppliedIds();
        return Presets::IdSet(ids.begin(), ids.end());
    };
    EXPECT_EQ(Presets::OptimizationScore(applied(), &snapshot), (Presets::Score{0, 0, 101, "Sin optimizar"}));

    std::vector<const Tweak*> tweaks;
    for (const Tweak& t : Catalog::All())
        if (optimal.contains(t.Id)) tweaks.push_back(&t);
    // The flag true applies the tweaks; the single Change further down passes false to revert one.
    for (const ChangeResult& r : Engine::ChangeMany(tweaks, true))
        EXPECT_EQ(r.Status, Outcome::Ok) << r.TweakId << ": " << r.Message;
    EXPECT_EQ(Presets::OptimizationScore(applied(), &snapshot), (Presets::Score{100, 101, 101, "Excelente"}));

    // One reverted: 100 x 100 / 101 = 99.0 still reads "Excelente".
    EXPECT_EQ(Engine::Change(*Catalog::ById("perf_gamemode"), false).Status, Outcome::Ok);
    EXPECT_EQ(Presets::OptimizationScore(applied(), &snapshot), (Presets::Score{99, 100, 101, "Excelente"}));
}

}  // namespace
}  // namespace kz
