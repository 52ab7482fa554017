#pragma once
#include "core/services/json.h"

// Facts of the simulated machine that several of its parts read: the tools,
// the registry and the Linux backends of core/ all ask the same document the
// same question, so each fact has one reader (sim/SEED.md lists them).
namespace kz::sim {

// Whether the program runs elevated: the machine's "system.is_admin".
// Elevated when the document does not say (a clean seed always does).
bool IsAdmin(const JsonValue& doc);

}  // namespace kz::sim
