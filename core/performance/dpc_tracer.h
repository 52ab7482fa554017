#pragma once
// Which kernel driver keeps the processors busy in deferred procedure calls
// (DPCs) and interrupt service routines (ISRs): a timed real-time trace of
// the kernel logger with only those events, timed per routine address and
// attributed afterwards to the loaded driver whose image holds the routine.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/scoped_override.h"
#include "core/platform/kernel_trace.h"

namespace kz {

struct DriverLatency {
    std::string Driver;
    std::int64_t DpcCount = 0;
    double DpcMaxUs = 0;
    double DpcTotalMs = 0;
    std::int64_t IsrCount = 0;
    double IsrMaxUs = 0;
    double IsrTotalMs = 0;
    double WorstUs() const { return DpcMaxUs > IsrMaxUs ? DpcMaxUs : IsrMaxUs; }
    bool operator==(const DriverLatency&) const = default;
};

std::string ToString(const DriverLatency& row);

struct DpcReport {
    int Seconds = 0;
    std::vector<DriverLatency> Drivers;  // worst first
    std::int64_t Events = 0;
    std::optional<std::string> Error;
    // "unknown" with an error; else by the worst driver: "bad" from 1000 µs,
    // "warn" from 500 µs, "good" below (and with no drivers).
    std::string Level() const;
    bool operator==(const DpcReport&) const = default;
};

std::string ToString(const DpcReport& report);

namespace DpcTracer {

inline constexpr const char* kLoggerName = "NT Kernel Logger";
inline constexpr const char* kThreadName = "KorvaneEtw";
inline constexpr const char* kUnknownDriver = "desconocido";
inline constexpr std::size_t kPropertiesSize = 1144;

inline constexpr const char* kNeedsAdmin =
    "Necesita administrador: Windows solo deja leer el registrador del núcleo con permisos elevados.";
inline constexpr const char* kLoggerBusy =
    "Otra herramienta (LatencyMon, xperf o Process Monitor) está usando el registrador del núcleo. Ciérrala y "
    "vuelve a intentarlo.";
inline constexpr const char* kOpenFailed = "No se pudo abrir el rastreo en tiempo real.";
inline constexpr const char* kRunActive = "Ya hay un rastreo del núcleo en curso.";
inline constexpr const char* kRunFailed = "No se pudo completar el rastreo del núcleo.";
// "Windows no permitió iniciar el rastreo del núcleo (código {code})."
std::string StartRefused(std::uint32_t code);

// Traces for `seconds` (in 250 ms steps, progress (i + 1) / (4 · seconds)
// after each) unless cancelled, then builds the report from what arrived.
// Blocks; never throws. One run at a time in the process: a second caller
// gets a report with kRunActive at once.
DpcReport Run(int seconds, const std::function<void(double)>& progress = {}, std::stop_token cancel = {});

// A plain Spanish description of a driver file name, "" for one not known.
std::string Describe(std::string_view fileName);

// The session-properties block: zero-filled, kPropertiesSize bytes, the
// record followed by room for the logger name. Buffer settings only for
// starting the session (not for stopping a stale one).
std::vector<std::uint8_t> Properties(bool withBuffers);

// One routine's figures, each accumulator under its own lock.
struct Acc {
    mutable std::mutex Lock;
    std::int64_t DpcCount = 0;
    std::int64_t IsrCount = 0;
    double DpcMaxUs = 0;
    double IsrMaxUs = 0;
    double DpcTotalUs = 0;
    double IsrTotalUs = 0;
};

// The same figures, copied out of an accumulator.
struct Figures {
    std::int64_t DpcCount = 0;
    std::int64_t IsrCount = 0;
    double DpcMaxUs = 0;
    double IsrMaxUs = 0;
    double DpcTotalUs = 0;
    double IsrTotalUs = 0;
};

// What one run gathers: the accumulators by routine address, the accepted-
// event counter and the tick-to-microsecond factor. The consumer thread adds
// to it through OnEvent while the run's thread may read it.
class Collector {
public:
    explicit Collector(std::int64_t counterFrequency);
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    std::int64_t Events() const;
    // Every routine's figures, by ascending address.
    std::vector<std::pair<std::uint64_t, Figures>> Routines() const;

private:
    friend void OnEvent(const KernelTrace::Event& event, void* collector);
    Acc& Routine(std::uint64_t address);

    double usPerTick_;
    std::atomic<std::int64_t> events_{0};
    mutable std::mutex mapLock_;
    std::unordered_map<std::uint64_t, Acc> routines_;
};

// The trace's callback: `collector` is the run's Collector. Accepts only the
// performance-information provider's opcodes 66-69 with at least 16 bytes of
// user data and a duration of 0..1 s.
void OnEvent(const KernelTrace::Event& event, void* collector);

// The name of the last driver (ordered by load address) that starts at or
// below `address`, or "desconocido" below them all.
std::string Owner(const std::vector<KernelTrace::Driver>& drivers, std::uint64_t address);

// One row per driver (names compared without letter case; the first
// spelling by address stays), rounded, worst first.
std::vector<DriverLatency> Rows(const std::vector<std::pair<std::uint64_t, Figures>>& routines,
                                const std::vector<KernelTrace::Driver>& drivers);

// What Run runs on, for tests. An empty member keeps the default
// (Elevation::IsAdmin and the KernelTrace calls).
struct Seam {
    std::function<bool()> IsAdmin;
    std::function<std::uint32_t(std::string_view name, std::span<std::uint8_t> properties)> Stop;
    std::function<std::uint32_t(std::string_view name, std::span<std::uint8_t> properties)> Start;
    std::function<std::optional<KernelTrace::Handle>(std::string_view name, const KernelTrace::Sink* sink)> Open;
    std::function<std::uint32_t(KernelTrace::Handle trace)> Process;
    std::function<void(KernelTrace::Handle trace)> Close;
    std::function<std::int64_t()> CounterFrequency;
    std::function<std::vector<KernelTrace::Driver>()> LoadedDrivers;
};
// Returns the seam it replaces.
Seam SetSeamForTests(Seam seam);
using ScopedSeam = ScopedOverride<Seam, &SetSeamForTests>;

}  // namespace DpcTracer
}  // namespace kz
