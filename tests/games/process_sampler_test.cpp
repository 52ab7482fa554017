// The sampler over injected process figures and a hand-driven clock.
#include "core/games/process_sampler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>

#include "core/platform/clock.h"
#include "core/platform/culture.h"

namespace kz {
namespace {

using ProcessControl::ProcessFacts;
using namespace std::chrono_literals;

// Each test fills the fixture's process list, calls Sample, moves the manual clock and samples
// again, because a share exists only between two readings of the same process. The sampler pulls
// the list through a callback at each call, so a test changes what it sees by assigning the list
// anew. Expected shares are the processor time used, divided by the elapsed time and by the 4
// processors given to the sampler. The last test needs no sampler and checks a row's text form and
// equality.
constexpr std::uint64_t kMs = 10000;  // 100-ns units in a millisecond
// MemoryMb counts units of 1048576 bytes, so exact fractions of this constant give exact expected
// figures.
constexpr std::uint64_t kMiB = 1048576;

// An empty cpuMs leaves CpuTime100ns unset, which stands for a process whose time can't be read
// and is not the same as 0. Otherwise milliseconds become 100-ns units: 5000 turns into
// 50,000,000.
ProcessFacts Facts(std::uint32_t pid, std::string name, std::optional<std::uint64_t> cpuMs,
                   std::uint64_t memoryBytes = 0, std::uint32_t priority = ProcessControl::kNormalPriorityClass) {
    ProcessFacts f;
    f.Pid = pid;
    f.Name = std::move(name);
    if (cpuMs) f.CpuTime100ns = *cpuMs * kMs;
    f.WorkingSetBytes = memoryBytes;
    f.PriorityClass = priority;
    // Reads f.Name and not name, which has been moved from by now.
    f.Path = "C:\\Programas\\" + f.Name + ".exe";
    return f;
}

// A sampler over a list the test changes between samples.
class SamplerTest : public ::testing::Test {
protected:
    std::vector<ProcessFacts> processes;
    // Declared before the sampler, so the manual clock is in place when the sampler is built and
    // is still there when it is destroyed.
    ScopedManualClock clock;
    // The callback captures the fixture and returns a copy of the list as it is at the moment of
    // each Sample call. The 4 is the processor count that shares are divided by.
    ProcessSampler sampler{[this] { return processes; }, 4};

    // Finds a row by id where a test doesn't depend on order. The pointer leads into rows, so that
    // vector must outlive it; null means the process has no row.
    const ProcInfo* Row(const std::vector<ProcInfo>& rows, std::int32_t pid) {
        for (const auto& r : rows)
            if (r.Pid == pid) return &r;
        return nullptr;
    }
};

TEST_F(SamplerTest, FirstSampleShowsZeroThenSharesOfTheWholeMachine) {
    processes = {Facts(100, "game", 5000), Facts(200, "chrome", 1000), Facts(300, "idle", 0)};
    // There is no earlier reading yet, so even the 5000 ms that game has already used must not
    // count as a share.
    for (const auto& row : sampler.Sample(10)) EXPECT_EQ(row.Cpu, 0) << row.Name;

    // One second later: 2 s of processor time on 4 processors is half the machine.
    clock->Advance(1000ms);
    // game gains 2000 ms and chrome 100 ms: 100 / 1000 / 4 is 2.5 %. The rows come back in order
    // of share, which the indexes below rely on.
    processes = {Facts(100, "game", 7000), Facts(200, "chrome", 1100), Facts(300, "idle", 0)};
    const auto rows = sampler.Sample(10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Name, "game.exe");
    EXPECT_EQ(rows[0].Cpu, 50.0);
    EXPECT_EQ(rows[1].Name, "chrome.exe");
    EXPECT_EQ(rows[1].Cpu, 2.5);
    EXPECT_EQ(rows[2].Cpu, 0);
}

// Both intervals add the same 200 ms of processor time but differ in length. Measuring from the
// first sample instead would give 400 / 2500 / 4, or 4 %, the second time.
TEST_F(SamplerTest, SharesAreMeasuredSinceThePreviousSampleOfEachProcess) {
    processes = {Facts(100, "a", 0)};
    sampler.Sample(10);
    clock->Advance(500ms);
    processes = {Facts(100, "a", 200)};
    EXPECT_EQ(sampler.Sample(10)[0].Cpu, 10.0);  // 200 ms / 500 ms / 4
    clock->Advance(2000ms);
    processes = {Facts(100, "a", 400)};
    EXPECT_EQ(sampler.Sample(10)[0].Cpu, 2.5);  // 200 ms / 2000 ms / 4
}

// The new process under id 100 has used 10 ms where the old one had 90000. The times are unsigned,
// so a plain subtraction would wrap to a huge number.
TEST_F(SamplerTest, ReusedIdNeverShowsANegativeShare) {
    processes = {Facts(100, "old", 90000)};
    sampler.Sample(10);
    clock->Advance(1000ms);
    processes = {Facts(100, "new", 10)};
    const auto rows = sampler.Sample(10);
    EXPECT_EQ(rows[0].Cpu, 0);
    // Negative zero compares equal to 0, so the check above would let it through; only the sign
    // bit tells them apart.
    EXPECT_FALSE(std::signbit(rows[0].Cpu));
}

TEST_F(SamplerTest, UnreadableProcessorTimeIsZeroAndNotRemembered) {
    processes = {Facts(100, "locked", std::nullopt)};
    EXPECT_EQ(sampler.Sample(10)[0].Cpu, 0);
    clock->Advance(1000ms);
    // Readable now: still no previous reading, so still 0.
    processes = {Facts(100, "locked", 4000)};
    EXPECT_EQ(sampler.Sample(10)[0].Cpu, 0);
    clock->Advance(1000ms);
    // An unreadable sample also drops the 4000 ms reading before it. Were that kept, the last
    // sample would show 4000 / 2000 / 4, or 50 %, and not 0.
    processes = {Facts(100, "locked", std::nullopt)};
    EXPECT_EQ(sampler.Sample(10)[0].Cpu, 0);
    clock->Advance(1000ms);
    processes = {Facts(100, "locked", 8000)};
    EXPECT_EQ(sampler.Sample(10)[0].Cpu, 0);
}

TEST_F(SamplerTest, GoneProcessesAreForgotten) {
    processes = {Facts(100, "a", 1000), Facts(200, "b", 1000)};
    sampler.Sample(10);
    clock->Advance(1000ms);
    // Process 100 is missing from this one sample, which is enough to lose its reading. Kept, it
    // would give 2000 / 2000 / 4, or 25 %, on its return.
    processes = {Facts(200, "b", 1400)};
    sampler.Sample(10);
    clock->Advance(1000ms);
    processes = {Facts(100, "a", 3000), Facts(200, "b", 1800)};
    const auto rows = sampler.Sample(10);
    EXPECT_EQ(Row(rows, 100)->Cpu, 0);  // its old reading went with it
    EXPECT_EQ(Row(rows, 200)->Cpu, 10.0);
}

// The clock stands still while the process gains 1000 ms, so the sampler has to avoid dividing by
// an elapsed time of zero.
TEST_F(SamplerTest, NoTimePassedGivesZero) {
    processes = {Facts(100, "a", 1000)};
    sampler.Sample(10);
    processes = {Facts(100, "a", 2000)};
    EXPECT_EQ(sampler.Sample(10)[0].Cpu, 0);
}

TEST_F(SamplerTest, OrdersByShareThenMemoryKeepingTiesAndCutsToTop) {
    processes = {Facts(1, "a", 0, 10 * kMiB), Facts(2, "b", 0, 30 * kMiB), Facts(3, "c", 0, 10 * kMiB),
                 Facts(5, "d", 0, 5 * kMiB), Facts(6, "e", 0, 10 * kMiB)};
    sampler.Sample(10);
    clock->Advance(1000ms);
    // Only d gains time, 400 / 1000 / 4 or 10 %, and so leads despite having the least memory.
    // Then b leads on memory, and a, c and e tie on both figures and keep their order in the list.
    processes = {Facts(1, "a", 0, 10 * kMiB), Facts(2, "b", 0, 30 * kMiB), Facts(3, "c", 0, 10 * kMiB),
                 Facts(5, "d", 400, 5 * kMiB), Facts(6, "e", 0, 10 * kMiB)};
    const auto rows = sampler.Sample(10);
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"d.exe", "b.exe", "a.exe", "c.exe", "e.exe"}));

    const auto top = sampler.Sample(2);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].Name, "b.exe");  // no time passed: every share 0, memory decides
    // A limit of zero or below gives an empty result, not the full list.
    EXPECT_TRUE(sampler.Sample(0).empty());
    EXPECT_TRUE(sampler.Sample(-1).empty());
}

TEST_F(SamplerTest, IdleIsSkippedSystemIsNamedAndFlagsAreSet) {
    ProcessFacts odd = Facts(700, "odd", 0, 0, 0x12345);
    // With no priority, memory or path to read, the row must still appear, with the defaults
    // "Normal", 0 and an empty path.
    odd.PriorityClass.reset();
    odd.WorkingSetBytes.reset();
    odd.Path.clear();
    processes = {Facts(0, "Idle", 0),
                 Facts(4, "System", 0),
                 Facts(500, "svchost", 0),
                 Facts(600, "rt", 0, 0, ProcessControl::kRealtimePriorityClass),
                 odd,
                 Facts(800, "low", 0, 0, ProcessControl::kIdlePriorityClass)};
    const auto rows = sampler.Sample(10);
    // The row is left out for its id 0: the first test has a process named "idle" under id 300,
    // and that one is listed.
    EXPECT_EQ(Row(rows, 0), nullptr);
    ASSERT_NE(Row(rows, 4), nullptr);
    EXPECT_EQ(Row(rows, 4)->Name, "System");
    EXPECT_TRUE(Row(rows, 4)->Critical);
    EXPECT_TRUE(Row(rows, 500)->Critical);
    EXPECT_FALSE(Row(rows, 600)->Critical);
    EXPECT_EQ(Row(rows, 600)->Priority, "Tiempo real");
    EXPECT_EQ(Row(rows, 700)->Priority, "Normal");
    EXPECT_EQ(Row(rows, 700)->MemoryMb, 0);
    EXPECT_EQ(Row(rows, 700)->Path, "");
    EXPECT_EQ(Row(rows, 800)->Priority, "Baja");
    EXPECT_EQ(Row(rows, 800)->Path, "C:\\Programas\\low.exe");
}

TEST_F(SamplerTest, FiguresRoundHalfToEvenToOneDecimal) {
    // Quarters are exact in binary, so 1.25 and 1.75 are true ties and show the rounding rule:
    // 1.25 goes down to 1.2 and 1.75 up to 1.8. The third size, 3/64, is no tie and lies below
    // 0.05.
    processes = {Facts(1, "a", 0, kMiB + kMiB / 4), Facts(2, "b", 0, kMiB + 3 * kMiB / 4),
                 Facts(3, "c", 0, 3 * kMiB / 64)};
    sampler.Sample(10);
    clock->Advance(1000ms);
    // 10 ms over 1 s on 4 processors is 0.25 %: half-way, to the even 0.2.
    processes = {Facts(1, "a", 10, kMiB + kMiB / 4), Facts(2, "b", 30, kMiB + 3 * kMiB / 4),
                 Facts(3, "c", 0, 3 * kMiB / 64)};
    const auto rows = sampler.Sample(10);
    EXPECT_EQ(Row(rows, 1)->Cpu, 0.2);
    EXPECT_EQ(Row(rows, 1)->MemoryMb, 1.2);  // 1.25
    EXPECT_EQ(Row(rows, 2)->Cpu, 0.8);       // 0.75
    EXPECT_EQ(Row(rows, 2)->MemoryMb, 1.8);  // 1.75
    EXPECT_EQ(Row(rows, 3)->MemoryMb, 0);    // 0.046875
}

TEST(ProcInfo, TextFormUsesTheRecordFormAndTheCulture) {
    // Spanish puts a comma in 12,5, while 1024 gets no group separator. The culture is shared
    // state, so it is reset below before the test ends.
    Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    const ProcInfo info{42, "game.exe", 12.5, 1024, "Alta", false, "C:\\Juegos\\game.exe"};
    EXPECT_EQ(info.ToString(),
              "ProcInfo { Pid = 42, Name = game.exe, Cpu = 12,5, MemoryMb = 1024, Priority = Alta, Critical = False, "
              "Path = C:\\Juegos\\game.exe }");
    Culture::SetCurrentForTests(std::nullopt);
    EXPECT_EQ(info, (ProcInfo{42, "game.exe", 12.5, 1024, "Alta", false, "C:\\Juegos\\game.exe"}));
    // Only Critical differs here, so equality has to take that field into account.
    EXPECT_NE(info, (ProcInfo{42, "game.exe", 12.5, 1024, "Alta", true, "C:\\Juegos\\game.exe"}));
}

}  // namespace
}  // namespace kz
