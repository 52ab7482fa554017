/*
 * Checks the power decisions and a few Win32 calls against answers known in advance. Power packs a
 * literal line state and battery flag into a status, so the decision table runs without reading
 * the machine's own power state. The remaining tests pass inputs with a fixed outcome, such as
 * process 0 or a made-up privilege name.
 */
#include <gtest/gtest.h>

#include "core/platform/processors.h"
#include "core/platform/win32.h"

namespace kz {
namespace {

using Win32::SystemPowerStatus;

SystemPowerStatus Power(std::uint8_t line, std::uint8_t battery) {
    SystemPowerStatus s;
    s.ACLineStatus = line;
    s.BatteryFlag = battery;
    return s;
}

TEST(Win32Power, DecisionTable) {
    struct Case {
        const char* machine;
        bool ok;
        std::uint8_t line, battery;
        bool onAc, hasBattery;
    } cases[] = {
        {"desktop without battery", true, 1, 128, true, false},
        {"desktop, line unknown", true, 255, 128, true, false},
        {"laptop unplugged", true, 0, 0, false, true},
        {"laptop unplugged, battery low", true, 0, 2, false, true},
        {"laptop unplugged, charging flag", true, 0, 8, false, true},
        {"laptop plugged in", true, 1, 1, true, true},
        {"laptop plugged in, charging", true, 1, 8, true, true},
        {"offline but no battery reported", true, 0, 128, true, false},
        {"battery status unknown", true, 0, 255, false, false},
        {"line and battery unknown", true, 255, 255, true, false},
        {"call failed", false, 0, 0, true, false},
    };
    for (const auto& c : cases) {
        const auto s = Power(c.line, c.battery);
        EXPECT_EQ(Win32::OnAcPowerFrom(c.ok, s), c.onAc) << c.machine;
        EXPECT_EQ(Win32::HasBatteryFrom(c.ok, s), c.hasBattery) << c.machine;
    }
}

TEST(Win32Process, ImagePathOfProcessZeroIsNothing) {
    EXPECT_FALSE(Win32::ImagePath(0).has_value());
}

TEST(Win32Process, UnknownPrivilegeIsNotEnabled) {
    EXPECT_FALSE(Win32::EnablePrivilege("SeNoSuchThingPrivilege"));
    Win32::Luid luid;
    EXPECT_FALSE(Win32::LookupPrivilegeValue(nullptr, "SeNoSuchThingPrivilege", luid));
    // Read straight after the failed lookup, before the next call can replace the error.
    EXPECT_EQ(Win32::LastError(), Win32::kErrorNoSuchPrivilege);
    ASSERT_TRUE(Win32::LookupPrivilegeValue(nullptr, "SeShutdownPrivilege", luid));
    EXPECT_EQ(luid, (Win32::Luid{19, 0}));
}

TEST(Processors, AtLeastOne) {
    EXPECT_GE(Processors::LogicalCount(), 1);
}

}  // namespace
}  // namespace kz
