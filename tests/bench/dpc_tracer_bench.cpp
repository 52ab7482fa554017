// The DPC tracer's event callback over a recorded stream of a few hundred
// routines: events a second on one core, and the allocations made after
// each routine's first event (the target is none). Prints its figures; not
// a test.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "core/performance/dpc_tracer.h"

namespace {

std::atomic<long long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr std::int64_t kFrequency = 10'000'000;
constexpr int kDrivers = 30;
constexpr int kRoutinesPerDriver = 10;
constexpr std::size_t kEvents = 4'000'000;

struct Recorded {
    std::vector<std::array<std::uint8_t, 16>> payloads;
    std::vector<kz::KernelTrace::Event> events;
};

void Put64(std::uint8_t* out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Every routine once first, then a random mix of opcodes 66-69 (and a few
// events of other opcodes that are dropped), durations up to 500 µs.
Recorded Record() {
    std::mt19937_64 random(54);
    std::vector<std::uint64_t> routines;
    for (int d = 0; d < kDrivers; ++d)
        for (int r = 0; r < kRoutinesPerDriver; ++r)
            routines.push_back(0xfffff80340000000ull + static_cast<std::uint64_t>(d) * 0x400000 +
                               static_cast<std::uint64_t>(r) * 0x1230);
    Recorded out;
    out.payloads.resize(kEvents);
    out.events.resize(kEvents);
    std::int64_t now = 1'000'000'000;
    for (std::size_t i = 0; i < kEvents; ++i) {
        now += 50 + static_cast<std::int64_t>(random() % 200);
        const std::uint64_t routine = i < routines.size() ? routines[i] : routines[random() % routines.size()];
        const auto ticks = static_cast<std::int64_t>(random() % 5000);
        Put64(out.payloads[i].data(), static_cast<std::uint64_t>(now - ticks));
        Put64(out.payloads[i].data() + 8, routine);
        kz::KernelTrace::Event& e = out.events[i];
        e.Provider = kz::KernelTrace::kPerfInfo;
        e.Opcode = static_cast<std::uint8_t>(i >= routines.size() && i % 97 == 96 ? 46 : 66 + random() % 4);
        e.Timestamp = now;
        e.UserData = out.payloads[i].data();
        e.UserDataLength = 16;
    }
    return out;
}

}  // namespace

int main() {
    const Recorded recorded = Record();
    const std::size_t routines = static_cast<std::size_t>(kDrivers) * kRoutinesPerDriver;
    double best = 0;
    long long allocations = 0;
    std::int64_t accepted = 0;
    for (int round = 0; round < 5; ++round) {
        kz::DpcTracer::Collector collector(kFrequency);
        // Each routine's first event makes its accumulator.
        for (std::size_t i = 0; i < routines; ++i) kz::DpcTracer::OnEvent(recorded.events[i], &collector);
        const long long before = g_allocations.load();
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = routines; i < kEvents; ++i) kz::DpcTracer::OnEvent(recorded.events[i], &collector);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations = std::max(allocations, g_allocations.load() - before);
        best = std::max(best, static_cast<double>(kEvents - routines) / seconds);
        accepted = collector.Events();
    }
    std::printf("OnEvent: %zu events over %zu routines, %lld accepted\n", kEvents, routines,
                static_cast<long long>(accepted));
    std::printf("  events a second (best of 5, one core): %.0f (target at least 1000000)\n", best);
    std::printf("  allocations after each routine's first event: %lld (target 0)\n", allocations);
    return 0;
}
