// The graphics event providers' check and repair on the simulated machine's
// registry and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/analysis/event_providers.h"
#include "core/platform/registry.h"
#include "core/storage/paths.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {

namespace F = Frames;

// An empty sub names the Publishers key itself; the backslash is added only with a sub, so that
// path has no trailing separator.
std::string Full(std::string_view sub) {
    return "HKLM\\" + std::string(F::kPublishersKey) + (sub.empty() ? "" : "\\" + std::string(sub));
}

void DeleteKey(std::string_view sub) {
    sim::Machine::Write([&](JsonValue& doc) { sim::registry::DeleteKey(doc, Full(sub), sim::RegView::Bit64, true); });
}

std::string Log() {
    return test::ReadBytes(Paths::LogFile());
}

class EventProvidersSim : public ::testing::Test {
protected:
    // The log is deleted before each test because the tests compare its whole text or count its
    // lines. The error_code overload keeps a log that does not exist yet from throwing.
    void SetUp() override {
        std::error_code ec;
        std::filesystem::remove(Paths::LogFile(), ec);
    }
    sim::testing::FreshMachine machine_;
};

TEST_F(EventProvidersSim, TheSeedHasAllSixAndAMissingPublishersKeyCountsSix) {
    EXPECT_EQ(F::MissingProviders(), 0);
    DeleteKey("");
    EXPECT_EQ(F::MissingProviders(), 6);
}

TEST_F(EventProvidersSim, RestoresOnlyMissingRowsWhoseMessageFileExists) {
    // DXGI and Win32k missing; only DXGI's message file is on the disk.
    DeleteKey(F::kEventProviders[0].Guid);
    DeleteKey(F::kEventProviders[4].Guid);
    // The file table is read, edited and stored back as a whole. The lambda runs at once, so the
    // other files stay as they were and only Win32k's message file is gone.
    machine_.Set("/files", [&] {
        JsonValue files = machine_.Get("/files");
        files.erase("C:\\WINDOWS\\system32\\win32kbase.sys");
        return files;
    }());
    ASSERT_EQ(F::MissingProviders(), 2);

    // Of the two missing rows one can be written, so the repair returns 1 and the next count is 2
    // - 1 = 1.
    EXPECT_EQ(F::EnsureProviders(), 1);
    EXPECT_EQ(F::MissingProviders(), 1);
    const std::string key = std::string(F::kPublishersKey) + "\\" + std::string(F::kEventProviders[0].Guid);
    EXPECT_EQ(Reg::Get(Hive::LocalMachine, key, ""), RegValue(std::string("Microsoft-Windows-DXGI")));
    auto values = Reg::Values(Hive::LocalMachine, key);
    // Three values are the unnamed one holding the provider's name plus the two file values
    // checked below. Both must be ExpandSz, since their text keeps %SystemRoot% unexpanded.
    ASSERT_EQ(values.size(), 3u);
    for (const char* name : {"MessageFileName", "ResourceFileName"}) {
        auto it = std::find_if(values.begin(), values.end(), [&](const Reg::RegEntry& e) { return e.Name == name; });
        ASSERT_NE(it, values.end()) << name;
        EXPECT_EQ(it->Kind, RegKind::ExpandSz);
        EXPECT_EQ(it->Value, RegValue(std::string("%SystemRoot%\\system32\\dxgi.dll")));
    }
    EXPECT_NE(Log().find("] FPS: restaurados 1 proveedores de eventos gráficos en WINEVT\\Publishers\n"),
              std::string::npos);
}

TEST_F(EventProvidersSim, NothingMissingWithoutElevationWritesAndLogsNothing) {
    // Without administrator rights a write fails and is logged, as the next test shows, so an
    // unchanged registry and an empty log mean that no write was tried.
    machine_.Set("/system/is_admin", false);
    const JsonValue before = machine_.Get("/registry");
    EXPECT_EQ(F::EnsureProviders(), 0);
    EXPECT_EQ(machine_.Get("/registry"), before);
    EXPECT_EQ(Log(), "");
}

TEST_F(EventProvidersSim, AFailedWriteIsLoggedWithItsKindAndStops) {
    DeleteKey(F::kEventProviders[1].Guid);
    DeleteKey(F::kEventProviders[2].Guid);
    machine_.Set("/system/is_admin", false);
    // The return value counts rows written, not rows found missing: here it is 0 while two are
    // still absent.
    EXPECT_EQ(F::EnsureProviders(), 0);
    EXPECT_EQ(F::MissingProviders(), 2);
    const std::string log = Log();
    EXPECT_NE(log.find("] FPS: no se pudieron restaurar los proveedores de eventos: UnauthorizedAccessException\n"),
              std::string::npos);
    // It stopped at the first failure: one line, and no count line.
    EXPECT_EQ(log.find("FPS:"), log.rfind("FPS:"));
}

}  // namespace
}  // namespace kz
