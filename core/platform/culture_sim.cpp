// The Linux build's culture: the simulated machine's ("es-ES" unless the
// machine says otherwise).
#include "core/platform/culture.h"
#include "sim/machine.h"

namespace kz::detail {

Culture SystemCulture() {
    const std::string name =
        sim::Machine::Read([](const JsonValue& doc) { return Json::Str(doc, "culture", "es-ES"); });
    return Culture::FromName(name.empty() ? "es-ES" : name);
}

}  // namespace kz::detail
