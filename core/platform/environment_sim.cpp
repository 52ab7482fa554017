// The Linux build's environment: the simulated machine's "environment".
#include "core/base/ascii.h"
#include "core/platform/environment.h"
#include "sim/drive.h"
#include "sim/machine.h"

namespace kz::Environment {

std::optional<std::string> Get(std::string_view name) {
    try {
        return sim::Machine::Read([&](const JsonValue& doc) -> std::optional<std::string> {
            if (!doc.is_object()) return std::nullopt;
            auto env = doc.find("environment");
            if (env == doc.end() || !env->is_object()) return std::nullopt;
            // Walks the members because find would match case exactly; a match that is not a
            // string is passed over and the walk goes on.
            for (auto it = env->begin(); it != env->end(); ++it)
                if (Ascii::EqualsIgnoreCase(it.key(), name) && it->is_string()) return it->get<std::string>();
            return std::nullopt;
        });
    } catch (...) {
        // An exception while reading the machine counts as an unset variable.
        return std::nullopt;
    }
}

// Each reference goes through Get, so a variable whose value is not a string stays as its %NAME%
// text.
std::string Expand(std::string_view text) {
    return detail::ExpandWith(text, [](std::string_view name) { return Get(name); });
}

std::string Folder(std::string_view name) {
    std::string value = Get(name).value_or(std::string());
    if (value.empty()) return value;
    auto local = sim::drive::LocalPath(value);
    if (!local) return value;  // "/...", relative, UNC: the caller judges it
    // Reached only for a value that maps to a simulated drive; unset, empty and unmapped values
    // return earlier.
    sim::drive::EnsureCreated();
    return local->string();
}

}  // namespace kz::Environment
