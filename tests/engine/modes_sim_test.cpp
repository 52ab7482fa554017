// Usage modes on the real catalog and the simulated machine: what each mode
// selects, a round of every mode back to "normal" that leaves the machine as
// it was, the record the switch keeps, and the turbo and notification rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/analysis/snapshot.h"
#include "core/engine/catalog.h"
#include "core/engine/engine.h"
#include "core/engine/modes.h"
#include "core/engine/power.h"
#include "core/engine/presets.h"
#include "core/engine/step_hooks.h"
#include "core/engine/turbo.h"
#include "core/platform/registry.h"
#include "tests/engine/state_slots.h"
#include "tests/support/sim_machine.h"
#include "tests/support/unwritable_state.h"

namespace {

using kz::JsonValue;
using kz::Snapshot;
namespace Modes = kz::Modes;

Snapshot Desktop() {
    Snapshot s;
    s.Cpu = "AMD Ryzen 5 5600X";
    s.Cores = 6;
    s.Threads = 12;
    s.RamGb = 32;
    s.SystemDriveMedia = "SSD";
    return s;
}

// Differs from the desktop in IsLaptop alone, so the differences between the two come from the
// laptop rules.
Snapshot Laptop() {
    Snapshot s = Desktop();
    s.IsLaptop = true;
    return s;
}

// Every test starts without a recorded mode, applied tweaks or a turbo. The simulated machine is a
// member, so it is there before SetUp and still there during TearDown. Most tests end by going
// back to "normal" themselves.
class ModesSim : public ::testing::Test {
protected:
    void SetUp() override {
        kz::test::ForgetState();
        // A turbo file left behind would look like a turbo that was already running before the
        // mode, and modes treat that one differently from their own.
        std::filesystem::remove(kz::Turbo::StatePath());
    }
    void TearDown() override {
        // Has to come first: a test may stop halfway with the state still unwritable, and the
        // removal below could then fail.
        kz::test::MakeStateWritable();
        std::error_code ec;
        // remove_all and not remove, because one test puts a folder where the state file belongs.
        // With the error code a failure here doesn't throw out of TearDown.
        std::filesystem::remove_all(kz::Paths::StateFile(), ec);
        std::filesystem::remove(kz::Turbo::StatePath());
    }
    // Compares whole lines, so a message with one more word or another accent doesn't count.
    static bool Has(const std::vector<std::string>& lines, std::string_view line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    kz::sim::testing::FreshMachine machine_;
};

TEST_F(ModesSim, EachModeSelectsItsShareOfThePresets) {
    for (const Snapshot& snapshot : {Desktop(), Laptop()}) {
        const auto optimal = kz::Presets::PresetIds("optimal", &snapshot);
        const auto maximum = kz::Presets::PresetIds("maximum", &snapshot);
        EXPECT_TRUE(Modes::TweakIds("normal", &snapshot).empty());
        // An unknown mode selects nothing. The assistant does otherwise: there an unknown goal is
        // treated as gaming.
        EXPECT_TRUE(Modes::TweakIds("desconocido", &snapshot).empty());
        EXPECT_EQ(Modes::TweakIds("gaming", &snapshot), optimal);
        // Efficient may only narrow the "optimal" preset, and only to these two sections.
        for (const std::string& id : Modes::TweakIds("efficient", &snapshot)) {
            EXPECT_TRUE(optimal.count(id)) << id;
            const std::string& sec = kz::Catalog::ById(id)->Sec;
            EXPECT_TRUE(sec == "privacidad" || sec == "tareas") << id;
        }
        // Work and focus also stay within "optimal", less the tweaks listed in GamingOnly.
        for (const char* mode : {"work", "focus"})
            for (const std::string& id : Modes::TweakIds(mode, &snapshot)) {
                EXPECT_TRUE(optimal.count(id)) << mode << " " << id;
                EXPECT_EQ(std::count(Modes::GamingOnly.begin(), Modes::GamingOnly.end(), id), 0) << id;
            }
        // Looks for the stem "captur" in what a tweak says it breaks, so that "captura" and
        // "capturar" are both found. Streaming must not select a tweak that breaks capturing.
        for (const std::string& id : Modes::TweakIds("streaming", &snapshot))
            for (const std::string& b : kz::Catalog::ById(id)->Breaks)
                EXPECT_EQ(b.find("captur"), std::string::npos) << id << ": " << b;
        const auto competitive = Modes::TweakIds("competitive", &snapshot);
        const auto ultimate = Modes::TweakIds("ultimate", &snapshot);
        // Both modes have to contain the "maximum" preset. The one id let through is left open
        // here; for ultimate on a laptop the loop further down requires it to be absent.
        for (const std::string& id : maximum) {
            EXPECT_TRUE(competitive.count(id) || id == "k_power_throttle_off") << id;
            EXPECT_TRUE(ultimate.count(id) || id == "k_power_throttle_off") << id;
        }
        for (std::string_view id : Modes::CompetitiveExtras) {
            const kz::Tweak* t = kz::Catalog::ById(id);
            // An extra that the catalog doesn't have, or that is manual, is passed over: modes
            // apply tweaks without asking, and manual ones are left to the user.
            if (t && !t->Manual) {
                EXPECT_TRUE(competitive.count(std::string(id))) << id;
            }
        }
        for (std::string_view id : Modes::UltimateExtras) {
            const kz::Tweak* t = kz::Catalog::ById(id);
            const bool usable = t && !t->Manual && !kz::Recommendations::UnsafeReason(*t, &snapshot).has_value();
            // Tested before "usable", so that on a laptop its absence is demanded whatever
            // UnsafeReason answers.
            if (snapshot.IsLaptop && id == "k_power_throttle_off") {
                EXPECT_EQ(ultimate.count(std::string(id)), 0u) << "never on a laptop";
            } else if (usable) {
                EXPECT_EQ(ultimate.count(std::string(id)), 1u) << id;
            }
        }
        EXPECT_GT(Modes::TweakIds("work", &snapshot).size(), Modes::TweakIds("efficient", &snapshot).size());
    }
}

TEST_F(ModesSim, GamingThenNormalUndoesExactlyWhatTheModeDid) {
    // Read before anything is applied, since the tweaks of gaming can switch the plan too.
    const std::string originalScheme = *kz::Power::ActiveScheme();
    // A tweak the user applied by hand, also wanted by gaming.
    const std::string byHand = *Modes::TweakIds("gaming", nullptr).begin();
    // Applied before the mode starts, so the mode finds it done and must not claim it. If this
    // didn't change anything, the checks on ownership below would prove nothing.
    ASSERT_TRUE(kz::Engine::Change(*kz::Catalog::ById(byHand), true).Changed());

    const Modes::ModeReport gaming = Modes::Activate("gaming", nullptr);
    EXPECT_FALSE(gaming.Lines.empty());
    EXPECT_EQ(kz::Power::ActiveScheme(), Modes::kHighPerformance);
    const JsonValue record = Modes::Current();
    std::vector<std::string> keys;
    // The keys are compared in the order in which the record holds them, so a new or moved field
    // fails here.
    for (const auto& [k, v] : record.items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "since", "original_scheme", "applied_by_mode", "dnd", "turbo_by_mode"}));
    EXPECT_EQ(record["id"], "gaming");
    EXPECT_EQ(record["original_scheme"], originalScheme);
    // applied_by_mode is the list that "normal" undoes. With byHand in it, the return to normal
    // would take away the user's own tweak.
    for (const JsonValue& id : record["applied_by_mode"]) EXPECT_NE(id, byHand) << "the user's tweak is not the mode's";
    EXPECT_EQ(kz::Engine::History().back()["label"], "Modo Gaming");

    // The catalog's high-performance tweak switches the plan itself; its
    // revert and the recorded original bring the user's plan back.
    Modes::Activate("normal", nullptr);
    EXPECT_EQ(kz::Power::ActiveScheme(), originalScheme);
    // Normal doesn't delete the record but leaves it with empty fields, so Current() can still be
    // read by key.
    EXPECT_EQ(Modes::Current()["id"], "");
    EXPECT_EQ(Modes::Current()["original_scheme"], "");
    EXPECT_TRUE(Modes::Current()["applied_by_mode"].empty());
    const auto applied = kz::State::AppliedIds();
    EXPECT_EQ(applied, std::vector<std::string>{byHand}) << "only the user's own tweak stays";
}

TEST_F(ModesSim, EveryModeInTurnAndBackToNormalLeavesTheMachineAsItWas) {
    const JsonValue before = machine_.State();
    // Each round starts from "normal", so what is left over at the end can't be blamed on a switch
    // straight from one mode to another. The machine is compared once, after the last round, so
    // leftovers add up until then.
    for (const kz::UsageMode& mode : Modes::All()) {
        Modes::Activate(mode.Id, nullptr);
        Modes::Activate("normal", nullptr);
        EXPECT_TRUE(kz::State::AppliedIds().empty()) << mode.Id;
        EXPECT_FALSE(std::filesystem::exists(kz::Turbo::StatePath())) << mode.Id;
    }
    JsonValue after = machine_.State();
    JsonValue expected = before;
    // The machine's own records of what was asked (trims, purges, timer
    // requests, restore points) are not state a revert gives back, nor is
    // the memory the trims and purges freed.
    for (JsonValue* doc : {&after, &expected}) {
        for (const char* fact :
             {"working_set_trims", "memory_freed_bytes", "standby_purges", "timer_resolution", "efficiency_mode"})
            (*doc)["system"].erase(fact);
        doc->erase("restore_points");
        for (const char* figure : {"available_bytes", "standby_bytes"}) (*doc)["hardware"]["memory"].erase(figure);
        for (JsonValue& process : (*doc)["system"]["processes"]) process.erase("working_set");
    }
    // Differences that are how Windows behaves, as in the catalog's own round
    // trip: a registry key created on the way stays (empty), a service that a
    // tweak disabled stays stopped until a restart, and the Ultimate
    // Performance copies made by EnsureUltimate and cpu_ultimate stay listed.
    // Tweaks without a revert list stay as they were applied: their registry
    // keys may differ.
    std::vector<std::string> noRevert;
    for (const kz::Tweak& t : kz::Catalog::All())
        if (t.Revert.empty())
            for (const kz::Operation& o : t.Apply)
                if (!o.Path.empty()) noRevert.push_back("/registry/" + o.HiveText + "\\" + o.Path);
    // The paths in the diff are JSON pointers, with the registry key as one segment after
    // "/registry/". A prefix match therefore covers the values under the key and its subkeys as
    // well.
    const auto byNoRevert = [&](const std::string& path) {
        for (const std::string& prefix : noRevert)
            if (path.starts_with(prefix)) return true;
        return false;
    };
    // Settings a mode put on such a copy (it is active while "ultimate" is)
    // and gave back are the copy's own values, written to its registry keys.
    const std::string schemeKeys = "/registry/HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes\\";
    const auto InANewScheme = [&](const std::string& path) {
        if (!path.starts_with(schemeKeys)) return false;
        // A GUID in text form has 36 characters: 32 hexadecimal digits and 4 hyphens. The plan is
        // looked up in the state from before, so a changed setting on a plan the machine already
        // had is still reported.
        const std::string guid = path.substr(schemeKeys.size(), 36);
        return !before["power"]["schemes"].contains(guid);
    };
    // Collected into one string, so that a failure shows the remaining differences together
    // instead of stopping at the first.
    std::string unexpected;
    // The diff goes from the expected state to the final one: "add" is something the modes left
    // behind, "remove" something they lost. None of the exceptions for a kind of change covers
    // "remove".
    for (const JsonValue& op : JsonValue::diff(expected, after)) {
        const std::string path = op["path"];
        const std::string kind = op["op"];
        // Only a key that is empty is accepted; one left with a value in it is reported.
        if (kind == "add" && path.starts_with("/registry/") && op["value"] == JsonValue::object()) continue;
        // Accepts a service that ended up stopped, but not one that was stopped and now runs.
        if (kind == "replace" && path.starts_with("/services_runtime/") && op["value"] == "stopped") continue;
        if (kind == "add" && path.starts_with("/power/schemes/")) continue;
        if (kind == "add" && InANewScheme(path)) continue;
        if (byNoRevert(path)) continue;
        unexpected += op.dump() + "\n";
    }
    EXPECT_EQ(unexpected, "");
    // The extra schemes are copies of Ultimate Performance only.
    const JsonValue now = machine_.State();
    for (const auto& [guid, scheme] : now["power"]["schemes"].items()) {
        if (!before["power"]["schemes"].contains(guid)) {
            EXPECT_NE(scheme.value("name", "").find("Máximo rendimiento"), std::string::npos) << guid;
        }
    }
}

// The mode's tweaks that change "the active scheme" land on the scheme the
// switch leaves in force, not on the one it found.
TEST_F(ModesSim, TheFirstGamingSwitchPutsItsPowerTweaksOnHighPerformance) {
    const std::string diskIdle =
        "/settings/0012ee47-9041-4b5d-9b77-535fba8b1442/6738e2c4-e8a5-4a42-b16a-e040e769756e/ac";
    // Without this the test would say nothing: the values below matter only if the mode applies
    // this tweak.
    ASSERT_TRUE(Modes::TweakIds("gaming", nullptr).count("cpu_disk_no_sleep_ac"));
    // Taken before the switch, to show afterwards that the plan found at the start was not
    // touched.
    const JsonValue balancedIdle = machine_.Get("/power/schemes/" + std::string(Modes::kBalanced) + diskIdle);
    const Modes::ModeReport gaming = Modes::Activate("gaming", nullptr);
    EXPECT_TRUE(Has(gaming.Lines, "Plan de alto rendimiento activo"));
    EXPECT_EQ(kz::Power::ActiveScheme(), Modes::kHighPerformance);
    // The tweak's value is on the new plan, and the next line finds the old plan unchanged. Had
    // the tweaks run before the plan was switched, it would be the other way round.
    EXPECT_EQ(machine_.Get("/power/schemes/" + std::string(Modes::kHighPerformance) + diskIdle), 0);
    EXPECT_EQ(machine_.Get("/power/schemes/" + std::string(Modes::kBalanced) + diskIdle), balancedIdle);

    EXPECT_TRUE(Has(Modes::Activate("normal", nullptr).Lines, "Plan de energía original restaurado"));
    EXPECT_EQ(kz::Power::ActiveScheme(), Modes::kBalanced);
}

TEST_F(ModesSim, UltimateEndsOnItsOwnScheme) {
    const Modes::ModeReport ultimate = Modes::Activate("ultimate", nullptr);
    EXPECT_TRUE(Has(ultimate.Lines, "Plan Máximo rendimiento activo"));
    const std::optional<std::string> active = kz::Power::ActiveScheme();
    ASSERT_TRUE(active);
    EXPECT_NE(*active, Modes::kHighPerformance);
    // Asking again must give the plan that is already active, not a further copy of it.
    EXPECT_EQ(active, kz::Power::EnsureUltimate());
    EXPECT_TRUE(Has(ultimate.Lines, "Windows Update en pausa (se reanuda al volver a Normal o Gaming)"));
    Modes::Activate("normal", nullptr);
}

// A mode that pauses updates says so only when the turbo stopped a service.
TEST_F(ModesSim, UpdatesAreSaidPausedOnlyWhenTheTurboPausedThem) {
    // With the services stopped beforehand the turbo has nothing left to pause. The mode still
    // starts it and records it as its own, but must not say that updates were paused.
    for (std::string_view service : kz::Turbo::Services)
        machine_.Set("/services_runtime/" + std::string(service), "stopped");
    const Modes::ModeReport competitive = Modes::Activate("competitive", nullptr);
    EXPECT_EQ(Modes::Current()["turbo_by_mode"], true);
    for (const std::string& line : competitive.Lines) EXPECT_EQ(line.find("Windows Update"), std::string::npos) << line;
    Modes::Activate("normal", nullptr);
}

TEST_F(ModesSim, ATamperedOriginalSchemeRunsNothing) {
    kz::State::Update([](JsonValue& doc) {
        // The recorded plan begins with a well-formed GUID and goes on with more text. A check of
        // the first characters alone would accept it, so the whole value has to be a GUID before
        // it is used in a command.
        doc["_v18_mode"] = {{"id", "gaming"},
                            {"original_scheme", "381b4222-f694-41f0-9685-ff5bb260df2e & shutdown /s"}};
    });
    // Drops what was logged so far, so the search below sees only the commands of this switch.
    machine_.ClearCommands();
    Modes::Activate("normal", nullptr);
    for (const std::string& line : machine_.CommandLines()) EXPECT_EQ(line.find("shutdown"), std::string::npos) << line;
}

TEST_F(ModesSim, AModesTurboIsStoppedByAModeWithoutPausedUpdatesAndKeptByOneWithThem) {
    Modes::Activate("competitive", nullptr);
    EXPECT_TRUE(std::filesystem::exists(kz::Turbo::StatePath()));
    EXPECT_EQ(Modes::Current()["turbo_by_mode"], true);
    // Both modes pause updates, so the running turbo is taken over and turbo_by_mode has to
    // survive the new record. If it were lost here, gaming would take the turbo for the user's and
    // leave updates paused.
    Modes::Activate("ultimate", nullptr);
    EXPECT_TRUE(std::filesystem::exists(kz::Turbo::StatePath())) << "kept";
    EXPECT_EQ(Modes::Current()["turbo_by_mode"], true);
    const Modes::ModeReport gaming = Modes::Activate("gaming", nullptr);
    EXPECT_FALSE(std::filesystem::exists(kz::Turbo::StatePath())) << "stopped";
    EXPECT_TRUE(Has(gaming.Lines, "Windows Update reanudado"));
    EXPECT_EQ(Modes::Current()["turbo_by_mode"], false);
    Modes::Activate("normal", nullptr);
}

TEST_F(ModesSim, AUserTurboIsNeverStartedAgainNorStoppedByAMode) {
    // Started outside any mode, so it counts as the user's. Competitive finds it running and
    // records false, and that is why gaming leaves it alone.
    kz::Turbo::Start({}, true, false);
    Modes::Activate("competitive", nullptr);
    EXPECT_EQ(Modes::Current()["turbo_by_mode"], false);
    Modes::Activate("gaming", nullptr);
    EXPECT_TRUE(std::filesystem::exists(kz::Turbo::StatePath())) << "the user's turbo stays";
    // The test has to stop it itself, since going back to "normal" wouldn't.
    kz::Turbo::Stop();
    Modes::Activate("normal", nullptr);
}

TEST_F(ModesSim, FocusSilencesNotificationsOnceAndWorkGivesThemBack) {
    const auto toast = [] {
        return kz::Reg::Get(kz::Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications",
                            "ToastEnabled");
    };
    // Read before the first mode, as this is the value that has to return, whatever it is.
    const auto before = toast();
    Modes::Activate("work", nullptr);
    const Modes::ModeReport focus = Modes::Activate("focus", nullptr);
    EXPECT_TRUE(Has(focus.Lines, "Notificaciones en silencio"));
    EXPECT_EQ(toast(), kz::RegValue(std::int64_t{0}));
    // The second switch finds notifications already off. If it silenced them again it could record
    // that 0 as the user's value, and work would then give back the wrong one.
    EXPECT_FALSE(Has(Modes::Activate("focus", nullptr).Lines, "Notificaciones en silencio")) << "once";
    Modes::Activate("work", nullptr);
    EXPECT_EQ(toast(), before);
    Modes::Activate("normal", nullptr);
}

TEST_F(ModesSim, EfficientPicksPowerSaverOnBatteryAndBalancedOnMains) {
    machine_.Set("/system/ac_line_status", 0);
    machine_.Set("/system/battery_flag", 1);
    EXPECT_TRUE(Has(Modes::Activate("efficient", nullptr).Lines, "Plan de energía cambiado"));
    EXPECT_EQ(kz::Power::ActiveScheme(), Modes::kPowerSaver);
    machine_.Set("/system/ac_line_status", 1);
    // The same mode once more, now on mains: the plan is chosen again at each switch, not
    // remembered from the first.
    Modes::Activate("efficient", nullptr);
    EXPECT_EQ(kz::Power::ActiveScheme(), Modes::kBalanced);
    Modes::Activate("normal", nullptr);
}

TEST_F(ModesSim, ASwitchWithNothingToDoStillRewritesTheRecord) {
    Modes::Activate("work", nullptr);
    const double since = Modes::Current()["since"];
    const Modes::ModeReport again = Modes::Activate("work", nullptr);
    EXPECT_TRUE(again.Lines.empty());
    EXPECT_TRUE(again.Results.empty());
    // Not strictly greater, since two switches can fall on the same clock reading.
    EXPECT_GE(Modes::Current()["since"].get<double>(), since);
    Modes::Activate("normal", nullptr);
}

// With no state file to write to, a switch changes nothing (the plan above
// all, which needs no record of its own to change) and says why.
TEST_F(ModesSim, ASwitchWhoseRecordCannotBeWrittenChangesNothing) {
    const std::string scheme = *kz::Power::ActiveScheme();
    // A folder at that path can't be opened as a file, so every write of the state fails. TearDown
    // removes it again.
    std::filesystem::create_directories(kz::Paths::StateFile());  // a folder in its place
    machine_.ClearCommands();
    const Modes::ModeReport report = Modes::Activate("competitive", nullptr);
    // The message has to be the only line: any other would report a change that must not have
    // happened.
    EXPECT_EQ(report.Lines, std::vector<std::string>{std::string(kz::State::kNotSavedMessage)});
    EXPECT_TRUE(report.Results.empty());
    EXPECT_EQ(kz::Power::ActiveScheme(), scheme);
    EXPECT_FALSE(std::filesystem::exists(kz::Turbo::StatePath()));
    // The plan and the turbo file could look right after a change that was undone, so the commands
    // themselves are checked: no plan was set and no service stopped.
    for (const std::string& line : machine_.CommandLines())
        EXPECT_TRUE(line.find("setactive") == std::string::npos && line.find("net stop") == std::string::npos) << line;
}

// The state file turns unwritable in the middle of the switch: the record
// written before the changes still names what the mode applied, so "normal"
// undoes it.
TEST_F(ModesSim, ARecordLostMidwayStillLetsNormalUndoTheMode) {
    const std::string scheme = *kz::Power::ActiveScheme();
    int recorded = 0;
    // Declared outside the block, so the report is still there once the hook is gone.
    Modes::ModeReport gaming;
    {
        kz::StepHooks::ScopedHook lockOut([&](std::string_view step) {
            // The count goes up only at kRecorded steps, because && skips the right side for
            // others. The first two records are written, the third makes the file unwritable, and
            // a fourth would give 4 and not trigger it again.
            if (step == kz::StepHooks::kRecorded && ++recorded == 3) kz::test::MakeStateUnwritable();
        });
        gaming = Modes::Activate("gaming", nullptr);
    }
    // Normal needs to write the state as well, so the file is opened up again first, after the
    // block above has removed the hook.
    kz::test::MakeStateWritable();
    EXPECT_TRUE(Has(gaming.Lines, kz::State::kNotSavedMessage));
    ASSERT_FALSE(kz::State::AppliedIds().empty()) << "the changes recorded before the file turned unwritable";
    // The record on disk already names the mode although the switch couldn't be finished, and this
    // is what the undo below works from.
    EXPECT_EQ(Modes::Current()["id"], "gaming");

    Modes::Activate("normal", nullptr);
    EXPECT_TRUE(kz::State::AppliedIds().empty());
    EXPECT_EQ(kz::Power::ActiveScheme(), scheme);
}

}  // namespace
