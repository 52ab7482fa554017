#pragma once
// Recorded kernel traces in a small text format, and a fake kernel trace
// that replays one through the DPC tracer's seam.
//
// One item a line; "#" starts a comment:
//   frequency <ticks a second>                    (10000000 when absent)
//   driver <load address> <file name>             (the name may hold spaces; none means "")
//   event <provider> <opcode> <timestamp> [payload...]
// <provider> is a GUID or "perfinfo" (the DPC and interrupt provider);
// numbers are decimal or 0x-hex. Payload items are appended in order:
// "u64:<number>" as 8 little-endian bytes, "hex:<bytes>" as they are written.
// An event without payload items has no user data.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/performance/dpc_tracer.h"
#include "core/platform/kernel_trace.h"

namespace kz::test {

struct RecordedEvent {
    KernelTrace::Guid Provider;
    std::uint8_t Opcode = 0;
    std::int64_t Timestamp = 0;
    std::vector<std::uint8_t> Payload;
    bool HasPayload = false;
};

struct TraceFixture {
    std::int64_t Frequency = 10'000'000;
    std::vector<KernelTrace::Driver> Drivers;  // in the order written
    std::vector<RecordedEvent> Events;
};

// Throws std::invalid_argument naming the line of a malformed item.
TraceFixture ParseTraceFixture(std::string_view text);

// Hands one recorded event to `sink` as the trace would.
void Deliver(const RecordedEvent& event, const KernelTrace::Sink& sink);

struct FakeTraceOptions {
    bool Elevated = true;
    std::uint32_t StartCode = 0;
    bool OpenFails = false;
    // The consumer keeps running after the session stops, until Release.
    bool IgnoresStop = false;
    // The driver list is not available.
    bool DriversFail = false;
};

// A kernel trace that delivers the fixture's events as soon as it is
// processed, then blocks until the session is stopped (or, ignoring the
// stop, until Release; it then delivers the fixture's events once more).
// Its state is shared with the seam it hands out, so a consumer thread that
// outlives the test's wait still finds it.
class FakeKernelTrace {
public:
    explicit FakeKernelTrace(TraceFixture fixture, FakeTraceOptions options = {});
    ~FakeKernelTrace();
    FakeKernelTrace(const FakeKernelTrace&) = delete;
    FakeKernelTrace& operator=(const FakeKernelTrace&) = delete;

    DpcTracer::Seam Seam() const;

    // The seam's calls in order: "IsAdmin", "Stop", "Start", "Open",
    // "Process", "Close", "Drivers" (the frequency is not listed).
    std::vector<std::string> Calls() const;
    // The properties blocks the calls were given, in order.
    std::vector<std::vector<std::uint8_t>> StopBlocks() const;
    std::vector<std::vector<std::uint8_t>> StartBlocks() const;

    // Waits until the consumer has delivered the fixture's events (false
    // after a minute: the test fails rather than hangs).
    bool WaitDelivered() const;
    // Waits until the consumer has returned.
    bool WaitProcessEnded() const;
    void Release();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace kz::test
