/*
 * Serves settings from a document that is parsed and merged once, on first use, unless a test
 * document has been set in its place. Document picks between the two under one mutex and returns a
 * copy, and Text does its lookup in such a copy.
 */
#include "core/storage/settings.h"

#include <mutex>

#include "core/storage/assets.h"
#include "core/storage/json_file.h"

namespace kz::Settings {
namespace {

// Absent text, invalid JSON and a non-object all give an empty object, so MergeOver is handed
// objects only.
JsonValue ParseObject(std::string_view name) {
    const std::optional<std::string> text = Assets::ReadText(name);
    if (!text) return JsonValue::object();
    std::optional<JsonValue> parsed = JsonFile::Parse(*text);
    return parsed && parsed->is_object() ? std::move(*parsed) : JsonValue::object();
}

// Objects merge member by member; anything else is replaced.
void MergeOver(JsonValue& base, const JsonValue& over) {
    for (auto it = over.begin(); it != over.end(); ++it) {
        // A key missing from base is created here as null, so it takes the replacing branch:
        // {"a":{"x":1}} with {"a":{"y":2},"b":3} over it gives {"a":{"x":1,"y":2},"b":3}.
        JsonValue& slot = base[it.key()];
        if (slot.is_object() && it->is_object())
            MergeOver(slot, *it);
        else
            slot = *it;
    }
}

const JsonValue& Embedded() {
    static const JsonValue document = [] {
        JsonValue doc = ParseObject("settings.json");
        MergeOver(doc, ParseObject("settings.linux.json"));
        return doc;
    }();
    return document;
}

std::mutex& OverrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<JsonValue>& Override() {
    static std::optional<JsonValue> document;
    return document;
}

}  // namespace

JsonValue Document() {
    // Held until the returned copy is made, so SetForTests cannot replace the document midway.
    std::lock_guard lock(OverrideMutex());
    if (Override()) return *Override();
    return Embedded();
}

std::string Text(std::string_view section, std::string_view key, std::string_view def) {
    const JsonValue doc = Document();
    auto s = doc.find(section);
    if (s == doc.end() || !s->is_object()) return std::string(def);
    return Json::Str(*s, key, def);
}

void SetForTests(std::optional<JsonValue> document) {
    std::lock_guard lock(OverrideMutex());
    Override() = std::move(document);
}

}  // namespace kz::Settings
