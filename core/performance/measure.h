#pragma once
// The before-and-after "photo" of the machine: boot time, processes, memory
// in use, enabled start-up programs, running services, network and timer
// latency. Kept in "results.json" (newest 30); the newest "antes"/"después"
// pair turns into comparison rows.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/command_result.h"
#include "core/base/json.h"

namespace kz::Measure {

inline constexpr std::size_t kKept = 30;
inline constexpr int kServiceQueryTimeout = 180;
inline constexpr int kBootScriptTimeout = 40;

struct BootRecord {
    std::string When;  // the event's time, round-trip ISO 8601
    double TotalSeconds = 0;
    double MainSeconds = 0;  // until the desktop
    bool operator==(const BootRecord&) const = default;
};

struct BootTimesResult {
    std::vector<BootRecord> Records;  // newest first
    std::string Message;              // "" when the records were read
};

struct Metric {
    const char* Key;
    const char* Label;
    const char* Unit;
};
inline constexpr Metric kMetrics[] = {
    {"boot_main_seconds", "Arranque hasta el escritorio", "s"},
    {"boot_seconds", "Arranque completo", "s"},
    {"processes", "Procesos en segundo plano", ""},
    {"ram_used_gb", "RAM en uso", "GB"},
    {"startup_enabled", "Programas de inicio", ""},
    {"services_running", "Servicios activos", ""},
    {"ping_ms", "Ping", "ms"},
    {"jitter_ms", "Jitter", "ms"},
    {"timer_latency_us", "Latencia del temporizador", "µs"},
};

struct ComparisonRow {
    std::string Label;
    std::string Unit;
    double Before = 0;
    double After = 0;
    bool Changed = false;
    bool Lower = false;
    bool operator==(const ComparisonRow&) const = default;
};

// One measurement; never fails: each probe that cannot answer leaves its
// key null or absent (or a note).
JsonValue Collect(std::string_view label);

std::filesystem::path ResultsPath();
// Appends under the file's cross-process lock, keeping the newest 30.
bool Save(const JsonValue& measurement);
// The stored objects, oldest first; a missing or broken file is empty.
std::vector<JsonValue> Load();
// (antes, después): the newest "después" with an "antes" stored before it.
std::optional<std::pair<JsonValue, JsonValue>> LatestPair(const std::vector<JsonValue>& stored);
std::optional<std::pair<JsonValue, JsonValue>> LatestPair();
std::vector<ComparisonRow> Compare(const JsonValue& before, const JsonValue& after);

// The latest `count` boot records from Windows' boot-performance log.
BootTimesResult BootTimes(int count);

// The pure parts.
std::string BootScript(int count);
// Lines beginning (after blanks) with "service_name" or "nombre_servicio",
// any case; none when the query failed.
std::optional<int> CountServices(const CommandResult& query);
BootTimesResult ParseBootTimes(const CommandResult& script, bool elevated);

}  // namespace kz::Measure
