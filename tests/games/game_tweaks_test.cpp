// The persistent per-game Windows settings, written to the registry (the
// simulated one on Linux, Wine's on the Windows leg).
#include "core/games/game_tweaks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/games/priority_rules.h"
#include "core/platform/registry.h"
#include "core/storage/paths.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

using GameTweaks::LayersChange;

constexpr const char* kFlag = "DISABLEDXMAXIMIZEDWINDOWEDMODE";

// ChangeLayers works on space-separated words. Turning the flag on appends it once, after a "~"
// when the value was blank; turning it off drops every copy of it. When nothing but the "~" would
// remain, the answer is Delete, so no empty marker is left in the registry.
TEST(GameTweaksLayers, FlagIsAddedAndRemovedAsAWord) {
    // Compare with what a watcher receives from a saved profile: names are screened here, at
    // reading, and a profile built in code skips this step.
    struct Case {
        const char* current;
        bool on;
        LayersChange change;
    } cases[] = {
        {"", true, {LayersChange::Write, "~ DISABLEDXMAXIMIZEDWINDOWEDMODE"}},
        {"   ", true, {LayersChange::Write, "~ DISABLEDXMAXIMIZEDWINDOWEDMODE"}},
        {"~ HIGHDPIAWARE ", true, {LayersChange::Write, "~ HIGHDPIAWARE DISABLEDXMAXIMIZEDWINDOWEDMODE"}},
        {"~ DISABLEDXMAXIMIZEDWINDOWEDMODE", true, {LayersChange::Keep, ""}},
        {"~ RUNASADMIN DISABLEDXMAXIMIZEDWINDOWEDMODE", true, {LayersChange::Keep, ""}},
        // The flag is matched with its letter case.
        {"~ disabledxmaximizedwindowedmode",
         true,
         {LayersChange::Write, "~ disabledxmaximizedwindowedmode DISABLEDXMAXIMIZEDWINDOWEDMODE"}},
        {"~ HIGHDPIAWARE DISABLEDXMAXIMIZEDWINDOWEDMODE", false, {LayersChange::Write, "~ HIGHDPIAWARE"}},
        {"~ DISABLEDXMAXIMIZEDWINDOWEDMODE", false, {LayersChange::Delete, ""}},
        {"DISABLEDXMAXIMIZEDWINDOWEDMODE DISABLEDXMAXIMIZEDWINDOWEDMODE", false, {LayersChange::Delete, ""}},
        {"", false, {LayersChange::Delete, ""}},
        {"~ RUNASADMIN", false, {LayersChange::Write, "~ RUNASADMIN"}},
    };
    // Keep and Delete carry no text, while Write carries the whole new value. Words are rejoined
    // with single spaces, so the trailing blank of "~ HIGHDPIAWARE " disappears.
    for (const auto& c : cases) EXPECT_EQ(GameTweaks::ChangeLayers(c.current, c.on), c.change) << c.current;
}

class GameTweaksRegistry : public ::testing::Test {
protected:
    sim::testing::FreshMachine machine;
    const std::string exe = "KzPruebaJuego.exe";
    // Members initialise in the order they are declared, so exe has to stay above path, which is
    // built from it.
    const std::string path = "C:\\KzPrueba\\Juegos\\" + exe;

    void SetUp() override {
        std::error_code ec;
        std::filesystem::remove(Paths::StateFile(), ec);
        // Cleaning before as well as after each test covers an earlier run that ended halfway,
        // since a registry can outlive the process.
        Clean();
    }
    void TearDown() override { Clean(); }
    void Clean() {
        // The results are ignored because the rule and the values are often absent already.
        PriorityRules::Remove(exe);
        Reg::Delete(Hive::CurrentUser, GameTweaks::kGpuPreferencesKey, path);
        Reg::Delete(Hive::CurrentUser, GameTweaks::kLayersKey, path);
    }
    // Both settings sit under a key shared by all games, with the full path as the value's name,
    // so a test touches just its own value.
    std::optional<RegValue> Gpu() const { return Reg::Get(Hive::CurrentUser, GameTweaks::kGpuPreferencesKey, path); }
    std::optional<RegValue> Layers() const { return Reg::Get(Hive::CurrentUser, GameTweaks::kLayersKey, path); }
    std::optional<PriorityRule> Rule() const {
        for (const auto& rule : PriorityRules::List())
            if (rule.Exe == exe) return rule;
        return std::nullopt;
    }
    GameProfile Profile(bool on) const {
        GameProfile p;
        p.Exe = exe;
        p.ExePath = path;
        p.Priority = "Alta";
        // One argument drives all three switches, while the priority stays "Alta". Profile(false)
        // therefore shows removal caused by the switches alone.
        p.PersistentPriority = p.GpuHighPerformance = p.DisableFso = on;
        return p;
    }
};

TEST_F(GameTweaksRegistry, ApplyPersistentWritesAndRemovesAllThree) {
    // ApplyPersistent returns the problems to report, so an empty list means that everything asked
    // for was done.
    EXPECT_TRUE(GameTweaks::ApplyPersistent(Profile(true)).empty());
    EXPECT_EQ(Gpu(), RegValue(std::string("GpuPreference=2;")));
    EXPECT_EQ(Layers(), RegValue(std::string("~ ") + kFlag));
    EXPECT_EQ(Rule(), (PriorityRule{exe, 3, 3, 5}));  // high priority gets high I/O

    // Again: nothing doubles.
    EXPECT_TRUE(GameTweaks::ApplyPersistent(Profile(true)).empty());
    EXPECT_EQ(Layers(), RegValue(std::string("~ ") + kFlag));

    GameProfile above = Profile(true);
    above.Priority = "Por encima de lo normal";
    EXPECT_TRUE(GameTweaks::ApplyPersistent(above).empty());
    // A new priority label rewrites the existing rule: the first two numbers go from 3 and 3 to 6
    // and 2, and the last stays 5.
    EXPECT_EQ(Rule(), (PriorityRule{exe, 6, 2, 5}));

    // A switch that is off actively removes its setting, so applying a profile always leaves the
    // registry as the profile says.
    EXPECT_TRUE(GameTweaks::ApplyPersistent(Profile(false)).empty());
    EXPECT_EQ(Gpu(), std::nullopt);
    EXPECT_EQ(Layers(), std::nullopt);
    EXPECT_EQ(Rule(), std::nullopt);
}

TEST_F(GameTweaksRegistry, FullscreenFlagKeepsOtherLayerWords) {
    ASSERT_TRUE(Reg::Set(Hive::CurrentUser, GameTweaks::kLayersKey, path, RegKind::Sz, JsonValue("~ HIGHDPIAWARE")));
    EXPECT_TRUE(GameTweaks::SetDisableFso(path, true));
    EXPECT_EQ(Layers(), RegValue(std::string("~ HIGHDPIAWARE ") + kFlag));
    EXPECT_TRUE(GameTweaks::SetDisableFso(path, false));
    EXPECT_EQ(Layers(), RegValue(std::string("~ HIGHDPIAWARE")));
    // Off for a path that never had a value, and an empty path.
    EXPECT_TRUE(GameTweaks::SetDisableFso(path + "x", false));
    // The path serves as the value's name, and an empty name would mean the key's default value,
    // so both setters refuse it.
    EXPECT_FALSE(GameTweaks::SetDisableFso("", true));
    EXPECT_FALSE(GameTweaks::SetGpuHighPerformance("", true));
    EXPECT_TRUE(GameTweaks::SetGpuHighPerformance(path, false));  // absent counts as removed
}

TEST_F(GameTweaksRegistry, MissingPathAndRefusedRulesAreReported) {
    GameProfile p = Profile(true);
    p.ExePath.clear();
    // The two path-based settings share a single notice. The priority rule is keyed by the exe
    // name, so it is still written without a path.
    EXPECT_EQ(GameTweaks::ApplyPersistent(p), (std::vector<std::string>{std::string(GameTweaks::kPathNeeded)}));
    EXPECT_EQ(Rule(), (PriorityRule{exe, 3, 3, 5}));
    p.GpuHighPerformance = false;  // one switch is enough for the notice
    EXPECT_EQ(GameTweaks::ApplyPersistent(p).size(), 1u);
    p.DisableFso = false;
    // With both path-based switches off the missing path no longer matters, although the
    // persistent priority is still on.
    EXPECT_TRUE(GameTweaks::ApplyPersistent(p).empty());

    GameProfile system;
    system.Exe = "svchost.exe";
    system.PersistentPriority = true;
    // A refused rule comes back as the message to show. The path is empty here too, but the two
    // switches that need it are off by default, so this is the only message.
    EXPECT_EQ(GameTweaks::ApplyPersistent(system),
              (std::vector<std::string>{std::string(PriorityRules::kSystemProcess)}));
    // Without the switch nothing is written and nothing is reported.
    system.PersistentPriority = false;
    EXPECT_TRUE(GameTweaks::ApplyPersistent(system).empty());
}

}  // namespace
}  // namespace kz
