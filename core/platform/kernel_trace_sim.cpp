// The kernel logger of the simulated machine (sim/kernel_logger.h): the
// same sessions, consumer and raw events as Windows gives, from the
// machine's loaded-driver table and its DPC and interrupt profiles.
#include <algorithm>

#include "core/platform/kernel_trace.h"
#include "sim/kernel_logger.h"
#include "sim/machine.h"

namespace kz::KernelTrace {
namespace {

constexpr std::uint32_t kInvalidParameter = 87;

}  // namespace

std::uint32_t Stop(std::string_view name, std::span<std::uint8_t> properties) {
    // Refuses a block under 120 bytes with the same code as the Windows half, so a caller's sizing
    // mistake shows up here too. The simulated logger itself is given only the name.
    if (properties.size() < Layout::kRecordSize) return kInvalidParameter;
    return sim::KernelLogger::Stop(name);
}

std::uint32_t Start(std::string_view name, std::span<std::uint8_t> properties) {
    if (properties.size() < Layout::kRecordSize) return kInvalidParameter;
    return sim::KernelLogger::Start(name);
}

std::optional<Handle> Open(std::string_view name, const Sink* sink) {
    // The lambda keeps the pointer, not a copy of the sink, so the Sink must stay alive for as
    // long as events can arrive.
    return sim::KernelLogger::Open(name, [sink](const sim::KernelLogger::RawEvent& raw) {
        if (!sink || !sink->Deliver) return;
        Event event;
        const auto& b = raw.Provider;
        // The raw provider is 16 bytes with its first three fields little-endian: b4 bf 1d ce
        // becomes 0xce1dbfb4. The top byte is widened to unsigned before the shift, because a
        // value of 0x80 or more moved up 24 bits does not fit an int.
        event.Provider.Data1 = static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24);
        event.Provider.Data2 = static_cast<std::uint16_t>(b[4] | b[5] << 8);
        event.Provider.Data3 = static_cast<std::uint16_t>(b[6] | b[7] << 8);
        std::copy(b.begin() + 8, b.end(), event.Provider.Data4.begin());
        event.Opcode = raw.Opcode;
        event.Timestamp = raw.Timestamp;
        event.UserData = raw.UserData;
        event.UserDataLength = raw.UserDataLength;
        sink->Deliver(event, sink->Context);
    });
}

std::uint32_t Process(Handle trace) {
    return sim::KernelLogger::Process(trace);
}

void Close(Handle trace) {
    sim::KernelLogger::Close(trace);
}

std::int64_t CounterFrequency() {
    return sim::KernelLogger::kFrequency;
}

std::vector<Driver> LoadedDrivers() {
    std::vector<Driver> drivers;
    for (auto& loaded : sim::Machine::ReadMember(
             "kernel_drivers", [](const JsonValue& table) { return sim::KernelLogger::Drivers(table); }))
        drivers.push_back({loaded.Base, loaded.Name.empty() ? "desconocido" : std::move(loaded.Name)});
    // A stable sort keeps drivers that share a load address in the order of the table.
    std::stable_sort(drivers.begin(), drivers.end(),
                     [](const Driver& a, const Driver& b) { return a.LoadAddress < b.LoadAddress; });
    return drivers;
}

}  // namespace kz::KernelTrace
