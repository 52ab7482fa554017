// The kernel logger through Event Tracing for Windows, and the loaded
// drivers through the process-status calls.
#include <windows.h>
// after windows.h
#include <evntcons.h>
#include <evntrace.h>
#include <psapi.h>

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "core/platform/kernel_trace.h"
#include "core/platform/win/native.h"

namespace kz::KernelTrace {
namespace {

// The portable layout is the system's record.
static_assert(sizeof(EVENT_TRACE_PROPERTIES) == Layout::kRecordSize);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, Wnode.BufferSize) == Layout::kWnodeBufferSize);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, Wnode.Guid) == Layout::kWnodeGuid);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, Wnode.ClientContext) == Layout::kWnodeClientContext);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, Wnode.Flags) == Layout::kWnodeFlags);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, BufferSize) == Layout::kBufferSize);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, MinimumBuffers) == Layout::kMinimumBuffers);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, MaximumBuffers) == Layout::kMaximumBuffers);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, LogFileMode) == Layout::kLogFileMode);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, FlushTimer) == Layout::kFlushTimer);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, EnableFlags) == Layout::kEnableFlags);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, LogFileNameOffset) == Layout::kLogFileNameOffset);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, LoggerNameOffset) == Layout::kLoggerNameOffset);
// Only the size is compared here; OnRecord copies the identifier field by field, so it does not
// depend on the two types having the same layout.
static_assert(sizeof(GUID) == sizeof(Guid));
// The shared header spells the mode as a plain number because it cannot include the Windows
// headers; this ties that number to the real flags.
static_assert(kProcessingMode ==
              (PROCESS_TRACE_MODE_REAL_TIME | PROCESS_TRACE_MODE_RAW_TIMESTAMP | PROCESS_TRACE_MODE_EVENT_RECORD));

// The most addresses LoadedDrivers asks for; drivers beyond it are left out of the list.
constexpr std::size_t kMaxDrivers = 2048;
constexpr DWORD kMaxNameChars = 260;

// A block too small for the record it claims to be is refused before the
// system reads past it.
EVENT_TRACE_PROPERTIES* Record(std::span<std::uint8_t> properties) {
    if (properties.size() < Layout::kRecordSize) return nullptr;
    return reinterpret_cast<EVENT_TRACE_PROPERTIES*>(properties.data());
}

// ProcessTrace calls this for each event, on the thread that runs Process. UserContext is the
// Context that Open stored, which is the Sink pointer. The payload is passed on by pointer into
// the system's record, so a sink that needs it later must copy it before returning.
void WINAPI OnRecord(PEVENT_RECORD record) {
    const auto* sink = static_cast<const Sink*>(record->UserContext);
    if (!sink || !sink->Deliver) return;
    Event event;
    const GUID& provider = record->EventHeader.ProviderId;
    event.Provider.Data1 = provider.Data1;
    event.Provider.Data2 = provider.Data2;
    event.Provider.Data3 = provider.Data3;
    std::copy(std::begin(provider.Data4), std::end(provider.Data4), event.Provider.Data4.begin());
    event.Opcode = record->EventHeader.EventDescriptor.Opcode;
    // In raw-timestamp mode the system leaves this value in ticks of the session's clock instead
    // of converting it to system time, so it is copied unchanged.
    event.Timestamp = record->EventHeader.TimeStamp.QuadPart;
    event.UserData = static_cast<const std::uint8_t*>(record->UserData);
    event.UserDataLength = record->UserDataLength;
    sink->Deliver(event, sink->Context);
}

}  // namespace

// A session handle of 0 makes ControlTraceW look the session up by name, so a session left running
// by an earlier process can be stopped too. The system writes into the record, so its contents are
// changed afterwards.
std::uint32_t Stop(std::string_view name, std::span<std::uint8_t> properties) {
    EVENT_TRACE_PROPERTIES* record = Record(properties);
    if (!record) return ERROR_INVALID_PARAMETER;
    const std::wstring wide = win::Widen(name);
    return ControlTraceW(0, wide.c_str(), record, EVENT_TRACE_CONTROL_STOP);
}

// The session handle is dropped because Stop and Open find the session by name. The session
// belongs to the system, not to this process: it goes on running until it is stopped, even after
// the program exits.
std::uint32_t Start(std::string_view name, std::span<std::uint8_t> properties) {
    EVENT_TRACE_PROPERTIES* record = Record(properties);
    if (!record) return ERROR_INVALID_PARAMETER;
    const std::wstring wide = win::Widen(name);
    TRACEHANDLE session = 0;
    return StartTraceW(&session, wide.c_str(), record);
}

std::optional<Handle> Open(std::string_view name, const Sink* sink) {
    std::wstring wide = win::Widen(name);
    EVENT_TRACE_LOGFILEW logFile{};
    logFile.LoggerName = wide.data();
    logFile.ProcessTraceMode = kProcessingMode;
    logFile.EventRecordCallback = &OnRecord;
    // The cast is only needed because the field is a plain void pointer; OnRecord reads the sink
    // back as const.
    logFile.Context = const_cast<Sink*>(sink);
    const TRACEHANDLE trace = OpenTraceW(&logFile);
    // OpenTraceW signals failure with this special value, not with 0, so a test against zero would
    // take a failed open for a valid handle.
    if (trace == INVALID_PROCESSTRACE_HANDLE) return std::nullopt;
    return static_cast<Handle>(trace);
}

// Holds the calling thread inside ProcessTrace, so it needs a thread of its own. The two null
// times mean that events are not filtered by a time range.
std::uint32_t Process(Handle trace) {
    TRACEHANDLE handles[1] = {static_cast<TRACEHANDLE>(trace)};
    return ProcessTrace(handles, 1, nullptr, nullptr);
}

// When another thread is still inside Process, closing does not cut it off at once: events already
// buffered may still reach the sink. Wait for Process to return before releasing the sink.
void Close(Handle trace) {
    CloseTrace(static_cast<TRACEHANDLE>(trace));
}

std::int64_t CounterFrequency() {
    LARGE_INTEGER frequency{};
    // The fallback keeps the result positive, so a caller can divide ticks by it.
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return 10'000'000;
    return frequency.QuadPart;
}

std::vector<Driver> LoadedDrivers() {
    std::vector<LPVOID> bases(kMaxDrivers, nullptr);
    DWORD needed = 0;
    if (!EnumDeviceDrivers(bases.data(), static_cast<DWORD>(bases.size() * sizeof(LPVOID)), &needed)) return {};
    // The system reports the bytes the full list needs, which may exceed the array: 2,500 drivers
    // need 20,000 bytes in a 64-bit process, and the count is held to 2,048.
    const std::size_t count = std::min<std::size_t>(needed / sizeof(LPVOID), kMaxDrivers);
    std::vector<Driver> drivers;
    drivers.reserve(count);
    wchar_t name[kMaxNameChars + 1];
    for (std::size_t i = 0; i < count; ++i) {
        // Windows may hand null addresses to a caller without enough privilege; such entries are
        // skipped, so the list can be empty although the call succeeded.
        if (!bases[i]) continue;
        const DWORD n = GetDeviceDriverBaseNameW(bases[i], name, kMaxNameChars);
        Driver driver;
        driver.LoadAddress = reinterpret_cast<std::uintptr_t>(bases[i]);
        // A length of 0 means that the name could not be read; the driver stays in the list under
        // the placeholder name.
        driver.Name = n ? win::Narrow(std::wstring_view(name, std::min(n, kMaxNameChars))) : std::string();
        if (driver.Name.empty()) driver.Name = "desconocido";
        drivers.push_back(std::move(driver));
    }
    std::stable_sort(drivers.begin(), drivers.end(),
                     [](const Driver& a, const Driver& b) { return a.LoadAddress < b.LoadAddress; });
    return drivers;
}

}  // namespace kz::KernelTrace
