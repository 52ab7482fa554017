// The stores that run console tools when the state file cannot be read or
// written, on the simulated machine: no change runs without its original
// stored, and an unreadable state is not "no original" (which would set a
// manual start or delete the boot element).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/engine/bcd.h"
#include "core/engine/power_options.h"
#include "core/engine/saved_service.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;

// Puts folders where the state file or its temporary file should be, so that reading or saving
// fails, and then drives the service, boot and power stores. The tests check that Apply and Revert
// return false, that no changing command ran and that the settings are as before. Clean runs on
// both sides of a test, since a folder left behind would break the state for the next one.
constexpr const char* kProcessor = "54533251-82be-4824-96c1-47b60b740d00";
constexpr const char* kMinState = "893dee8e-2bef-41e0-89c6-b55d0929964c";

// A save writes to the state file's name plus .tmp, so a folder of that name blocks writing while
// reading still works.
fs::path TempOfState() {
    fs::path temp = Paths::StateFile();
    temp += ".tmp";
    return temp;
}

class StoresWithoutState : public testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        std::error_code ec;
        // remove_all is needed because the path may hold a folder; the error code keeps a missing
        // path from throwing.
        fs::remove_all(Paths::StateFile(), ec);
        fs::remove_all(TempOfState(), ec);
    }
    // Tells changes from reads by the command text: config for sc, /set for bcdedit and also
    // powercfg's longer /setacvalueindex, and /deletevalue for bcdedit. Queries may run without
    // failing the test.
    bool RanAChange() const {
        for (const std::string& line : machine_.CommandLines())
            if (line.find("config") != std::string::npos || line.find("/set") != std::string::npos ||
                line.find("/deletevalue") != std::string::npos)
                return true;
        return false;
    }
    JsonValue Snapshot() const { return machine_.State(); }
    sim::testing::FreshMachine machine_;
};

TEST_F(StoresWithoutState, NoApplyRunsWhenItsOriginalCannotBeStored) {
    fs::create_directories(TempOfState());
    const JsonValue before = Snapshot();
    machine_.ClearCommands();
    EXPECT_FALSE(SavedService::Apply("svc", "SysMain", "disabled"));
    EXPECT_FALSE(Bcd::Apply("bcd", "bootmenupolicy", "Legacy"));
    EXPECT_FALSE(PowerOptions::Apply("power", kProcessor, kMinState, 100));
    EXPECT_FALSE(RanAChange());
    EXPECT_EQ(SavedService::StartMode("SysMain"), "auto");
    EXPECT_EQ(Bcd::Current().at("bootmenupolicy"), "Standard");
}

TEST_F(StoresWithoutState, AnUnreadableStateIsNotNoOriginal) {
    ASSERT_TRUE(SavedService::Apply("svc", "SysMain", "disabled"));
    ASSERT_TRUE(Bcd::Apply("bcd", "bootmenupolicy", "Legacy"));
    // These bytes hold the only originals, so they are kept before the file gives way to a folder.
    const std::string stored = test::ReadBytes(Paths::StateFile());
    fs::remove(Paths::StateFile());
    fs::create_directories(Paths::StateFile());
    // The two applies above ran changing commands, which RanAChange would otherwise still find.
    machine_.ClearCommands();
    EXPECT_FALSE(SavedService::Revert("svc", "SysMain"));
    EXPECT_FALSE(Bcd::Revert("bcd", "bootmenupolicy"));
    EXPECT_FALSE(PowerOptions::Revert("power", kProcessor, kMinState));
    EXPECT_FALSE(RanAChange());
    EXPECT_EQ(SavedService::StartMode("SysMain"), "disabled");

    fs::remove(Paths::StateFile());
    test::WriteBytes(Paths::StateFile(), stored);
    // The failed reverts used nothing up: with the same bytes back, they now succeed.
    EXPECT_TRUE(SavedService::Revert("svc", "SysMain"));
    EXPECT_TRUE(Bcd::Revert("bcd", "bootmenupolicy"));
    EXPECT_EQ(SavedService::StartMode("SysMain"), "auto");
    // Normalize lowers the case, so Standard and standard both pass.
    EXPECT_EQ(Bcd::Normalize(Bcd::Current().at("bootmenupolicy")), "standard");
}

}  // namespace
}  // namespace kz
