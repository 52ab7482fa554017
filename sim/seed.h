#pragma once
#include "core/base/json.h"

namespace kz::sim::detail {

// The built-in seed: the fragments sim/seed/*.json deep-merged in name order
// (objects key by key, anything else replaced by the later fragment), with
// the registry's key paths and value names folded case-insensitively and
// their roots written short (HKLM, HKCU, HKU).
JsonValue MergedSeed();

// Deep-merges `overlay` into `base` by the seed's rule.
void MergeInto(JsonValue& base, const JsonValue& overlay);

}  // namespace kz::sim::detail
