/*
 * Compares a fixed table of event providers with their registry keys and writes back the ones that
 * are gone. Counting and repair build each sub-key path from the provider's Guid in the same
 * helper, so they look at the same place. Neither keeps state between calls, and both catch
 * exceptions and still return a number.
 */
#include "core/analysis/event_providers.h"

#include <string>

#include "core/base/error_types.h"
#include "core/platform/elevation.h"
#include "core/platform/registry.h"
#include "core/platform/windows_paths.h"
#include "core/storage/log.h"

namespace kz::Frames {
namespace {

std::string ProviderKey(const EventProvider& provider) {
    return std::string(kPublishersKey) + "\\" + std::string(provider.Guid);
}

// The registry seam reports only a flag: the kind of a failed write follows
// from whether the process may write the local machine's keys at all.
std::string FailureName() {
    // Stays false when the elevation check throws, so the log then names the access error.
    bool admin = false;
    try {
        admin = Elevation::IsAdmin();
    } catch (...) {
    }
    return admin ? IOException("").Name() : UnauthorizedAccessException("").Name();
}

bool Register(const EventProvider& provider) {
    const std::string key = ProviderKey(provider);
    const JsonValue file = std::string(provider.MessageFile);
    return Reg::Set(Hive::LocalMachine, key, "", RegKind::Sz, std::string(provider.Name)) &&
           Reg::Set(Hive::LocalMachine, key, "MessageFileName", RegKind::ExpandSz, file) &&
           Reg::Set(Hive::LocalMachine, key, "ResourceFileName", RegKind::ExpandSz, file);
}

}  // namespace

int CountMissing(const KeyLookup& keyExists) {
    try {
        const std::optional<bool> publishers = keyExists(kPublishersKey);
        if (!publishers) return 0;
        // No sub-key can exist without its parent, so the whole table counts as missing without
        // further lookups.
        if (!*publishers) return static_cast<int>(kEventProviders.size());
        int missing = 0;
        for (const EventProvider& provider : kEventProviders) {
            const std::optional<bool> present = keyExists(ProviderKey(provider));
            // A partial count would pass for a full one: with two keys missing and the third
            // unreadable the answer is 0, not 2.
            if (!present) return 0;
            if (!*present) ++missing;
        }
        return missing;
    } catch (...) {
        return 0;
    }
}

int MissingProviders() {
    return CountMissing([](std::string_view keyPath) { return Reg::KeyExists(Hive::LocalMachine, keyPath); });
}

int EnsureProviders() {
    int restored = 0;
    try {
        for (const EventProvider& provider : kEventProviders) {
            const std::optional<bool> present = Reg::KeyExists(Hive::LocalMachine, ProviderKey(provider));
            bool failed = !present.has_value();
            if (!failed && *present) continue;
            if (!failed) {
                // The path is expanded only for this test; Register stores the text with its
                // variable. A provider whose file is absent is neither restored nor a failure, and
                // the loop goes on to the next.
                if (!WindowsPaths::FileExists(WindowsPaths::ExpandVariables(provider.MessageFile))) continue;
                failed = !Register(provider);
            }
            if (failed) {
                Log::Write("FPS: no se pudieron restaurar los proveedores de eventos: " + FailureName());
                break;
            }
            ++restored;
        }
    } catch (...) {
        Log::Write("FPS: no se pudieron restaurar los proveedores de eventos: " + FailureName());
    }
    if (restored > 0)
        Log::Write("FPS: restaurados " + std::to_string(restored) +
                   " proveedores de eventos gráficos en WINEVT\\Publishers");
    return restored;
}

}  // namespace kz::Frames
