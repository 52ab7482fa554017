#include "core/storage/settings.h"

#include <mutex>

#include "core/storage/assets.h"

namespace kz::Settings {
namespace {

JsonValue ReadObject(std::string_view name) {
    const auto text = Assets::ReadText(name);
    if (!text) return JsonValue::object();
    JsonValue doc = JsonValue::parse(*text, nullptr, false);
    return doc.is_object() ? doc : JsonValue::object();
}

struct Store {
    std::mutex lock;
    JsonValue base;
    JsonValue overrides = JsonValue::object();
};

Store& Shared() {
    static Store* store = [] {
        auto* s = new Store;
        s->base = ReadObject("settings.json");
        const JsonValue overlay = ReadObject("settings_sim.json");
        for (const auto& [key, value] : overlay.items()) s->base[key] = value;
        return s;
    }();
    return *store;
}

}  // namespace

JsonValue Document() {
    Store& s = Shared();
    std::lock_guard guard(s.lock);
    JsonValue doc = s.base;
    for (const auto& [key, value] : s.overrides.items()) doc[key] = value;
    return doc;
}

std::string Text(std::string_view key, std::string_view fallback) {
    const JsonValue doc = Document();
    auto it = doc.find(std::string(key));
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

void OverrideForTests(std::string_view key, const JsonValue& value) {
    Store& s = Shared();
    std::lock_guard guard(s.lock);
    s.overrides[std::string(key)] = value;
}

void ResetForTests() {
    Store& s = Shared();
    std::lock_guard guard(s.lock);
    s.overrides = JsonValue::object();
}

}  // namespace kz::Settings
