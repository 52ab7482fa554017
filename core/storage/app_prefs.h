#pragma once
#include <string_view>

#include "core/base/json.h"

// The live preferences of the running program (the application object's
// copy, kept here so that code below the interface can read it too).
namespace kz::App {

// The live, cleaned preferences document: read from Preferences::Path() and
// cleaned on first use, then whatever the last change left. A copy; safe from
// any thread.
JsonValue Prefs();

// Replaces the live copy (with a document Preferences::Save returned).
void SetPrefs(JsonValue prefs);

// The rule every writer follows: set `key` on the live copy, save it with
// Preferences::Save and keep the cleaned document it returns as the new live
// copy (an invalid value thus falls back to its default at once). Returns
// the new live copy.
JsonValue SetPref(std::string_view key, JsonValue value);

// Tests: forget the live copy, so the next use reads the file again.
void ResetPrefsForTests();

}  // namespace kz::App
