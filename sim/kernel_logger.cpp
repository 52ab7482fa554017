/*
 * Imitates a real-time kernel trace within one process. A session must be started before a
 * consumer can open it, and the handle from Open is what Process runs on, blocking its thread
 * while it delivers invented events in short steps. Stop and Close set a flag and wake that
 * thread, which delivers one last step and returns. The events follow the driver profiles read
 * when Process begins, so later changes to that table do not reach a running consumer.
 */
#include "sim/kernel_logger.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace kz::sim::KernelLogger {
namespace {

// {ce1dbfb4-137e-4da6-87b0-3f59aa102cbc}: the DPC and interrupt events.
constexpr std::array<std::uint8_t, 16> kPerfInfo = {0xb4, 0xbf, 0x1d, 0xce, 0x7e, 0x13, 0xa6, 0x4d,
                                                    0x87, 0xb0, 0x3f, 0x59, 0xaa, 0x10, 0x2c, 0xbc};
// {68fdd900-4a3e-11d1-84f4-0000f80464e3}: the header every kernel trace
// begins with.
constexpr std::array<std::uint8_t, 16> kEventTrace = {0x00, 0xd9, 0xfd, 0x68, 0x3e, 0x4a, 0xd1, 0x11,
                                                      0x84, 0xf4, 0x00, 0x00, 0xf8, 0x04, 0x64, 0xe3};
constexpr std::uint8_t kIsrOpcode = 67;
constexpr std::uint8_t kDpcOpcode = 68;
// The wait between two steps. Event counts come from the measured time, so a late wake-up delays
// events without losing them, up to the cap per step.
constexpr auto kPace = std::chrono::milliseconds(20);
// At most this many events of one source in one step, whatever its profile says.
constexpr double kMaxPerStep = 5000;

constexpr std::uint32_t kAlreadyExists = 183;
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kInvalidHandle = 6;
constexpr std::uint32_t kNotFound = 4201;

// Stop takes the session out of the map, but its consumers still hold it and see the flag.
// Starting the same name again makes a new object, so old consumers stay ended.
struct Session {
    bool stopped = false;
};

// Shared between the map and a running Process, so Close can erase the entry while Process still
// uses it.
struct Consumer {
    std::shared_ptr<Session> session;
    std::function<void(const RawEvent&)> deliver;
    bool closed = false;
};

// Guards both maps, the handle counter and the stopped and closed flags. It is not held while
// deliver runs, so a callback may itself call Stop or Close.
std::mutex g_lock;
std::condition_variable g_changed;
std::map<std::string, std::shared_ptr<Session>> g_sessions;  // by lower-case name
std::map<std::uint64_t, std::shared_ptr<Consumer>> g_consumers;
std::uint64_t g_nextHandle = 0x1000;

// One stream of events: the DPCs or the ISRs of one driver.
struct Source {
    std::vector<std::uint64_t> routines;
    std::uint8_t opcode = kDpcOpcode;
    double perSecond = 0;
    double meanUs = 0;
    double maxUs = 0;
    // The fraction of an event left over from the last step.
    double carry = 0;
};

// Text is read as hexadecimal with or without the prefix, so "1000" means 4096 while the number
// 1000 stays 1000. Trailing characters, overflow and negative numbers give nothing.
std::optional<std::uint64_t> Address(const JsonValue& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (!value.is_string()) return std::nullopt;
    std::string_view text = value.get_ref<const std::string&>();
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    std::uint64_t out = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return out;
}

void AddSource(std::vector<Source>& out, const JsonValue& profile, std::uint64_t base, std::uint8_t opcode,
               std::uint64_t routineOffset) {
    if (!profile.is_object()) return;
    Source source;
    source.perSecond = std::clamp(Json::Num(profile, "per_second", 0), 0.0, 1e6);
    source.meanUs = std::max(0.0, Json::Num(profile, "mean_us", 0));
    // The worst case is raised to the mean if the profile gives less, which keeps the cap in
    // Duration from falling below the mean.
    source.maxUs = std::max(source.meanUs, Json::Num(profile, "max_us", source.meanUs));
    source.opcode = static_cast<std::uint8_t>(Json::Num(profile, "opcode", opcode));
    const int routines = static_cast<int>(std::clamp(Json::Num(profile, "routines", 1), 1.0, 64.0));
    if (source.perSecond <= 0) return;
    // Spaces the routine addresses evenly: base 0x100000 with offset 0x11000 gives 0x111000,
    // 0x113340, 0x115680 and so on.
    for (int k = 0; k < routines; ++k)
        source.routines.push_back(base + routineOffset + static_cast<std::uint64_t>(k) * 0x2340);
    out.push_back(std::move(source));
}

std::vector<Source> Sources(const JsonValue& drivers) {
    std::vector<Source> out;
    if (!drivers.is_array()) return out;
    for (const JsonValue& entry : drivers) {
        if (!entry.is_object()) continue;
        auto base = entry.find("base");
        if (base == entry.end()) continue;
        const std::optional<std::uint64_t> address = Address(*base);
        if (!address) continue;
        // The DPC and ISR offsets lie 0x8000 apart, which is no multiple of the routine spacing,
        // so the two sources of one driver share no address.
        if (auto dpc = entry.find("dpc"); dpc != entry.end()) AddSource(out, *dpc, *address, kDpcOpcode, 0x11000);
        if (auto isr = entry.find("isr"); isr != entry.end()) AddSource(out, *isr, *address, kIsrOpcode, 0x9000);
    }
    return out;
}

// Writes the lowest byte first, whatever the host's byte order.
void Put64(std::uint8_t* out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A duration for one event: mostly near the mean, now and then (about every
// other second of a source) close to its worst.
double Duration(Source& source, std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // At 1000 events a second the chance is 0.0005 for each, or one spike in two seconds on
    // average. Below one event a second it stays at 0.5.
    const double spikeChance = 0.5 / std::max(1.0, source.perSecond);
    if (unit(random) < spikeChance) return source.maxUs * (0.85 + 0.15 * unit(random));
    // Draws from an exponential distribution. The factor 0.999 keeps the logarithm's argument
    // above zero, which limits the result to about 6.9 times the mean.
    const double d = -source.meanUs * std::log(1.0 - unit(random) * 0.999);
    return std::min(d, source.maxUs);
}

void Emit(std::vector<Source>& sources, double seconds, std::int64_t now, std::mt19937_64& random,
          const std::function<void(const RawEvent&)>& deliver) {
    // One buffer serves all the events of the step, so a receiver must copy what it wants to keep
    // before deliver returns.
    std::uint8_t payload[16];
    RawEvent event;
    event.Provider = kPerfInfo;
    event.Timestamp = now;
    event.UserData = payload;
    event.UserDataLength = sizeof payload;
    for (Source& source : sources) {
        // Carrying the fraction keeps slow sources at their rate: 30 a second over 0.02 seconds is
        // 0.6, so the first step sends none and the second, at 1.2, sends one. What exceeds the
        // cap is dropped, not carried.
        const double expected = std::min(source.perSecond * seconds + source.carry, kMaxPerStep);
        const auto n = static_cast<std::int64_t>(expected);
        source.carry = expected - static_cast<double>(n);
        event.Opcode = source.opcode;
        for (std::int64_t i = 0; i < n; ++i) {
            const double us = Duration(source, random);
            const auto ticks = static_cast<std::int64_t>(us * static_cast<double>(kFrequency) / 1e6);
            // The event's timestamp is its end, so the start lies one duration earlier: 25
            // microseconds are 250 ticks.
            Put64(payload, static_cast<std::uint64_t>(now - ticks));
            Put64(payload + 8, source.routines[random() % source.routines.size()]);
            deliver(event);
        }
    }
}

}  // namespace

std::int64_t Now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, kFrequency>>>(since).count();
}

std::uint32_t Start(std::string_view name) {
    // Asked before g_lock is taken, so the machine's own lock and this one are not held together.
    if (!Machine::ReadMember("system", [](const JsonValue& system) { return IsAdminBySystem(system); }))
        return kAccessDenied;
    std::lock_guard lock(g_lock);
    // A new name gets an empty slot here, and Stop erases whole entries, so a filled slot means a
    // running session.
    auto& slot = g_sessions[text::Lower(name)];
    if (slot) return kAlreadyExists;
    slot = std::make_shared<Session>();
    return 0;
}

std::uint32_t Stop(std::string_view name) {
    std::lock_guard lock(g_lock);
    auto it = g_sessions.find(text::Lower(name));
    if (it == g_sessions.end()) return kNotFound;
    it->second->stopped = true;
    g_sessions.erase(it);
    g_changed.notify_all();
    return 0;
}

std::optional<std::uint64_t> Open(std::string_view name, std::function<void(const RawEvent&)> deliver) {
    std::lock_guard lock(g_lock);
    auto it = g_sessions.find(text::Lower(name));
    if (it == g_sessions.end()) return std::nullopt;
    const std::uint64_t handle = g_nextHandle++;
    g_consumers[handle] = std::make_shared<Consumer>(Consumer{it->second, std::move(deliver), false});
    return handle;
}

std::uint32_t Process(std::uint64_t handle) {
    std::shared_ptr<Consumer> consumer;
    {
        std::lock_guard lock(g_lock);
        auto it = g_consumers.find(handle);
        if (it == g_consumers.end()) return kInvalidHandle;
        consumer = it->second;
    }
    // Without a callback there is nothing to deliver, so this returns success at once instead of
    // waiting for the end.
    if (!consumer->deliver) return 0;
    const auto& deliver = consumer->deliver;
    std::vector<Source> sources =
        Machine::ReadMember("kernel_drivers", [](const JsonValue& drivers) { return Sources(drivers); });
    std::mt19937_64 random(static_cast<std::uint64_t>(Now()));

    std::uint8_t header[32] = {};
    RawEvent first;
    first.Provider = kEventTrace;
    first.Timestamp = Now();
    first.UserData = header;
    first.UserDataLength = sizeof header;
    // Goes out before any driver event, even when the session has already stopped.
    deliver(first);

    std::int64_t last = Now();
    for (;;) {
        bool ended = false;
        {
            std::unique_lock lock(g_lock);
            // True as soon as either flag is set, false when the pace runs out.
            ended = g_changed.wait_for(lock, kPace, [&] { return consumer->closed || consumer->session->stopped; });
        }
        const std::int64_t now = Now();
        // Also runs after the end was seen, so the time since the previous step still yields its
        // events.
        Emit(sources, static_cast<double>(now - last) / static_cast<double>(kFrequency), now, random, deliver);
        last = now;
        if (ended) return 0;
    }
}

// Does not wait for Process to return: deliver may still be called for the last step afterwards,
// so what it uses must outlive Process. An unknown handle is ignored.
void Close(std::uint64_t handle) {
    std::lock_guard lock(g_lock);
    auto it = g_consumers.find(handle);
    if (it == g_consumers.end()) return;
    it->second->closed = true;
    g_consumers.erase(it);
    g_changed.notify_all();
}

std::vector<LoadedDriver> Drivers(const JsonValue& table) {
    std::vector<LoadedDriver> out;
    if (!table.is_array()) return out;
    for (const JsonValue& entry : table) {
        if (!entry.is_object()) continue;
        auto base = entry.find("base");
        if (base == entry.end()) continue;
        // Reads the address as Sources does, so both tables agree on where a driver lies.
        const std::optional<std::uint64_t> address = Address(*base);
        if (!address || *address == 0) continue;
        out.push_back({*address, Json::Str(entry, "name")});
    }
    return out;
}

}  // namespace kz::sim::KernelLogger
