// The Linux build has no title bars of Windows to colour: the simulated
// machine keeps the attributes set on each window.
#include <string>

#include "core/platform/dwm.h"
#include "core/platform/simulated/facts.h"

namespace kz::Dwm {

void Dark(Win32::Hwnd window, bool light) {
    if (window == 0) return;
    JsonValue record = JsonValue::object();
    for (const Attribute& a : TitleBarAttributes(light)) record[std::to_string(a.Id)] = a.Value;
    const std::string key = std::to_string(window);
    // Most starts set what the machine already holds: no save then.
    const bool same = sim::Machine::Read([&](const JsonValue& doc) {
        const JsonValue* dwm = doc.is_object() && doc.contains("dark_title_bars") ? &doc["dark_title_bars"] : nullptr;
        return dwm && dwm->is_object() && dwm->contains(key) && (*dwm)[key] == record;
    });
    if (same) return;
    sim::Machine::Write(
        [&](JsonValue& doc) { simfacts::Slot(doc, "dark_title_bars", JsonValue::object())[key] = record; });
}

}  // namespace kz::Dwm
