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
        const JsonValue* root = simfacts::Root(doc);
        if (!root || !root->is_object()) return false;
        const auto dwm = root->find("dark_title_bars");
        if (dwm == root->end() || !dwm->is_object()) return false;
        const auto held = dwm->find(key);
        return held != dwm->end() && *held == record;
    });
    if (same) return;
    sim::Machine::Write(
        [&](JsonValue& doc) { simfacts::Slot(doc, "dark_title_bars", JsonValue::object())[key] = record; });
}

}  // namespace kz::Dwm
