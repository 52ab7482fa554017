#include <string>

#include "core/base/ascii.h"
#include "core/platform/environment.h"
#include "sim/machine.h"

namespace kz::Environment {

// The Windows variables of the simulated machine ("environment" of the
// machine document), not the Linux process environment.
std::optional<std::string> Variable(std::string_view name) {
    if (name.empty()) return std::nullopt;
    return sim::Machine::Read([&](const JsonValue& doc) -> std::optional<std::string> {
        if (!doc.is_object()) return std::nullopt;
        auto env = doc.find("environment");
        if (env == doc.end() || !env->is_object()) return std::nullopt;
        for (auto it = env->begin(); it != env->end(); ++it)
            if (Ascii::EqualsIgnoreCase(it.key(), name) && it->is_string()) return it->get<std::string>();
        return std::nullopt;
    });
}

}  // namespace kz::Environment
