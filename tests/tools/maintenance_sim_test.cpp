// The maintenance run on the simulated machine's seeded drive.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "core/tools/maintenance.h"
#include "sim/drive.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Runs the maintenance against a seeded simulated drive and checks what it deletes, logs and
// stores. Run cleans the user_temp and dx_cache targets, returns an entry with the time, bytes and
// skipped count, and appends it to a list in the state file, which History reads back. The list is
// shared state, so each test first puts it into a known shape.
TEST(Maintenance, CleansTheTwoTargetsAndRecordsTheRun) {
    kz::sim::testing::FreshMachine machine;
    kz::ScopedCulture culture("es-ES");
    // The clock stands still, so the time worked out again below matches the one in the entry.
    kz::ScopedManualClock clock;
    kz::State::Update([](kz::JsonValue& doc) { doc.erase(kz::Maintenance::kStateKey); });
    const fs::path temp = kz::sim::drive::Root('C') / "Users" / "Jugador" / "AppData" / "Local" / "Temp";
    const fs::path windowsTemp = kz::sim::drive::Root('C') / "WINDOWS" / "Temp";
    auto entry = kz::Maintenance::Run();
    // The first four sizes make 388181 bytes and the last two 3145728, which the log lines below
    // show as 0,4 and 3,0 MB. Their sum, 3533909, shows as 3,4 MB.
    EXPECT_EQ(entry["freed_bytes"], 48213 + 12288 + 262144 + 65536 + 1048576 + 2097152);
    EXPECT_EQ(entry["skipped"], 0);
    EXPECT_EQ(entry["when"], kz::Clock::FormatLocal(kz::Clock::Now(), "yyyy-MM-dd") + "T" +
                                 kz::Clock::FormatLocal(kz::Clock::Now(), "HH:mm:ss"));
    std::vector<std::string> keys;
    for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
    // The order counts: the entry keeps its members as they were added, while sorted keys would
    // put freed_bytes first.
    EXPECT_EQ(keys, (std::vector<std::string>{"when", "freed_bytes", "skipped"}));
    EXPECT_TRUE(fs::is_directory(temp));
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_TRUE(fs::exists(windowsTemp / "MpCmdRun.log"));  // not a maintenance target
    auto history = kz::Maintenance::History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0], entry);
    const std::string log = kz::test::ReadBytes(kz::Paths::LogFile());
    EXPECT_NE(log.find("Limpieza user_temp: 0,4 MB liberados, 0 en uso"), std::string::npos);
    EXPECT_NE(log.find("Limpieza dx_cache: 3,0 MB liberados, 0 en uso"), std::string::npos);
    EXPECT_NE(log.find("Mantenimiento programado: 3,4 MB liberados, 0 en uso"), std::string::npos);
}

TEST(Maintenance, KeepsTheLastThirtyRunsAndReplacesAValueThatIsNoList) {
    kz::sim::testing::FreshMachine machine;
    kz::State::Update([](kz::JsonValue& doc) { doc[kz::Maintenance::kStateKey] = 7; });
    kz::Maintenance::Run();
    EXPECT_EQ(kz::Maintenance::History().size(), 1u);
    kz::State::Update([](kz::JsonValue& doc) {
        auto& runs = doc[kz::Maintenance::kStateKey];
        runs = kz::JsonValue::array();
        // Thirty numbered runs and a null make 31 elements. History skips the null but Run counts
        // it: the new entry makes 32, the oldest two are dropped, and the list starts at "3".
        for (int i = 1; i <= 30; ++i) runs.push_back(kz::JsonValue{{"when", std::to_string(i)}});
        runs.push_back(nullptr);
    });
    EXPECT_EQ(kz::Maintenance::History().size(), 30u);  // the null left out
    kz::Maintenance::Run();
    auto runs = kz::State::Load()[kz::Maintenance::kStateKey];
    ASSERT_EQ(runs.size(), 30u);
    EXPECT_EQ(runs[0]["when"], "3");
    EXPECT_TRUE(runs[29].contains("freed_bytes"));
    EXPECT_EQ(kz::Maintenance::RunFromCommandLine(), 0);
}

}  // namespace
