#pragma once
// The kernel's real-time event trace (the system-wide kernel logger) and the
// list of loaded kernel drivers. The session properties are a block of bytes
// laid out as the system's trace-properties record; the offsets below are
// those of that record (the Windows half checks them against its headers).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kz::KernelTrace {

// A GUID in its in-memory form (the first three fields little-endian).
struct Guid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};
    bool operator==(const Guid&) const = default;
};

// The system trace control GUID, which names the kernel logger's session.
inline constexpr Guid kSystemTraceControl{0x9e814aad, 0x3204, 0x11d2, {0x9a, 0x82, 0x00, 0x60, 0x08, 0xa8, 0x69, 0x39}};
// The performance-information event class: the provider of the DPC and
// interrupt events.
inline constexpr Guid kPerfInfo{0xce1dbfb4, 0x137e, 0x4da6, {0x87, 0xb0, 0x3f, 0x59, 0xaa, 0x10, 0x2c, 0xbc}};

// One event as the trace delivers it. The payload is only valid during the
// callback.
struct Event {
    Guid Provider;
    std::uint8_t Opcode = 0;
    std::int64_t Timestamp = 0;  // raw counter ticks
    const std::uint8_t* UserData = nullptr;
    std::uint16_t UserDataLength = 0;
};

// Where an opened trace delivers its events: Deliver(event, Context) on the
// thread that processes the trace. The sink must outlive that thread's use
// of it, also after the trace is closed.
struct Sink {
    void (*Deliver)(const Event& event, void* context) = nullptr;
    void* Context = nullptr;
};

// Byte layout of the session-properties record (64-bit Windows).
namespace Layout {
inline constexpr std::size_t kWnodeBufferSize = 0;
inline constexpr std::size_t kWnodeGuid = 24;
inline constexpr std::size_t kWnodeClientContext = 40;
inline constexpr std::size_t kWnodeFlags = 44;
inline constexpr std::size_t kBufferSize = 48;
inline constexpr std::size_t kMinimumBuffers = 52;
inline constexpr std::size_t kMaximumBuffers = 56;
inline constexpr std::size_t kLogFileMode = 64;
inline constexpr std::size_t kFlushTimer = 68;
inline constexpr std::size_t kEnableFlags = 72;
inline constexpr std::size_t kLogFileNameOffset = 112;
inline constexpr std::size_t kLoggerNameOffset = 116;
// The record's size: the logger name follows it.
inline constexpr std::size_t kRecordSize = 120;
}  // namespace Layout

// The opened-trace processing mode: real time, raw timestamps, event-record
// callback.
inline constexpr std::uint32_t kProcessingMode = 0x10001100;

using Handle = std::uint64_t;

// Stops the session `name`; `properties` receives its final figures. 0 or
// the system's error code.
std::uint32_t Stop(std::string_view name, std::span<std::uint8_t> properties);

// Starts the session `name` with `properties`. 0 or the system's error code
// (183: a session of that name already runs; 5: not allowed).
std::uint32_t Start(std::string_view name, std::span<std::uint8_t> properties);

// Opens the running session `name` for real-time consumption; its events go
// to `sink`. None when it cannot be opened.
std::optional<Handle> Open(std::string_view name, const Sink* sink);

// Delivers the opened trace's events to its sink until the session stops or
// the trace is closed (blocking). 0 or the system's error code.
std::uint32_t Process(Handle trace);

void Close(Handle trace);

// Ticks a second of the counter the trace's timestamps come from.
std::int64_t CounterFrequency();

struct Driver {
    std::uint64_t LoadAddress = 0;
    std::string Name;  // image file name, "desconocido" when the system gives none
    bool operator==(const Driver&) const = default;
};

// The loaded kernel drivers, ordered by load address; empty when the system
// does not give the list.
std::vector<Driver> LoadedDrivers();

}  // namespace kz::KernelTrace
