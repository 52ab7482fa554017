// The simulated machine's kernel logger and driver list: sessions start
// only elevated and once, the consumer delivers raw DPC and interrupt
// events inside the drivers' images until the session stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "core/platform/kernel_trace.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

constexpr const char* kLogger = "NT Kernel Logger";

// A zeroed buffer that Start and Stop accept; a session test below shows Start refusing one of 100
// bytes. Each caller gets its own copy.
std::vector<std::uint8_t> Block() {
    return std::vector<std::uint8_t>(1144, 0);
}

TEST(KernelTraceSim, TheDriverListIsTheMachinesTableByAddress) {
    sim::testing::FreshMachine machine;
    const std::vector<KernelTrace::Driver> drivers = KernelTrace::LoadedDrivers();
    ASSERT_GE(drivers.size(), 20u);
    EXPECT_TRUE(std::is_sorted(drivers.begin(), drivers.end(),
                               [](const auto& a, const auto& b) { return a.LoadAddress < b.LoadAddress; }));
    std::set<std::string> names;
    for (const auto& d : drivers) names.insert(d.Name);
    for (const char* name : {"ntoskrnl.exe", "nvlddmkm.sys", "Netwtw10.sys", "rt640x64.sys", "stornvme.sys"})
        EXPECT_TRUE(names.count(name)) << name;

    // The base decides whether an entry survives: "nope" does not parse and 0x0 is no address, so
    // both are dropped, while a blank name only turns into "desconocido". The two that remain are
    // listed here in descending order, so the expected result also proves the sorting.
    machine.Set("/kernel_drivers", JsonValue::array({{{"name", ""}, {"base", "0x2000"}},
                                                     {{"name", "b.sys"}, {"base", "0x1000"}},
                                                     {{"name", "bad.sys"}, {"base", "nope"}},
                                                     {{"name", "zero.sys"}, {"base", "0x0"}}}));
    EXPECT_EQ(KernelTrace::LoadedDrivers(),
              (std::vector<KernelTrace::Driver>{{0x1000, "b.sys"}, {0x2000, "desconocido"}}));
    machine.Set("/kernel_drivers", JsonValue());
    EXPECT_TRUE(KernelTrace::LoadedDrivers().empty());
}

TEST(KernelTraceSim, SessionsStartOnceAndOnlyElevated) {
    sim::testing::FreshMachine machine;
    auto block = Block();
    // Nothing has been started yet, so Stop has no session to end and must report that instead of
    // success.
    EXPECT_EQ(KernelTrace::Stop(kLogger, block), 4201u);
    EXPECT_EQ(KernelTrace::Start(kLogger, block), 0u);
    EXPECT_EQ(KernelTrace::Start(kLogger, block), 183u);
    EXPECT_EQ(KernelTrace::Stop(kLogger, block), 0u);
    EXPECT_FALSE(KernelTrace::Open(kLogger, nullptr));
    std::vector<std::uint8_t> tooSmall(100, 0);
    // The session was stopped above, so this refusal can only come from the buffer's size, not
    // from a logger already running.
    EXPECT_EQ(KernelTrace::Start(kLogger, tooSmall), 87u);
    // The full-size block goes back in use here, which leaves the missing elevation as the one
    // reason for Start to fail.
    machine.Set("/system/is_admin", false);
    EXPECT_EQ(KernelTrace::Start(kLogger, block), 5u);
}

// Filled on the consumer thread and read by the test, so lock guards the fields below it. It must
// outlive the thread that runs Process, since the sink holds a bare pointer to it.
struct Received {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<KernelTrace::Event> events;
    std::vector<std::uint64_t> routines;
    std::size_t perfInfo = 0;

    static void Deliver(const KernelTrace::Event& e, void* context) {
        auto* self = static_cast<Received*>(context);
        std::lock_guard guard(self->lock);
        self->events.push_back(e);
        // The routine's address is read from bytes 8 to 15, so a shorter event is kept in events
        // but not counted or decoded.
        if (e.Provider == KernelTrace::kPerfInfo && e.UserDataLength >= 16) {
            ++self->perfInfo;
            std::uint64_t routine = 0;
            // Puts a little-endian value together from its highest byte down: bytes 8 to 15 of 00
            // 10 00 00 00 00 00 00 give 0x1000.
            for (int i = 7; i >= 0; --i) routine = routine << 8 | e.UserData[8 + i];
            self->routines.push_back(routine);
        }
        self->changed.notify_all();
    }
};

TEST(KernelTraceSim, TheConsumerDeliversRawEventsUntilTheSessionStops) {
    sim::testing::FreshMachine machine;
    auto block = Block();
    ASSERT_EQ(KernelTrace::Start(kLogger, block), 0u);
    Received received;
    const KernelTrace::Sink sink{&Received::Deliver, &received};
    const std::optional<KernelTrace::Handle> trace = KernelTrace::Open(kLogger, &sink);
    ASSERT_TRUE(trace);
    // Starts at a value other than 0, so the final check passes only if Process really returned 0.
    std::uint32_t result = 99;
    // Process does not return until the session stops, so it needs a thread of its own while the
    // test waits and then calls Stop.
    std::thread consumer([&] { result = KernelTrace::Process(*trace); });
    {
        std::unique_lock lock(received.lock);
        // The wait lets go of the lock while it sleeps, and the enclosing block frees it before
        // Stop and join. Holding it longer would block Deliver, and join would then wait for ever.
        received.changed.wait(lock, [&] { return received.perfInfo >= 200; });
    }
    // The order matters: Stop makes Process return, join waits for that, and only then is the
    // handle closed and result read.
    EXPECT_EQ(KernelTrace::Stop(kLogger, block), 0u);
    consumer.join();
    KernelTrace::Close(*trace);
    EXPECT_EQ(result, 0u);

    const std::vector<KernelTrace::Driver> drivers = KernelTrace::LoadedDrivers();
    std::lock_guard guard(received.lock);
    // The trace begins with its header, of another provider.
    ASSERT_FALSE(received.events.empty());
    EXPECT_FALSE(received.events.front().Provider == KernelTrace::kPerfInfo);
    std::set<int> opcodes;
    for (const auto& e : received.events)
        if (e.Provider == KernelTrace::kPerfInfo) opcodes.insert(e.Opcode);
    EXPECT_TRUE(opcodes.count(67) && opcodes.count(68) && opcodes.count(69)) << opcodes.size();
    // Every routine lies inside a driver that has a profile: after its load
    // address and before the next driver's.
    for (std::uint64_t routine : received.routines) {
        // Finds the first driver loaded above the routine, so the one before it is the candidate
        // owner. With drivers at 0x1000 and 0x2000, routine 0x1800 stops at 0x2000 and is measured
        // as 0x800 into the first.
        const auto above = std::upper_bound(drivers.begin(), drivers.end(), routine,
                                            [](std::uint64_t a, const auto& d) { return a < d.LoadAddress; });
        // The first driver as the answer would mean a routine below all of them, and std::prev
        // would step before the list.
        ASSERT_NE(above, drivers.begin()) << std::hex << routine;
        EXPECT_LT(routine - std::prev(above)->LoadAddress, 0x40000u) << std::prev(above)->Name;
    }
}

}  // namespace
}  // namespace kz
