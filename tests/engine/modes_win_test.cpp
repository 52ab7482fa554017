// One usage-mode switch and its revert on the Windows build: the registry
// tweaks against Wine's registry, the services, power plans, boot settings
// and tasks through the simulated tools started as programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/engine/catalog.h"
#include "core/engine/catalog_run.h"
#include "core/engine/modes.h"
#include "core/engine/power.h"
#include "core/engine/turbo.h"
#include "core/storage/state.h"
#include "tests/engine/state_slots.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;
namespace Modes = kz::Modes;

// Switches the machine to the "work" mode and back to "normal", and compares its tweaks before,
// during and after. A tweak whose Check is empty or a lone constant false cannot show that it took
// hold, so HasRealCheck keeps it out of inForceBefore. The keys of that map then decide what is
// verified after the switch, and its values are what the revert has to bring back.
bool HasRealCheck(const kz::Tweak& tweak) {
    return !tweak.Check.empty() && !(tweak.Check.size() == 1 && tweak.Check[0].Kind == kz::OpKind::Const &&
                                     tweak.Check[0].Value == JsonValue(false));
}

TEST(ModesWin, WorkAndBackToNormalUndoesWhatTheModeDid) {
    kz::sim::testing::FreshMachine machine;
    if (!machine.ToolsAreSimulated()) GTEST_SKIP() << "the system tools here are the real ones";
    kz::test::ForgetState();
    std::filesystem::remove(kz::Turbo::StatePath());
    const std::string scheme = *kz::Power::ActiveScheme();
    std::map<std::string, bool> inForceBefore;
    for (const std::string& id : Modes::TweakIds("work", nullptr)) {
        const kz::Tweak* tweak = kz::Catalog::ById(id);
        ASSERT_NE(tweak, nullptr) << id;
        if (HasRealCheck(*tweak)) inForceBefore[id] = kz::Catalog::RunCheck(tweak->Check);
    }

    const Modes::ModeReport work = Modes::Activate("work", nullptr);
    EXPECT_FALSE(work.Lines.empty());
    EXPECT_EQ(kz::Power::ActiveScheme(), Modes::kBalanced);
    EXPECT_EQ(Modes::Current()["id"], "work");
    // Copied before the switch back, because the last loop still needs the list once the mode is
    // no longer current.
    const JsonValue byMode = Modes::Current()["applied_by_mode"];
    ASSERT_TRUE(byMode.is_array());
    EXPECT_FALSE(byMode.empty());
    int checked = 0;
    for (const JsonValue& id : byMode) {
        const kz::Tweak* tweak = kz::Catalog::ById(id.get<std::string>());
        ASSERT_NE(tweak, nullptr) << id;
        // Tests for the key, not the value: a stored false still marks a tweak that can be
        // checked.
        if (!inForceBefore.count(tweak->Id)) continue;
        EXPECT_TRUE(kz::Catalog::RunCheck(tweak->Check)) << tweak->Id << ": not in force after the switch";
        ++checked;
    }
    // The loop above would also pass if it skipped every id, so at least one real check is
    // required.
    EXPECT_GT(checked, 0) << "no tweak of the mode could be checked";

    Modes::Activate("normal", nullptr);
    EXPECT_EQ(kz::Power::ActiveScheme(), scheme);
    EXPECT_EQ(Modes::Current()["id"], "");
    EXPECT_TRUE(kz::State::AppliedIds().empty());
    for (const JsonValue& id : byMode) {
        const kz::Tweak* tweak = kz::Catalog::ById(id.get<std::string>());
        // Without revert steps a tweak has no way back to compare. The expected value is the
        // earlier result, not false, since a tweak may have been in force before the mode was
        // chosen.
        if (!tweak->Revert.empty() && inForceBefore.count(tweak->Id)) {
            EXPECT_EQ(kz::Catalog::RunCheck(tweak->Check), inForceBefore[tweak->Id]) << tweak->Id;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(kz::Turbo::StatePath()));
    kz::test::ForgetState();
}

}  // namespace
