#pragma once
// The simulated machine's kernel logger: named sessions that start and stop,
// and a real-time consumer that, while its session runs, delivers DPC and
// interrupt events in the raw form Windows gives them (provider GUID, opcode,
// counter timestamp, 16 bytes of start time and routine address), paced from
// the machine's per-driver profiles ("kernel_drivers", sim/SEED.md). The
// sessions live in this process.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace kz::sim::KernelLogger {

// Ticks a second of the simulated performance counter.
inline constexpr std::int64_t kFrequency = 10'000'000;

// The counter now (ticks of a monotonic clock).
std::int64_t Now();

struct RawEvent {
    std::array<std::uint8_t, 16> Provider{};  // the GUID's in-memory bytes
    std::uint8_t Opcode = 0;
    std::int64_t Timestamp = 0;
    const std::uint8_t* UserData = nullptr;
    std::uint16_t UserDataLength = 0;
};

// 0, 183 (a session of that name runs) or 5 (the program is not elevated).
std::uint32_t Start(std::string_view name);
// 0, or 4201 when no session of that name runs.
std::uint32_t Stop(std::string_view name);
// A consumer handle of the running session `name`, whose events go to
// `deliver`.
std::optional<std::uint64_t> Open(std::string_view name, std::function<void(const RawEvent&)> deliver);
// Delivers events on the calling thread until the session stops or the
// handle is closed. 0, or 6 for a handle that is not open.
std::uint32_t Process(std::uint64_t handle);
void Close(std::uint64_t handle);

struct LoadedDriver {
    std::uint64_t Base = 0;
    std::string Name;
};
// The loaded drivers of the machine's "kernel_drivers" table, in its order;
// entries without a readable, non-zero load address are left out.
std::vector<LoadedDriver> Drivers(const JsonValue& table);

}  // namespace kz::sim::KernelLogger
