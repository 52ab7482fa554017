#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/command_result.h"
#include "core/base/scoped_override.h"

namespace kz {

// One Windows System Restore point, as Get-ComputerRestorePoint reports it.
struct RestorePoint {
    std::int32_t Sequence = 0;
    std::string Description;  // "" when Windows gives none
    std::string Created;      // WMI date-time text ("yyyyMMddHHmmss.ffffff+zzz"), "" when absent

    // "dd/MM/yyyy HH:mm" from the first twelve digits of Created; Created
    // unchanged when it does not start with twelve decimal digits.
    std::string CreatedDisplay() const;

    // "RestorePoint { Sequence = 3, Description = ..., Created = ..., CreatedDisplay = ... }"
    std::string ToString() const;

    friend bool operator==(const RestorePoint&, const RestorePoint&) = default;
};

std::ostream& operator<<(std::ostream& out, const RestorePoint& point);

// What List gives: the points newest first, and the reason in Spanish when
// Windows could not list them (nothing when the listing worked).
struct RestorePointList {
    std::vector<RestorePoint> Points;
    std::optional<std::string> Error;
};

// Windows System Restore, driven through PowerShell. Every call blocks (up to
// the time-outs below) and never throws: run them off the interface thread.
namespace RestorePoints {

inline constexpr std::string_view kListScript =
    "Get-ComputerRestorePoint | Select-Object SequenceNumber, Description, CreationTime | ConvertTo-Json -Compress";
inline constexpr int kListTimeoutSeconds = 40;

// The creation script is kCreatePrefix + the description as a single-quoted
// literal + kCreateSuffix.
inline constexpr std::string_view kCreatePrefix = "Checkpoint-Computer -Description ";
inline constexpr std::string_view kCreateSuffix = " -RestorePointType MODIFY_SETTINGS -ErrorAction Stop; 'OK'";
inline constexpr int kCreateTimeoutSeconds = 300;

// What EnsureRecent names the point it makes.
inline constexpr std::string_view kRecentDescription = "KORVANE antes de ajustes riesgosos";
// Used when nothing of a description survives the cleaning.
inline constexpr std::string_view kDefaultDescription = "KORVANE";
inline constexpr std::size_t kMaxDescriptionLength = 60;

// Windows creates at most one point per frequency window (24 hours unless
// the machine says otherwise).
inline constexpr std::string_view kFrequencyRefusal =
    "Windows solo permite un punto de restauración cada 24 horas. Ya existe uno reciente.";

inline constexpr std::string_view kAdminMessage = "Se necesita ejecutar KORVANE como administrador.";
inline constexpr std::string_view kProtectionOffMessage =
    "La Protección del sistema está desactivada en el disco C:. Actívala en Propiedades del sistema.";
inline constexpr std::string_view kGenericFailure = "Windows no pudo completar la operación.";

// The machine's restore points, newest (highest sequence) first.
RestorePointList List();

// Creates a point named after `description` (cleaned first). Nothing on
// success, else a Spanish reason (kFrequencyRefusal when Windows refuses a
// second point within its frequency window).
std::optional<std::string> Create(std::string_view description);

// Makes sure a point younger than 24 hours exists, creating one when needed.
// Nothing when one exists or was made, else a Spanish reason.
std::optional<std::string> EnsureRecent();

// A Spanish explanation of an error text that PowerShell printed.
std::string Explain(std::string_view errorText);

// Opens Windows' System Restore window (rstrui.exe). Does not wait.
void OpenSystemRestore();

// The pieces the calls above are made of.

// The points in the listing script's output (one JSON object, an array of
// them, null or nothing), newest first. Reading stops at the first element
// that cannot be read; the points before it are kept.
std::vector<RestorePoint> ParseList(std::string_view output);

// The description as it goes into the script: only letters, decimal digits,
// space, '-', '_' and '.' of the basic plane, at most kMaxDescriptionLength
// of them; kDefaultDescription when nothing is left.
std::string CleanDescription(std::string_view description);

// The creation script for an already cleaned description.
std::string CreateScript(std::string_view cleanedDescription);

// Whether a text is Windows' refusal to create a point within its frequency
// window ("1440", "frequency" or "frecuencia" in any letter case). PowerShell
// echoes the failing script line, which holds the user's description, in its
// error text: those echoed lines and the description itself are left out of
// the search, so a description such as "Antes de 1440p" never passes for the
// refusal.
bool IsFrequencyRefusal(std::string_view text, std::string_view cleanedDescription = {});

// What the service runs on, for tests: the PowerShell runner and the shell's
// open operation. An empty member keeps the default (Shell::PowerShell,
// Shell::Open).
struct Seam {
    std::function<CommandResult(std::string_view script, int timeoutSeconds)> PowerShell;
    std::function<void(std::string_view target)> Open;
};
// Returns the seam it replaces.
Seam SetSeamForTests(Seam seam);

// Puts a seam in place for the life of the object, then the one before (tests).
using ScopedSeam = ScopedOverride<Seam, &SetSeamForTests>;

}  // namespace RestorePoints
}  // namespace kz
