// Switching off a tweak that was found in force but never applied by the
// program: the apply flow runs its revert, and each saved-original store
// answers in its own way when it has no saved slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "core/engine/apply_work.h"
#include "core/engine/catalog.h"
#include "core/engine/catalog_run.h"
#include "core/engine/engine.h"
#include "core/platform/registry.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "core/storage/state_keys.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::Hive;
using kz::JsonValue;
using kz::Outcome;
using kz::Tweak;
namespace ApplyWork = kz::ApplyWork;

class InForceRevert : public testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        std::filesystem::remove(kz::Paths::StateFile(), ec);
    }

    // Applies the tweak, then forgets every trace of it in the state document,
    // as for a machine set up by hand: it is in force and nothing is saved.
    static const Tweak& InForceWithoutSlots(const char* id) {
        const Tweak* t = kz::Catalog::ById(id);
        EXPECT_NE(t, nullptr) << id;
        EXPECT_EQ(kz::Engine::Change(*t, true).Status, Outcome::Ok) << id;
        kz::State::Update([&](JsonValue& d) {
            for (const char* key : {kz::StateKeys::kRegistryOriginals, kz::StateKeys::kServiceOriginals,
                                    kz::StateKeys::kPowerOptionOriginals, kz::StateKeys::kResults})
                d.erase(key);
            d.erase(t->Id);
        });
        EXPECT_TRUE(kz::Catalog::RunCheck(t->Check)) << id << " is in force";
        return *t;
    }

    kz::sim::testing::FreshMachine machine_;
    ApplyWork::ScopedRestorePoints noRestorePoints_{[]() -> std::optional<std::string> { return std::nullopt; }};
};

TEST_F(InForceRevert, EachStoreAnswersARevertWithoutItsSlotInItsOwnWay) {
    struct Case {
        const char* id;
        Outcome status;
        bool stillInForce;
    };
    const Case cases[] = {
        {"perf_hags", Outcome::Failed, true},             // saved registry value: fails, changes nothing
        {"cpu_disk_no_sleep_ac", Outcome::Failed, true},  // power setting: fails, changes nothing
        {"svc18_wer", Outcome::Ok, false},                // service: back to manual start
        {"perf_windowed_opt", Outcome::Ok, false},        // DirectX entry: removed (it keeps no original)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Tweak& t = InForceWithoutSlots(c.id);
        const ApplyWork::WorkResult r = ApplyWork::Work({}, {&t}, "Optimización manual", {}, {});
        ASSERT_EQ(r.Results.size(), 1u);
        EXPECT_EQ(r.Results[0].Status, c.status) << r.Results[0].Message;
        EXPECT_EQ(kz::Catalog::RunCheck(t.Check), c.stillInForce);
    }
    const auto start = kz::Reg::Get(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\WerSvc", "Start");
    ASSERT_TRUE(start);
    EXPECT_EQ(std::get<std::int64_t>(*start), 3) << "demand";
}

}  // namespace
