#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "sim/time_source.h"

// Facts of the simulated machine that several of its parts read: the tools,
// the registry and the Linux backends of core/ all ask the same document the
// same question, so each fact has one reader (sim/SEED.md lists them).
namespace kz::sim {

// Whether the program runs elevated: the machine's "system.is_admin".
// Elevated when the document does not say (a clean seed always does).
bool IsAdmin(const JsonValue& doc);
// The same, from the document's "system" member alone.
bool IsAdminBySystem(const JsonValue& system);

// A text member of "system" ("computer_name", "user_sid"), or `fallback`
// when it is missing or not text.
std::string SystemText(const JsonValue& doc, std::string_view name, std::string_view fallback);

// A service's recorded run state in "services_runtime" (names compare
// without regard to letter case): true for "running", false for any other
// state; nothing when the service has no record.
std::optional<bool> RecordedRunning(const JsonValue& doc, std::string_view service);

// Services and registry keys that Windows keeps from every administrator
// (their security descriptors grant changes only to the system itself): the
// machine's "protected" lists. Names and key paths compare without regard to
// letter case; a key protects its sub-keys too. Reading them is allowed.
bool IsProtectedService(const JsonValue& doc, std::string_view service);
// Services whose configuration (the start mode) Windows keeps from every
// administrator while letting them be started and stopped ("service_config").
bool IsConfigProtectedService(const JsonValue& doc, std::string_view service);
bool IsProtectedKey(const JsonValue& doc, std::string_view keyPath);

// When the machine last started: "system.boot_hours_ago" hours before
// `now` when the document says, else when the host started (the monotonic
// clock counts from there), which is what the Linux build's uptime reads.
WallTime LastBoot(const JsonValue& doc, WallTime now);

}  // namespace kz::sim
