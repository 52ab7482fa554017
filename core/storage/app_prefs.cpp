/*
 * Keeps one preferences document in memory behind a mutex, loading and cleaning it when a read or
 * a change first needs it. A change replaces the whole document, and callers get copies made while
 * the mutex is held.
 */
#include "core/storage/app_prefs.h"

#include <mutex>
#include <optional>
#include <string>

#include "core/storage/json_file.h"
#include "core/storage/preferences.h"

namespace kz::App {
namespace {

std::mutex g_mutex;
std::optional<JsonValue> g_prefs;  // guarded by g_mutex

const JsonValue& LiveLocked() {
    if (!g_prefs) g_prefs = Preferences::Clean(JsonFile::LoadObject(Preferences::Path()));
    return *g_prefs;
}

}  // namespace

JsonValue Prefs() {
    std::lock_guard lock(g_mutex);
    return LiveLocked();
}

void SetPrefs(JsonValue prefs) {
    std::lock_guard lock(g_mutex);
    g_prefs = std::move(prefs);
}

JsonValue SetPref(std::string_view key, JsonValue value) {
    std::lock_guard lock(g_mutex);
    // Works on a copy, so the live document stays as it was if the assignment throws.
    JsonValue changed = LiveLocked();
    changed[std::string(key)] = std::move(value);
    g_prefs = Preferences::Save(changed);
    return *g_prefs;
}

void ResetPrefsForTests() {
    std::lock_guard lock(g_mutex);
    g_prefs.reset();
}

}  // namespace kz::App
