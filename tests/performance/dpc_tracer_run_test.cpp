// The DPC tracer's run over a fake kernel trace: its refusals and their
// texts, the calls it makes and in what order, progress, cancellation, a
// consumer that outlives the wait, and a second run while one is going.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/performance/dpc_tracer.h"
#include "tests/support/kernel_trace_fixture.h"

namespace {

namespace DT = kz::DpcTracer;
using kz::DpcReport;
using kz::DriverLatency;
using kz::test::FakeKernelTrace;
using kz::test::FakeTraceOptions;
using kz::test::ParseTraceFixture;
using Calls = std::vector<std::string>;

// At 1,000,000 ticks a second a tick is 1 µs, so a duration is the end less the start: 1200 - 1000
// = 200. Four events are delivered but three count, which is why the tests below expect 3.
constexpr const char* kTwoDrivers = R"(
    frequency 1000000
    driver 0x10000 nvlddmkm.sys
    driver 0x20000 ndis.sys
    event perfinfo 68 1200 u64:1000 u64:0x10100   # 200 µs
    event perfinfo 67 1030 u64:1000 u64:0x10200   # ISR 30 µs
    event perfinfo 66 1700 u64:1000 u64:0x20100   # 700 µs
    event perfinfo 65 1700 u64:1000 u64:0x20100   # not a DPC
)";

// The calls without the consumer's "Process", whose moment is its own.
Calls Sequence(const FakeKernelTrace& fake) {
    Calls calls = fake.Calls();
    // std::remove keeps the order of what stays, so the result can still be compared as a
    // sequence.
    calls.erase(std::remove(calls.begin(), calls.end(), "Process"), calls.end());
    return calls;
}

// A failed run still reports the seconds asked for, and its level is unknown rather than good
// although it has no rows.
void ExpectFailed(const DpcReport& r, int seconds, const std::string& error) {
    EXPECT_EQ(r.Seconds, seconds);
    EXPECT_EQ(r.Error, error);
    EXPECT_TRUE(r.Drivers.empty());
    EXPECT_EQ(r.Events, 0);
    EXPECT_EQ(r.Level(), "unknown");
}

TEST(DpcTracerRun, NotElevatedReturnsAtOnceWithoutTouchingTheLogger) {
    FakeKernelTrace fake(ParseTraceFixture(kTwoDrivers), FakeTraceOptions{.Elevated = false});
    // Declared after the fake and so destroyed before it, which keeps the seam from outliving the
    // object it calls into. The other tests keep this order.
    DT::ScopedSeam seam(fake.Seam());
    ExpectFailed(DT::Run(15), 15,
                 "Necesita administrador: Windows solo deja leer el registrador del núcleo con permisos elevados.");
    EXPECT_EQ(fake.Calls(), (Calls{"IsAdmin"}));
}

TEST(DpcTracerRun, ARefusedStartGivesItsTextAndOpensNothing) {
    struct Case {
        // Code 183 has a text of its own about another tool holding the logger; the other codes
        // share one text that carries the number.
        std::uint32_t code;
        const char* error;
    } cases[] = {
        {183,
         "Otra herramienta (LatencyMon, xperf o Process Monitor) está usando el registrador del núcleo. Ciérrala y "
         "vuelve a intentarlo."},
        {5, "Windows no permitió iniciar el rastreo del núcleo (código 5)."},
        {1450, "Windows no permitió iniciar el rastreo del núcleo (código 1450)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FakeKernelTrace fake(ParseTraceFixture(kTwoDrivers), FakeTraceOptions{.StartCode = c.code});
        DT::ScopedSeam seam(fake.Seam());
        ExpectFailed(DT::Run(15), 15, c.error);
        // The Stop before Start clears a stale session. A refused Start has nothing to undo, so no
        // second Stop follows.
        EXPECT_EQ(fake.Calls(), (Calls{"IsAdmin", "Stop", "Start"}));
    }
}

TEST(DpcTracerRun, AnUnopenedTraceStopsTheSessionItStarted) {
    FakeKernelTrace fake(ParseTraceFixture(kTwoDrivers), FakeTraceOptions{.OpenFails = true});
    DT::ScopedSeam seam(fake.Seam());
    ExpectFailed(DT::Run(15), 15, "No se pudo abrir el rastreo en tiempo real.");
    // The last Stop ends the session that Start began. There is no Close because no trace was
    // opened.
    EXPECT_EQ(fake.Calls(), (Calls{"IsAdmin", "Stop", "Start", "Open", "Stop"}));
}

TEST(DpcTracerRun, StopsAStaleSessionStartsWithBuffersAndBuildsTheRows) {
    FakeKernelTrace fake(ParseTraceFixture(kTwoDrivers));
    DT::ScopedSeam seam(fake.Seam());
    // 0 seconds: the session starts and stops at once; what the consumer
    // delivered before it returned counts.
    const DpcReport r = DT::Run(0);
    EXPECT_EQ(r.Error, std::nullopt);
    EXPECT_EQ(r.Seconds, 0);
    EXPECT_EQ(r.Events, 3);
    // The worst driver comes first, 700 µs before 200 µs. Maxima are in µs and totals in ms, so
    // the single 30 µs interrupt shows as a maximum of 30 and a total of 0.03.
    const std::vector<DriverLatency> expected = {
        {"ndis.sys", 1, 700, 0.7, 0, 0, 0},
        {"nvlddmkm.sys", 1, 200, 0.2, 1, 30, 0.03},
    };
    EXPECT_EQ(r.Drivers, expected) << kz::ToString(r);
    // The worst figure, 700 µs, lies between the limits of 500 for warn and 1000 for bad.
    EXPECT_EQ(r.Level(), "warn");
    // The first Stop clears a stale session and the second ends this one; the driver list is read
    // only after the trace is closed.
    EXPECT_EQ(Sequence(fake), (Calls{"IsAdmin", "Stop", "Start", "Open", "Stop", "Close", "Drivers"}));
    const Calls calls = fake.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Process"), 1);
    // The stops carry no buffer settings, the start does.
    ASSERT_EQ(fake.StopBlocks().size(), 2u);
    for (const auto& block : fake.StopBlocks()) EXPECT_EQ(block, DT::Properties(false));
    ASSERT_EQ(fake.StartBlocks().size(), 1u);
    EXPECT_EQ(fake.StartBlocks()[0], DT::Properties(true));
}

TEST(DpcTracerRun, NoEventsIsAGoodEmptyReport) {
    FakeKernelTrace fake(ParseTraceFixture("driver 0x10000 a.sys"));
    DT::ScopedSeam seam(fake.Seam());
    const DpcReport r = DT::Run(0);
    EXPECT_EQ(r, (DpcReport{0, {}, 0, std::nullopt})) << kz::ToString(r);
    // An empty report without an error means that nothing was slow, unlike a failed run, whose
    // level is unknown.
    EXPECT_EQ(r.Level(), "good");
}

TEST(DpcTracerRun, AFailedDriverListLeavesEveryRoutineUnknown) {
    FakeKernelTrace fake(ParseTraceFixture(kTwoDrivers), FakeTraceOptions{.DriversFail = true});
    DT::ScopedSeam seam(fake.Seam());
    const DpcReport r = DT::Run(0);
    ASSERT_EQ(r.Drivers.size(), 1u) << kz::ToString(r);
    // With no drivers to match, both routines fall into one row: two DPCs of 200 and 700 µs give a
    // maximum of 700 and a total of 0.9 ms.
    EXPECT_EQ(r.Drivers[0], (DriverLatency{"desconocido", 2, 700, 0.9, 1, 30, 0.03}));
}

TEST(DpcTracerRun, ReportsProgressEveryQuarterSecond) {
    FakeKernelTrace fake(ParseTraceFixture(kTwoDrivers));
    DT::ScopedSeam seam(fake.Seam());
    std::vector<double> progress;
    const DpcReport r = DT::Run(1, [&](double f) { progress.push_back(f); });
    // Quarters are exact in binary, so the doubles can be compared without a tolerance.
    EXPECT_EQ(progress, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(r.Events, 3);
}

TEST(DpcTracerRun, CancellationBuildsTheReportFromWhatArrived) {
    FakeKernelTrace fake(ParseTraceFixture(kTwoDrivers));
    DT::ScopedSeam seam(fake.Seam());
    std::stop_source stop;
    std::atomic<int> steps{0};
    auto run = std::async(std::launch::async, [&] {
        return DT::Run(
            600, [&](double) { ++steps; }, stop.get_token());
    });
    // Cancelling before the events had been delivered could leave fewer than 3 in the report.
    ASSERT_TRUE(fake.WaitDelivered());
    stop.request_stop();
    const DpcReport r = run.get();
    EXPECT_EQ(r.Error, std::nullopt);
    // The report keeps the length that was asked for, not the time that really passed.
    EXPECT_EQ(r.Seconds, 600);
    EXPECT_EQ(r.Events, 3);
    EXPECT_EQ(r.Drivers.size(), 2u);
    // A full run would report 4 times a second for 600 seconds, or 2400 steps; fewer shows that
    // the stop cut it short.
    EXPECT_LT(steps.load(), 4 * 600);
    EXPECT_EQ(Sequence(fake), (Calls{"IsAdmin", "Stop", "Start", "Open", "Stop", "Close", "Drivers"}));
}

TEST(DpcTracerRun, AConsumerThatIgnoresTheStopIsLeftBehindSafely) {
    FakeKernelTrace fake(ParseTraceFixture(kTwoDrivers), FakeTraceOptions{.IgnoresStop = true});
    DT::ScopedSeam seam(fake.Seam());
    // The run waits 4 s for the consumer, closes the trace and returns.
    const DpcReport r = DT::Run(0);
    EXPECT_EQ(r.Error, std::nullopt);
    EXPECT_EQ(r.Events, 3);
    EXPECT_EQ(r.Drivers.size(), 2u);
    // The calls match those of a normal run: a consumer that does not return delays Close but does
    // not prevent it.
    EXPECT_EQ(Sequence(fake), (Calls{"IsAdmin", "Stop", "Start", "Open", "Stop", "Close", "Drivers"}));
    // The consumer then delivers more into the run it belonged to: that run's
    // figures must still be alive (the sanitizer build checks it).
    fake.Release();
    // The consumer works on the fake from its own thread, so it has to be finished before the fake
    // goes out of scope.
    EXPECT_TRUE(fake.WaitProcessEnded());
    // And the next run starts afresh.
    FakeKernelTrace next(ParseTraceFixture(kTwoDrivers));
    DT::ScopedSeam nextSeam(next.Seam());
    EXPECT_EQ(DT::Run(0).Events, 3);
}

TEST(DpcTracerRun, ASecondRunWhileOneGoesIsRefusedAtOnce) {
    FakeKernelTrace fake(ParseTraceFixture(kTwoDrivers));
    DT::ScopedSeam seam(fake.Seam());
    std::stop_source stop;
    auto first = std::async(std::launch::async, [&] { return DT::Run(600, {}, stop.get_token()); });
    // Makes sure that the first run is really under way; otherwise the second could get in first
    // and the wrong one would be refused.
    ASSERT_TRUE(fake.WaitDelivered());
    const std::size_t callsBefore = fake.Calls().size();
    ExpectFailed(DT::Run(15), 15, "Ya hay un rastreo del núcleo en curso.");
    // Not even IsAdmin is called, so the refusal comes before any contact with the logger that the
    // first run is using.
    EXPECT_EQ(fake.Calls().size(), callsBefore);  // the second run touched nothing
    stop.request_stop();
    const DpcReport r = first.get();
    EXPECT_EQ(r.Error, std::nullopt);
    // The refused run has not disturbed the first one's events.
    EXPECT_EQ(r.Events, 3);
}

TEST(DpcTracerRun, NeverThrowsAndStillStopsAndCloses) {
    FakeKernelTrace fake(ParseTraceFixture(kTwoDrivers));
    DT::ScopedSeam seam(fake.Seam());
    // The exception leaves the progress callback in the middle of the run and must come back as an
    // error text, with the events received so far left out of the report.
    const DpcReport r = DT::Run(1, [](double) { throw std::runtime_error("progress"); });
    ExpectFailed(r, 1, "No se pudo completar el rastreo del núcleo.");
    // The session is stopped and the trace closed as usual, but the driver list is not read
    // because no rows are built.
    EXPECT_EQ(Sequence(fake), (Calls{"IsAdmin", "Stop", "Start", "Open", "Stop", "Close"}));
    EXPECT_TRUE(fake.WaitProcessEnded());
}

}  // namespace
