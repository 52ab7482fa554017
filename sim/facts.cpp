#include "sim/facts.h"

namespace kz::sim {

bool IsAdmin(const JsonValue& doc) {
    if (!doc.is_object()) return true;
    auto system = doc.find("system");
    if (system == doc.end() || !system->is_object()) return true;
    auto admin = system->find("is_admin");
    return admin == system->end() || !admin->is_boolean() || admin->get<bool>();
}

}  // namespace kz::sim
