// What the simulated machine prints for the inventory script: the shapes
// Windows PowerShell 5.1 gives, so that the reader meets them on Linux too.
#include <gtest/gtest.h>

#include "core/analysis/diagnostics.h"
#include "core/platform/shell.h"
#include "core/storage/json_file.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

namespace D = Diagnostics;

// Runs the real inventory script text against the simulated machine and checks the raw line, the
// JSON read from it and the Snapshot parsed from that. FreshMachine must exist, and its Set calls
// be made, before Shell::PowerShell runs, because the output is built from the machine's state at
// that moment.
TEST(InventoryScriptSim, PrintsOneCompressedObjectInPowerShellsShapes) {
    sim::testing::FreshMachine machine;
    machine.Set("/hardware/disks", JsonValue::parse(R"([{"index": 0, "model": "Único", "media_type": 4,
        "bus_type": 17, "size_bytes": 512110190592, "volumes": [{"letter": "C:"}]}])"));
    const CommandResult r = Shell::PowerShell(D::kInventoryScript, 40);
    ASSERT_EQ(r.Code, 0) << r.Error;
    // The first line break is also the last character, so nothing follows it.
    EXPECT_EQ(r.Output.find('\n'), r.Output.size() - 1);  // one line
    EXPECT_NE(r.Output.find("\"DriverDate\":\"\\/Date(1701734400000)\\/\""), std::string::npos) << r.Output;

    const std::optional<JsonValue> json = D::ReadInventoryOutput(r);
    ASSERT_TRUE(json);
    EXPECT_TRUE((*json)["cpu"].is_object());  // Select-Object -First 1: one object
    EXPECT_TRUE((*json)["os"].is_object());
    EXPECT_TRUE((*json)["gpus"].is_array());  // @(...): an array even of one
    EXPECT_EQ((*json)["gpus"].size(), 1u);
    ASSERT_TRUE((*json)["disks"].is_array());
    EXPECT_EQ((*json)["disks"][0]["MediaType"], 4);
    EXPECT_EQ((*json)["disks"][0]["HealthStatus"], "Healthy");
    EXPECT_EQ((*json)["sysmedia"], 4);  // one disk under C:: a single value
    EXPECT_EQ((*json)["battery"], 0);
    EXPECT_EQ((*json)["os"]["BuildNumber"], "22631");

    const Snapshot s = D::ParseInventory(&*json);
    // The disk's codes 4 and 17 come out as SSD and NVMe, and 512110190592 / 10^9 rounds to 512.1.
    EXPECT_EQ(s.Disks.at(0), (Disk{"Único", "SSD", "NVMe", 512.1, "Healthy"}));
    EXPECT_EQ(s.SystemDriveMedia, "SSD");
}

TEST(InventoryScriptSim, SeveralDisksUnderTheSystemDriveGiveAnArrayAndMissingPartsNull) {
    sim::testing::FreshMachine machine;
    // Puts a second disk under C:, which turns sysmedia from a single value into an array.
    machine.Set("/hardware/disks/1/volumes/0/letter", "C:");
    machine.Set("/hardware/motherboard", nullptr);
    const std::optional<JsonValue> json = D::ReadInventoryOutput(Shell::PowerShell(D::kInventoryScript, 40));
    ASSERT_TRUE(json);
    // The words appear here where the test above saw the code 4; the parser accepts both.
    EXPECT_EQ((*json)["sysmedia"], JsonValue::parse(R"(["SSD","HDD"])"));
    EXPECT_TRUE((*json)["board"].is_null());
    EXPECT_EQ(D::ParseInventory(&*json).SystemDriveMedia, "Desconocido");
}

TEST(InventoryScriptSim, AnotherScriptIsNotTakenForTheInventory) {
    sim::testing::FreshMachine machine;
    // The addition would be harmless in PowerShell, but a text that merely begins with the script
    // must fail, not get the inventory's answer.
    const std::string changed = std::string(D::kInventoryScript) + "; 'más'";
    EXPECT_NE(Shell::PowerShell(changed, 40).Code, 0);
}

}  // namespace
}  // namespace kz
