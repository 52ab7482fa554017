// The simulated sfc.exe and DISM.exe: the command lines the repairs run,
// anything else refused, and elevation required as on Windows.
#include <gtest/gtest.h>

#include <string>

#include "sim/commands.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::sim::CommandOutput;

TEST(RepairTools, TheRepairCommandLinesSucceedElevatedOnly) {
    kz::sim::testing::FreshMachine machine;
    // Each row carries both exit codes, so one table serves both passes.
    struct Case {
        const char* program;
        const char* arguments;
        int elevated;  // exit code as administrator
        int standard;  // and as a standard user
        const char* lastLine;
    };
    // Without elevation DISM gives 740, Windows' "elevation required", and sfc just 1. An
    // unsupported DISM line gives 87 to both users, so its arguments are checked before the
    // rights. Names work with or without .exe and in any letter case.
    const Case cases[] = {
        {"sfc.exe", "/scannow", 0, 1,
         "Protección de recursos de Windows no encontró ninguna infracción de integridad."},
        {"SFC", "/SCANNOW", 0, 1, "Protección de recursos de Windows no encontró ninguna infracción de integridad."},
        {"DISM.exe", "/Online /Cleanup-Image /RestoreHealth", 0, 740, "La operación se completó correctamente."},
        {"dism", "/online /cleanup-image /startcomponentcleanup", 0, 740, "La operación se completó correctamente."},
        {"DISM.exe", "/Online /Cleanup-Image /RestoreHealth /Source:x", 87, 87, nullptr},
        {"sfc.exe", "/verifyonly", 1, 1, nullptr},
    };
    // One machine serves both passes; only the elevation flag changes between them.
    for (bool admin : {true, false}) {
        machine.Set("/system/is_admin", admin);
        for (const Case& c : cases) {
            CommandOutput r = kz::sim::Run(c.program, c.arguments);
            EXPECT_EQ(r.exitCode, admin ? c.elevated : c.standard) << c.program << " " << c.arguments;
            // Rows that fail have no last line, and a std::string must not be built from a null
            // pointer.
            if (admin && c.lastLine) {
                EXPECT_NE(r.out.find(std::string(c.lastLine) + "\r\n"), std::string::npos) << r.out;
            }
        }
    }
}

}  // namespace
