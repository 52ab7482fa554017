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

Snapshot Desktop() {
    Snapshot s;
    s.RamGb = 32;
    s.SystemDriveMedia = "SSD";
    return s;
}

class PresetsSim : public testing::Test {
protected:
    void SetUp() override {
        Recommendations::detail::ResetServiceCacheForTests();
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

std::string Join(const Presets::IdSet& ids) {
    std::string out;
    for (const std::string& id : ids) out += id + " ";
    return out;
}

TEST_F(PresetsSim, SizesOfTheShippedCatalog) {
    const Snapshot desktop = Desktop();
    Snapshot laptop = desktop;
    laptop.IsLaptop = true;
    Snapshot hdd = desktop;
    hdd.SystemDriveMedia = "HDD";
    for (const char* p : {"optimal", "maximum"}) {
        std::printf("%s none=%zu desktop=%zu laptop=%zu hdd=%zu\n", p, Presets::PresetIds(p, nullptr).size(),
                    Presets::PresetIds(p, &desktop).size(), Presets::PresetIds(p, &laptop).size(),
                    Presets::PresetIds(p, &hdd).size());
    }
    std::printf("%s\n", Join(Presets::PresetIds("optimal", &desktop)).c_str());
}

}  // namespace
}  // namespace kz
