// The repairs that clean real folders and the Windows Update modes that
// write the registry, on the simulated machine (its drive C: is a folder of
// the test's sandbox; its registry is the machine's).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/platform/culture.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "core/tools/win_tools.h"
#include "sim/drive.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
namespace WinTools = kz::WinTools;
using kz::JsonValue;
using kz::ToolResult;

// Passed whole to the simulated registry's own reader, so what is asserted about the pause values
// does not pass through the code under test.
constexpr const char* kUx = "HKLM\\SOFTWARE\\Microsoft\\WindowsUpdate\\UX\\Settings";

std::string LogText() {
    return kz::test::ReadBytes(kz::Paths::LogFile());
}

// The drive must exist before a path on it can be mapped. An unmapped path fails the test by
// EXPECT, not ASSERT, since this returns a value; the caller then goes on with an empty path.
fs::path Local(const char* windowsPath) {
    kz::sim::drive::EnsureCreated();
    auto p = kz::sim::drive::LocalPath(windowsPath);
    EXPECT_TRUE(p.has_value()) << windowsPath;
    return p.value_or(fs::path());
}

class WinToolsSim : public ::testing::Test {
protected:
    // machine_ is built before SetUp runs, so both folders are resolved on the fresh machine that
    // the test body also uses.
    void SetUp() override {
        std::error_code ec;
        fs::remove(kz::Paths::StateFile(), ec);
        download_ = Local("C:\\WINDOWS\\SoftwareDistribution\\Download");
        catroot_ = Local("C:\\WINDOWS\\System32\\catroot2");
    }
    // A missing or non-text entry becomes "", which makes a comparison with "running" fail
    // readably instead of letting get throw.
    std::string Service(const char* name) const {
        JsonValue v = machine_.Get(std::string("/services_runtime/") + name);
        return v.is_string() ? v.get<std::string>() : std::string();
    }

    kz::sim::testing::FreshMachine machine_;
    kz::test::TempDir sandbox_;
    fs::path download_, catroot_;
};

TEST_F(WinToolsSim, UpdateResetEmptiesBothCachesRemovingLinksAsLinks) {
    // If the seed left either folder empty, the emptiness checks after the repair would prove
    // nothing.
    ASSERT_FALSE(fs::is_empty(download_));
    ASSERT_FALSE(fs::is_empty(catroot_));
    const fs::path canary = sandbox_.path() / "canary";
    fs::create_directories(canary);
    std::ofstream(canary / "keep.txt") << "keep";
    // One link to a folder and one to a file, both leading out of the caches. A clean that
    // followed them would delete keep.txt, which is checked below.
    fs::create_directory_symlink(canary, download_ / "link_to_canary");
    fs::create_symlink(canary / "keep.txt", catroot_ / "file_link");

    EXPECT_EQ(WinTools::RunFix("wu_reset"),
              (ToolResult{true, "Windows Update reparado. Vuelve a buscar actualizaciones."}));
    // Only the contents go: the Download folder itself has to remain.
    EXPECT_TRUE(fs::is_directory(download_));
    EXPECT_TRUE(fs::is_empty(download_));
    EXPECT_TRUE(fs::is_empty(catroot_));
    EXPECT_TRUE(fs::exists(canary / "keep.txt"));
    for (const char* s : {"wuauserv", "BITS", "CryptSvc", "UsoSvc"}) EXPECT_EQ(Service(s), "running") << s;
    const std::string file = kz::test::ReadBytes(WinTools::FixLogPath("wu_reset"));
    // Exact totals, so a change to the cache files in the seed must be carried over to these
    // numbers.
    EXPECT_NE(file.find("Download: 4202496 bytes liberados, 0 en uso"), std::string::npos) << file;
    EXPECT_NE(file.find("catroot2: 1114112 bytes liberados, 0 en uso"), std::string::npos) << file;
}

TEST_F(WinToolsSim, UpdateResetWithADisabledServiceEmptiesTheCachesAndSaysItFailed) {
    // Start value 4 marks a service as disabled, so wuauserv cannot be started again and the
    // repair reports failure even though Download is emptied.
    machine_.Set("/registry/HKLM\\SYSTEM\\CurrentControlSet\\Services\\wuauserv/Start/value", 4);
    EXPECT_EQ(WinTools::RunFix("wu_reset"),
              (ToolResult{false, "No se pudo reparar. ¿Abriste KORVANE como administrador?"}));
    EXPECT_TRUE(fs::is_empty(download_));
    const std::string file = kz::test::ReadBytes(WinTools::FixLogPath("wu_reset"));
    EXPECT_NE(file.find("el servicio está deshabilitado"), std::string::npos) << file;
    EXPECT_EQ(Service("BITS"), "running");  // the others start all the same
}

// SystemRoot points at a folder with the same layout, and neither it nor the real cache may lose
// files. The result of RunFix is not checked, only what is left on disk.
TEST_F(WinToolsSim, UpdateResetLeavesTheCachesWhenSystemRootIsNotTheWindowsFolder) {
    const fs::path elsewhere = sandbox_.path() / "otro";
    fs::create_directories(elsewhere / "SoftwareDistribution" / "Download");
    std::ofstream(elsewhere / "SoftwareDistribution" / "Download" / "keep.cab") << "keep";
    machine_.Set("/environment/SystemRoot", elsewhere.string());
    WinTools::RunFix("wu_reset");
    EXPECT_FALSE(fs::is_empty(download_));
    EXPECT_TRUE(fs::exists(elsewhere / "SoftwareDistribution" / "Download" / "keep.cab"));
}

TEST_F(WinToolsSim, ShaderResetSumsTheThreeCleans) {
    // Fixes the decimal comma that the expected "4,0 MB" needs.
    kz::ScopedCulture culture("es-ES");
    const fs::path nvidia = Local("C:\\Users\\Jugador\\AppData\\Local\\NVIDIA\\DXCache");
    fs::create_directories(nvidia);
    std::ofstream(nvidia / "a.bin", std::ios::binary) << std::string(1048576, 'n');
    // 3 MiB of DirectX cache in the seed, 1 MiB of NVIDIA's here.
    EXPECT_EQ(WinTools::RunFix("shader_reset"),
              (ToolResult{true,
                          "Caché de sombreadores borrada (4,0 MB). El primer arranque de cada juego tardará un poco "
                          "más."}));
    EXPECT_TRUE(fs::is_empty(nvidia));
    const std::string file = kz::test::ReadBytes(WinTools::FixLogPath("shader_reset"));
    // 3145728 seeded bytes plus the 1048576 written above give 4194304, shown to the user as 4,0
    // MB.
    EXPECT_NE(file.find("\r\n\r\nLiberados 4194304 bytes."), std::string::npos) << file;
    // The AMD clean is logged too, though this test puts nothing in a folder for it.
    EXPECT_NE(LogText().find("Limpieza amd_cache: "), std::string::npos);
}

TEST_F(WinToolsSim, AStandardUserCannotChangeTheMode) {
    // Has to come before the rights are dropped: the refusals below are only meaningful with an
    // active pause to preserve.
    ASSERT_TRUE(WinTools::SetUpdateMode("pause").Ok);
    machine_.Set("/system/is_admin", false);
    const ToolResult refused{false, "No se pudo cambiar (se necesita administrador)."};
    EXPECT_EQ(WinTools::SetUpdateMode("security"), refused);
    EXPECT_EQ(WinTools::UpdateMode(), "pause");
    EXPECT_NE(LogText().find("Windows Update -> security: error"), std::string::npos);
    // The pause values that are there cannot be removed either.
    EXPECT_EQ(WinTools::SetUpdateMode("default"), refused);
    // Reads the value itself, so a mode that merely still reports "pause" is not enough.
    EXPECT_TRUE(kz::sim::registry::GetValue(kUx, "PauseUpdatesExpiryTime").has_value());
    EXPECT_EQ(WinTools::UpdateMode(), "pause");
}

}  // namespace
