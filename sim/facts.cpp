#include "sim/facts.h"

#include "sim/text.h"

namespace kz::sim {

bool IsAdmin(const JsonValue& doc) {
    if (!doc.is_object()) return true;
    auto system = doc.find("system");
    if (system == doc.end() || !system->is_object()) return true;
    auto admin = system->find("is_admin");
    return admin == system->end() || !admin->is_boolean() || admin->get<bool>();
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
    for (const auto& [name, state] : runtime->items()) {
        if (text::IEquals(name, service) && state.is_string()) return state.get<std::string>() == "running";
    }
    return std::nullopt;
}

}  // namespace kz::sim
