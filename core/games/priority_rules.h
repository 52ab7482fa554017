#pragma once
// Persistent priority rules: Windows itself starts an executable with the
// chosen CPU, I/O and memory-page priority, from the values under its "Image
// File Execution Options" key. The program lists and removes only the rules
// it made, which it records in the state document.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/state_keys.h"

namespace kz {

// Executable names the program gave rules to, in the order first added.
inline constexpr std::string_view kPriorityRulesStateKey = StateKeys::kPriorityRules;

struct PriorityRule {
    std::string Exe;
    std::int32_t CpuPriority = 2;  // Windows CpuPriorityClass: 1 idle, 2 normal, 3 high, 5 below, 6 above normal
    std::int32_t IoPriority = 2;
    std::int32_t PagePriority = 5;
    bool operator==(const PriorityRule&) const = default;

    // "PriorityRule { Exe = …, CpuPriority = …, IoPriority = …, PagePriority = … }"
    std::string ToString() const;
};

namespace PriorityRules {

struct Level {
    std::string_view Label;
    std::int32_t Code;
};

// The choices the latency page offers, in its order.
inline constexpr std::array<Level, 5> CpuLevels = {{
    {"Baja", 1},
    {"Por debajo de lo normal", 5},
    {"Normal", 2},
    {"Por encima de lo normal", 6},
    {"Alta", 3},
}};
inline constexpr std::array<Level, 4> IoLevels = {{{"Muy baja", 0}, {"Baja", 1}, {"Normal", 2}, {"Alta", 3}}};
inline constexpr std::array<Level, 3> PageLevels = {{{"Muy baja", 1}, {"Baja", 3}, {"Normal", 5}}};

// What Windows assumes when a value is absent.
inline constexpr std::int32_t kDefaultCpu = 2;
inline constexpr std::int32_t kDefaultIo = 2;
inline constexpr std::int32_t kDefaultPage = 5;

inline constexpr std::string_view kInvalidName = "Nombre de programa no válido (debe terminar en .exe).";
inline constexpr std::string_view kSystemProcess = "Es un proceso del sistema; KORVANE no cambia su prioridad.";
inline constexpr std::string_view kWriteRefused = "Windows no permitió el cambio (se necesita administrador).";

// HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution
// Options\{exe}\PerfOptions" (the exe must be a valid program name).
std::string KeyPath(std::string_view exe);

// The recorded rules with the values read back (defaults for absent or
// non-32-bit values). Stored names that are not valid program names are
// skipped. Never fails.
std::vector<PriorityRule> List();

// Records the exe, then writes the three values; nothing on success, else a
// Spanish message (State::kNotSavedMessage when the record cannot be written:
// then nothing is written). csrss.exe is the one system process that may get
// a rule.
std::optional<std::string> Set(const PriorityRule& rule);

// Deletes the three values (the key stays) and, when all three went, the
// record; true when both went (a record that cannot be written is logged and
// stays, listing Windows' defaults, until a later removal). A rule the program did not record is left
// alone (true: none of its rules remains); a name that is not a valid
// program name gives false.
bool Remove(std::string_view exe);

}  // namespace PriorityRules
}  // namespace kz
