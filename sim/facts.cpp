/*
 * Answers single questions about the simulated machine by walking its JSON document from a
 * top-level member to one value, checking the type at each step. A missing or mistyped member is
 * not an error: it gives the permissive or neutral answer, such as elevated, unprotected or no
 * record. The functions keep no state, so callers supply the document and keep it unchanged during
 * the call.
 */
#include "sim/facts.h"

#include <chrono>

#include "sim/text.h"

namespace kz::sim {

bool IsAdmin(const JsonValue& doc) {
    if (!doc.is_object()) return true;
    auto system = doc.find("system");
    return system == doc.end() || IsAdminBySystem(*system);
}

bool IsAdminBySystem(const JsonValue& system) {
    if (!system.is_object()) return true;
    auto admin = system.find("is_admin");
    // The order of the tests matters: get is reached only for a boolean that is there. A number or
    // a text, even 0 or "false", therefore counts as elevated.
    return admin == system.end() || !admin->is_boolean() || admin->get<bool>();
}

std::string SystemText(const JsonValue& doc, std::string_view name, std::string_view fallback) {
    if (doc.is_object()) {
        auto system = doc.find("system");
        if (system != doc.end() && system->is_object()) {
            auto value = system->find(std::string(name));
            if (value != system->end() && value->is_string()) return value->get<std::string>();
        }
    }
    return std::string(fallback);
}

std::optional<bool> RecordedRunning(const JsonValue& doc, std::string_view service) {
    if (!doc.is_object()) return std::nullopt;
    auto runtime = doc.find("services_runtime");
    if (runtime == doc.end() || !runtime->is_object()) return std::nullopt;
    // Goes through the entries because a lookup by key would be case-sensitive. The state itself
    // is compared exactly, so "Running" gives false; an entry whose state is not text is passed
    // over.
    for (const auto& [name, state] : runtime->items()) {
        if (text::IEquals(name, service) && state.is_string()) return state.get<std::string>() == "running";
    }
    return std::nullopt;
}

namespace {

const JsonValue* ProtectedList(const JsonValue& doc, const char* member) {
    if (!doc.is_object()) return nullptr;
    auto list = doc.find("protected");
    if (list == doc.end() || !list->is_object()) return nullptr;
    auto entries = list->find(member);
    // Points into the document, so the result is good only while that document lives unchanged.
    return entries != list->end() && entries->is_array() ? &*entries : nullptr;
}

bool Listed(const JsonValue* names, std::string_view service) {
    if (!names) return false;
    for (const JsonValue& name : *names) {
        if (name.is_string() && text::IEquals(name.get_ref<const std::string&>(), service)) return true;
    }
    return false;
}

}  // namespace

bool IsProtectedService(const JsonValue& doc, std::string_view service) {
    return Listed(ProtectedList(doc, "services"), service);
}

bool IsConfigProtectedService(const JsonValue& doc, std::string_view service) {
    return Listed(ProtectedList(doc, "service_config"), service);
}

bool IsProtectedKey(const JsonValue& doc, std::string_view keyPath) {
    const JsonValue* keys = ProtectedList(doc, "registry");
    if (!keys) return false;
    for (const JsonValue& key : *keys) {
        if (!key.is_string()) continue;
        const std::string& k = key.get_ref<const std::string&>();
        // The character after the prefix must be a backslash: a listed HKLM\Foo covers
        // HKLM\Foo\Bar but not HKLM\Foobar. The size test keeps that index in range.
        if (text::IEquals(keyPath, k) ||
            (text::IStartsWith(keyPath, k) && keyPath.size() > k.size() && keyPath[k.size()] == '\\'))
            return true;
    }
    return false;
}

WallTime LastBoot(const JsonValue& doc, WallTime now) {
    using namespace std::chrono;
    if (doc.is_object()) {
        auto system = doc.find("system");
        if (system != doc.end() && system->is_object()) {
            auto hoursAgo = system->find("boot_hours_ago");
            // Fractions of an hour count, cut to whole seconds: 1.5 goes back 5400 seconds.
            if (hoursAgo != system->end() && hoursAgo->is_number())
                return now - duration_cast<seconds>(duration<double, std::ratio<3600>>(hoursAgo->get<double>()));
        }
    }
    return now - duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
}

}  // namespace kz::sim
