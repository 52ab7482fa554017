/*
 * Exercises the benchmark from its measuring phases to its saved history, its comparison and its
 * JSON form. The phase tests do real CPU, memory and disk work, or pass a write callback to the
 * disk phase. The history tests hand fixed phases to the full run and read the outcome back
 * through the loader. Those tests share one history file on disk, which their fixture removes
 * before and after each test. The last test starts this same executable twice, with an environment
 * variable telling the children to save at the same time.
 */
#include "core/performance/benchmark.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/performance/scratch_file.h"
#include "core/platform/shell.h"
#include "core/storage/paths.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {
namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

// The history is a real file at one path, so entries left by another test would upset the exact
// counts checked here.
class BenchmarkHistory : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Benchmark::HistoryPath().parent_path());
        // A missing file is not an error for fs::remove, so this works on a first run and also
        // clears what an aborted run left.
        fs::remove(Benchmark::HistoryPath());
    }
    void TearDown() override { fs::remove(Benchmark::HistoryPath()); }
};

TEST(BenchmarkPhases, MeasureTheMachineForReal) {
    const std::uint64_t hashed = Benchmark::HashFor(0.05);
    EXPECT_GT(hashed, 0u);
    // The count must grow in whole chunks of 8 MiB, which is 8,388,608 bytes, so a partly hashed
    // chunk would show up as a remainder.
    EXPECT_EQ(hashed % static_cast<std::uint64_t>(8 * kMiB), 0u);
    EXPECT_GT(Benchmark::CpuSingle(0.2), 0);
    EXPECT_GT(Benchmark::CpuMulti(0.2), 0);
    EXPECT_GT(Benchmark::MemoryBandwidth(16, 2), 0);
    // A first argument of 0 must give exactly 0; a NaN from dividing nothing by a time would fail
    // this comparison.
    EXPECT_EQ(Benchmark::MemoryBandwidth(0, 2), 0);
}

TEST(BenchmarkPhases, DiskWritesReadsAndRemovesItsFile) {
    std::string error;
    // Asked for before the run so that the same path can be checked afterwards; an empty path
    // means failure, with the reason in error.
    const fs::path scratch = ScratchFile::DefaultPath(&error);
    ASSERT_FALSE(scratch.empty()) << error;
    const Benchmark::DiskSpeedResult r = Benchmark::DiskSpeed(8);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_GT(r.WriteMbs, 0);
    EXPECT_GT(r.ReadMbs, 0);
    // symlink_status does not follow links, so even a dangling link left at the path would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch)));
}

TEST(BenchmarkPhases, FailedWriteEndsThePhaseAndRemovesTheFile) {
    std::string error;
    const fs::path scratch = ScratchFile::DefaultPath(&error);
    ASSERT_FALSE(scratch.empty()) << error;
    int calls = 0;
    // The callback stands in for the write: it accepts the first block and fails the second,
    // handing its text over through why.
    const Benchmark::DiskSpeedResult r = Benchmark::DiskSpeed(16, [&](std::span<const std::uint8_t>, std::string* why) {
        EXPECT_TRUE(fs::exists(scratch));  // the real file is open meanwhile
        if (++calls < 2) return true;
        *why = "No queda espacio en el disco.";
        return false;
    });
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, "No queda espacio en el disco.");
    // At the 4 MiB a block that the cases in the next test imply, 16 would take 4 blocks, so 2
    // calls show that the phase stopped at the failure.
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch)));
}

TEST(BenchmarkPhases, BlocksGoThroughTheSeamAndRatesFollowTheBytesMoved) {
    // Each pair holds the size asked for and the blocks expected, a whole division by 4: 7 gives 1
    // block and drops the remainder, while 3 gives none and still succeeds.
    const std::pair<int, int> cases[] = {{512, 128}, {8, 2}, {7, 1}, {3, 0}, {0, 0}};
    for (const auto& [mib, blocks] : cases) {
        int counted = 0;
        const Benchmark::DiskSpeedResult r =
            Benchmark::DiskSpeed(mib, [&](std::span<const std::uint8_t> block, std::string*) {
                EXPECT_EQ(block.size(), Benchmark::kBlockBytes);
                ++counted;
                return true;
            });
        ASSERT_TRUE(r.Ok) << mib << ": " << r.Error;
        EXPECT_EQ(counted, blocks) << mib;
        // Nothing reached the file, so nothing was read back.
        EXPECT_EQ(r.ReadMbs, 0) << mib;
        // With no block written there is nothing to divide by the time, and the rate must be a
        // plain 0.
        if (blocks == 0) {
            EXPECT_EQ(r.WriteMbs, 0) << mib;
        }
    }
}

// Constant phases make the outcome of a full run predictable; only the background load varies, and
// std::nullopt plays a counter that could not be read.
Benchmark::Phases FixedPhases(std::optional<double> load) {
    Benchmark::Phases p;
    p.cpuSingle = [] { return 500.5; };
    p.cpuMulti = [] { return 3000.0; };
    p.memory = [] { return 12.34; };
    p.disk = [] { return Benchmark::DiskSpeedResult{true, 900.0, 2100.0, ""}; };
    p.timerDeltaAvgMs = [] { return 0.0625; };  // 62.5 µs: halves to even
    p.backgroundLoad = [load] { return load; };
    return p;
}

TEST_F(BenchmarkHistory, RunReportsEveryStepAddsTheNotesAndSaves) {
    std::vector<std::pair<std::string, double>> steps;
    const auto outcome = Benchmark::RunAll(
        "prueba", [&](const std::string& s, double f) { steps.emplace_back(s, f); }, FixedPhases(4.0));
    ASSERT_TRUE(outcome.Result) << outcome.Error;
    // Names, order and fractions are all compared exactly, so a new or reordered step must be
    // added here too.
    EXPECT_EQ(steps, (std::vector<std::pair<std::string, double>>{{"CPU (1 hilo)", 0},
                                                                  {"CPU (todos los hilos)", 0.2},
                                                                  {"Memoria", 0.4},
                                                                  {"Disco", 0.6},
                                                                  {"Latencia del temporizador", 0.85},
                                                                  {"Listo", 1}}));
    const BenchResult& r = *outcome.Result;
    EXPECT_EQ(r.Notes, std::vector<std::string>{Benchmark::kCacheNote});
    EXPECT_EQ(r.Label, "prueba");
    // 0.0625 ms is 62.5 µs, and the tie goes to the even 62; rounding halves up would give 63.
    EXPECT_EQ(r.TimerLatencyUs, 62);
    // A date and time such as 2026-01-02T03:04:05 has 19 characters, with the T at index 10.
    EXPECT_EQ(r.Created.size(), 19u);
    EXPECT_EQ(r.Created[10], 'T');
    const auto stored = Benchmark::Load();
    ASSERT_EQ(stored.size(), 1u);
    // The whole record is compared, so a field lost between saving and loading fails here.
    EXPECT_EQ(stored[0], r);

    // The empty progress callback must be accepted. A load of 30.6 is above the limit of 30 and
    // appears in the note rounded to 31.
    const auto busy = Benchmark::RunAll("", {}, FixedPhases(30.6));
    ASSERT_TRUE(busy.Result);
    EXPECT_EQ(busy.Result->Notes,
              (std::vector<std::string>{Benchmark::kCacheNote,
                                        "Había 31 % de uso de CPU de otros programas: el resultado puede ser menor."}));
    // Exactly 30 % and an unreadable counter add nothing.
    EXPECT_EQ(Benchmark::RunAll("", {}, FixedPhases(30.0)).Result->Notes.size(), 1u);
    EXPECT_EQ(Benchmark::RunAll("", {}, FixedPhases(std::nullopt)).Result->Notes.size(), 1u);
    // One labelled run and three unlabelled ones have been saved since SetUp cleared the file.
    EXPECT_EQ(Benchmark::Load().size(), 4u);
}

TEST_F(BenchmarkHistory, FailingPhaseSavesNothing) {
    Benchmark::Phases p = FixedPhases(0.0);
    // The phases reported ahead of the disk succeed, yet their figures must not be saved as a
    // partial result.
    p.disk = [] { return Benchmark::DiskSpeedResult{false, 0, 0, "No se pudo crear el archivo de prueba de disco"}; };
    const auto outcome = Benchmark::RunAll("", {}, p);
    EXPECT_FALSE(outcome.Result);
    EXPECT_EQ(outcome.Error, "No se pudo crear el archivo de prueba de disco");
    EXPECT_TRUE(Benchmark::Load().empty());
}

TEST(BenchmarkCompare, ChangePerKeyPositiveWhenBetter) {
    BenchResult a, b;
    // A starting value of 0 allows no percentage, so cpu_single_mb_s is missing from the expected
    // map, as are the fields left unset.
    a.CpuSingleMbs = 0;
    b.CpuSingleMbs = 400;
    a.CpuMultiMbs = 1000;
    b.CpuMultiMbs = 1100;
    // Lower is better for latency, so the sign is turned round: from 200 to 150 is (200 - 150) /
    // 200, or +25 %. Disk reads falling from 2000 to 1500 give -25 %.
    a.TimerLatencyUs = 200;
    b.TimerLatencyUs = 150;
    a.DiskReadMbs = 2000;
    b.DiskReadMbs = 1500;
    const auto change = Benchmark::Compare(a, b);
    EXPECT_EQ(change, (std::map<std::string, double>{
                          {"cpu_multi_mb_s", 10.0}, {"timer_latency_us", 25.0}, {"disk_read_mb_s", -25.0}}));
}

TEST(BenchResultJson, KeysInOrderAndTolerantReading) {
    BenchResult r;
    r.Created = "2026-01-02T03:04:05";
    r.CpuSingleMbs = 1.5;
    r.Notes = {"a", "b"};
    const JsonValue j = r.ToJson();
    std::vector<std::string> keys;
    // The expected order is not alphabetical, so the JSON type has to keep keys in the order they
    // were inserted.
    for (const auto& item : j.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"created", "cpu_single_mb_s", "cpu_multi_mb_s", "memory_gb_s",
                                        "disk_write_mb_s", "disk_read_mb_s", "timer_latency_us", "label", "notes"}));
    EXPECT_EQ(BenchResult::From(j), r);
    // Values of the wrong type fall back to the field's default instead of failing, while a bad
    // note becomes an empty string and keeps its place in the list.
    const JsonValue odd = JsonValue::parse(R"({"created": 5, "memory_gb_s": "x", "notes": ["n", 3, null]})");
    const BenchResult read = BenchResult::From(odd);
    EXPECT_EQ(read.Created, "");
    EXPECT_EQ(read.MemoryGbs, 0);
    EXPECT_EQ(read.Notes, (std::vector<std::string>{"n", "", ""}));
    EXPECT_TRUE(BenchResult::From(JsonValue::parse(R"({"notes": "n"})")).Notes.empty());
    EXPECT_EQ(BenchResult::From(JsonValue::array()), BenchResult{});
}

TEST_F(BenchmarkHistory, BadFilesLoadAsEmptyAndSavesKeepTheNewest50) {
    EXPECT_TRUE(Benchmark::Load().empty());
    // Text that is not JSON, an object and null all lack the array expected at the top level.
    for (const char* text : {"no es json", "{\"a\": 1}", "null"}) {
        test::WriteBytes(Benchmark::HistoryPath(), text);
        EXPECT_TRUE(Benchmark::Load().empty()) << text;
    }
    // Only the object survives: the number, the string and the nested array are skipped without
    // losing the good entry.
    test::WriteBytes(Benchmark::HistoryPath(), R"([1, "x", {"label": "uno"}, []])");
    ASSERT_EQ(Benchmark::Load().size(), 1u);
    EXPECT_EQ(Benchmark::Load()[0].Label, "uno");

    fs::remove(Benchmark::HistoryPath());
    // Labels run from 0 to 50, one more than the limit, so the oldest, 0, is dropped and the rest
    // stay oldest first.
    for (int i = 0; i < 51; ++i) {
        BenchResult r;
        r.Label = std::to_string(i);
        ASSERT_TRUE(Benchmark::Save(r));
    }
    const auto stored = Benchmark::Load();
    ASSERT_EQ(stored.size(), 50u);
    EXPECT_EQ(stored.front().Label, "1");
    EXPECT_EQ(stored.back().Label, "50");
}

// Two children save 40 entries together, which stays under the history's limit of 50; above 25
// each, trimming would look like lost saves.
constexpr int kChildSaves = 20;
const char* const kSaverFlag = "KZ_BENCH_SAVER";

// A null value removes the variable. On Windows an empty string passed to _putenv_s does the same.
void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Run only as a child of the test below.
TEST(BenchmarkSaver, DISABLED_Save) {
    // Without the variable the test skips, so running all disabled tests by hand adds nothing to
    // the history.
    const char* who = std::getenv(kSaverFlag);
    if (!who) GTEST_SKIP() << "only runs as a child of BenchmarkHistory.TwoProcessesSavingLoseNothing";
    for (int i = 0; i < kChildSaves; ++i) {
        BenchResult r;
        r.Label = std::string(who) + std::to_string(i);
        EXPECT_TRUE(Benchmark::Save(r));
    }
}

// The children run a plain TEST rather than one on the fixture, whose SetUp and TearDown would
// delete what the other child had saved.
TEST_F(BenchmarkHistory, TwoProcessesSavingLoseNothing) {
    const std::string self = Paths::ToUtf8(test::SelfPath());
    const std::string args = "--gtest_filter=BenchmarkSaver.DISABLED_Save --gtest_also_run_disabled_tests";
    CommandResult ra, rb;
    // Set before the threads start and cleared after they are joined, because the children inherit
    // it and changing the environment while other threads read it is a race.
    SetEnv(kSaverFlag, "hijo");
    std::thread a([&] { ra = Shell::Start(self, args, 300); });
    std::thread b([&] { rb = Shell::Start(self, args, 300); });
    a.join();
    b.join();
    SetEnv(kSaverFlag, nullptr);
    EXPECT_EQ(ra.Code, 0) << ra.Output << ra.Error;
    EXPECT_EQ(rb.Code, 0) << rb.Output << rb.Error;
    // A child whose filter matched nothing, or whose test was skipped, also exits with 0, so the
    // output must show that one test really passed.
    EXPECT_NE(ra.Output.find("[  PASSED  ] 1 test"), std::string::npos) << ra.Output;
    // Two savers that each read the old list and wrote it back would overwrite one another and
    // leave fewer than 40.
    EXPECT_EQ(Benchmark::Load().size(), static_cast<std::size_t>(2 * kChildSaves));
}

}  // namespace
}  // namespace kz
