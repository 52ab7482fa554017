/*
 * Turns a line-based text format into recorded trace events and plays them back through a fake set
 * of kernel trace calls. The calls share one State: Start marks the session running, Open needs
 * that and keeps the sink, and Process delivers the events on its caller's thread, then blocks
 * until Stop or Release. One mutex guards the changing fields and one condition variable announces
 * progress, so tests can wait for delivery or for the end of Process.
 */
#include "tests/support/kernel_trace_fixture.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <sstream>
#include <stdexcept>

namespace kz::test {
namespace {

// Splits on any run of whitespace, so the original spacing is lost.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

[[noreturn]] void Bad(int line, const std::string& why) {
    throw std::invalid_argument("línea " + std::to_string(line) + ": " + why);
}

// Decimal unless it starts with 0x, so "0x1F" gives 31. from_chars stops at the first character it
// cannot use, so the end check is what rejects "12a". A bare "0x" and values beyond 64 bits are
// refused too.
std::uint64_t Number(std::string_view text, int line) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t out = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) Bad(line, "número no válido");
    return out;
}

std::int64_t Signed(std::string_view text, int line) {
    if (text.starts_with("-")) return -static_cast<std::int64_t>(Number(text.substr(1), line));
    return static_cast<std::int64_t>(Number(text, line));
}

// Takes bare hex digits without a prefix. Callers pass at most as many digits as the target field
// holds, so their narrowing casts lose nothing.
std::uint64_t Hex(std::string_view text, int line) {
    std::uint64_t out = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) Bad(line, "GUID no válido");
    return out;
}

// "ce1dbfb4-137e-4da6-87b0-3f59aa102cbc"
KernelTrace::Guid ParseGuid(std::string_view text, int line) {
    if (text == "perfinfo") return KernelTrace::kPerfInfo;
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        Bad(line, "GUID no válido");
    KernelTrace::Guid g;
    g.Data1 = static_cast<std::uint32_t>(Hex(text.substr(0, 8), line));
    g.Data2 = static_cast<std::uint16_t>(Hex(text.substr(9, 4), line));
    g.Data3 = static_cast<std::uint16_t>(Hex(text.substr(14, 4), line));
    // Joins the last two groups, 4 and 12 digits, into 16 digits for eight bytes. For the GUID
    // above this starts with 87b03f59, so Data4 begins 0x87, 0xb0, 0x3f, 0x59.
    const std::string rest = std::string(text.substr(19, 4)) + std::string(text.substr(24));
    for (std::size_t i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(Hex(rest.substr(2 * i, 2), line));
    return g;
}

}  // namespace

TraceFixture ParseTraceFixture(std::string_view text) {
    TraceFixture fixture;
    std::istringstream in{std::string(text)};
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Cuts everything from the first #, even inside a driver name. Blank and comment lines are
        // counted, so an error names the real line of the text.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        const std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        if (w[0] == "frequency" && w.size() == 2) {
            fixture.Frequency = static_cast<std::int64_t>(Number(w[1], number));
        } else if (w[0] == "driver" && w.size() >= 2) {
            KernelTrace::Driver driver;
            driver.LoadAddress = Number(w[1], number);
            // Words from the third on form the name, joined by single spaces; with none the name
            // stays empty.
            for (std::size_t i = 2; i < w.size(); ++i) driver.Name += (i > 2 ? " " : "") + w[i];
            fixture.Drivers.push_back(std::move(driver));
        } else if (w[0] == "event" && w.size() >= 4) {
            RecordedEvent event;
            event.Provider = ParseGuid(w[1], number);
            const std::uint64_t opcode = Number(w[2], number);
            if (opcode > 255) Bad(number, "código de operación fuera de rango");
            event.Opcode = static_cast<std::uint8_t>(opcode);
            event.Timestamp = Signed(w[3], number);
            for (std::size_t i = 4; i < w.size(); ++i) {
                const std::string_view item = w[i];
                // Set for any item, so "hex:" without digits gives a payload that is present but
                // empty, unlike an event with no items.
                event.HasPayload = true;
                if (item.starts_with("u64:")) {
                    const std::uint64_t v = static_cast<std::uint64_t>(Signed(item.substr(4), number));
                    // Writes the lowest byte first: u64:258 becomes 02 01 followed by six zero
                    // bytes. A negative value such as -1 becomes eight 0xff bytes.
                    for (int b = 0; b < 8; ++b) event.Payload.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
                } else if (item.starts_with("hex:") && item.size() % 2 == 0) {
                    for (std::size_t b = 4; b < item.size(); b += 2)
                        event.Payload.push_back(static_cast<std::uint8_t>(Hex(item.substr(b, 2), number)));
                } else {
                    Bad(number, "dato no válido: " + std::string(item));
                }
            }
            fixture.Events.push_back(std::move(event));
        } else {
            Bad(number, "elemento desconocido: " + w[0]);
        }
    }
    return fixture;
}

void Deliver(const RecordedEvent& recorded, const KernelTrace::Sink& sink) {
    if (!sink.Deliver) return;
    KernelTrace::Event event;
    event.Provider = recorded.Provider;
    event.Opcode = recorded.Opcode;
    event.Timestamp = recorded.Timestamp;
    if (recorded.HasPayload) {
        // Borrows the recorded bytes without copying them, so the recorded event must stay alive
        // during the call.
        event.UserData = recorded.Payload.data();
        event.UserDataLength = static_cast<std::uint16_t>(recorded.Payload.size());
    }
    sink.Deliver(event, sink.Context);
}

struct FakeKernelTrace::State {
    TraceFixture fixture;
    FakeTraceOptions options;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::vector<std::vector<std::uint8_t>> stopBlocks, startBlocks;
    bool running = false;  // the session
    bool released = false;
    bool delivered = false;
    bool processEnded = false;
    const KernelTrace::Sink* sink = nullptr;

    // Takes the lock itself and the mutex is not recursive, so code already holding it must add to
    // calls directly, as Stop, Start and Open do.
    void Record(std::string call) {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    }
};

namespace {

constexpr KernelTrace::Handle kHandle = 0x5eed;
constexpr auto kSafetyNet = std::chrono::minutes(1);

void Consume(FakeKernelTrace::State& s) {
    const KernelTrace::Sink* sink = nullptr;
    {
        std::lock_guard guard(s.lock);
        sink = s.sink;
    }
    // Delivers without holding the lock, so a sink that calls back into the fake does not
    // deadlock.
    for (const RecordedEvent& e : s.fixture.Events) Deliver(e, *sink);
    std::unique_lock lock(s.lock);
    s.delivered = true;
    s.changed.notify_all();
    if (s.options.IgnoresStop) {
        s.changed.wait(lock, [&] { return s.released; });
        // Late events, after the run stopped waiting for this consumer.
        lock.unlock();
        for (const RecordedEvent& e : s.fixture.Events) Deliver(e, *sink);
        lock.lock();
    } else {
        // The condition is tested before sleeping, so a Stop that arrived during delivery is not
        // missed.
        s.changed.wait(lock, [&] { return !s.running || s.released; });
    }
    s.processEnded = true;
    s.changed.notify_all();
}

}  // namespace

FakeKernelTrace::FakeKernelTrace(TraceFixture fixture, FakeTraceOptions options) : state_(std::make_shared<State>()) {
    state_->fixture = std::move(fixture);
    state_->options = options;
}

FakeKernelTrace::~FakeKernelTrace() {
    bool processing = false;
    {
        std::lock_guard guard(state_->lock);
        processing = std::find(state_->calls.begin(), state_->calls.end(), "Process") != state_->calls.end();
    }
    // Must come before the wait: a consumer that ignores Stop ends only on release. The wait is
    // skipped when Process was never called, as it would last the full minute.
    Release();
    if (processing) WaitProcessEnded();
}

DpcTracer::Seam FakeKernelTrace::Seam() const {
    // Each call holds its own reference to the state, so it stays usable after the fake is
    // destroyed.
    const std::shared_ptr<State> s = state_;
    DpcTracer::Seam seam;
    seam.IsAdmin = [s] {
        s->Record("IsAdmin");
        return s->options.Elevated;
    };
    seam.Stop = [s](std::string_view name, std::span<std::uint8_t> block) -> std::uint32_t {
        std::lock_guard guard(s->lock);
        s->calls.push_back("Stop");
        // Copied before the checks, so refused calls are recorded too.
        s->stopBlocks.emplace_back(block.begin(), block.end());
        if (name != DpcTracer::kLoggerName || !s->running) return 4201;
        s->running = false;
        s->changed.notify_all();
        return 0;
    };
    seam.Start = [s](std::string_view, std::span<std::uint8_t> block) -> std::uint32_t {
        std::lock_guard guard(s->lock);
        s->calls.push_back("Start");
        s->startBlocks.emplace_back(block.begin(), block.end());
        // A failing start leaves running false, which makes a later Open fail as well.
        if (s->options.StartCode != 0) return s->options.StartCode;
        s->running = true;
        return 0;
    };
    seam.Open = [s](std::string_view, const KernelTrace::Sink* sink) -> std::optional<KernelTrace::Handle> {
        std::lock_guard guard(s->lock);
        s->calls.push_back("Open");
        if (s->options.OpenFails || !s->running) return std::nullopt;
        s->sink = sink;
        return kHandle;
    };
    seam.Process = [s](KernelTrace::Handle trace) -> std::uint32_t {
        s->Record("Process");
        if (trace != kHandle) return 6;
        Consume(*s);
        return 0;
    };
    // Only recorded; it does not wake a blocked Process.
    seam.Close = [s](KernelTrace::Handle) { s->Record("Close"); };
    // Leaves no entry in calls, unlike the other functions here.
    seam.CounterFrequency = [s] { return s->fixture.Frequency; };
    seam.LoadedDrivers = [s]() -> std::vector<KernelTrace::Driver> {
        s->Record("Drivers");
        if (s->options.DriversFail) return {};
        return s->fixture.Drivers;
    };
    return seam;
}

std::vector<std::string> FakeKernelTrace::Calls() const {
    std::lock_guard guard(state_->lock);
    return state_->calls;
}

std::vector<std::vector<std::uint8_t>> FakeKernelTrace::StopBlocks() const {
    std::lock_guard guard(state_->lock);
    return state_->stopBlocks;
}

std::vector<std::vector<std::uint8_t>> FakeKernelTrace::StartBlocks() const {
    std::lock_guard guard(state_->lock);
    return state_->startBlocks;
}

// Gives up after a minute and returns false, so a stuck run fails the test instead of hanging it.
bool FakeKernelTrace::WaitDelivered() const {
    std::unique_lock lock(state_->lock);
    return state_->changed.wait_for(lock, kSafetyNet, [&] { return state_->delivered; });
}

bool FakeKernelTrace::WaitProcessEnded() const {
    std::unique_lock lock(state_->lock);
    return state_->changed.wait_for(lock, kSafetyNet, [&] { return state_->processEnded; });
}

void FakeKernelTrace::Release() {
    std::lock_guard guard(state_->lock);
    state_->released = true;
    state_->changed.notify_all();
}

}  // namespace kz::test
