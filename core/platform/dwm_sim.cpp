// The Linux build has no title bars of Windows to colour: the simulated
// machine keeps the attributes set on each window.
#include <string>

#include "core/platform/dwm.h"
#include "core/platform/simulated/facts.h"

namespace kz::Dwm {

void Dark(Win32::Hwnd window, bool light) {
    if (window == 0) return;
    const auto attributes = TitleBarAttributes(light);
    sim::Machine::Write([&](JsonValue& doc) {
        JsonValue& dwm = simfacts::Slot(doc, "dark_title_bars", JsonValue::object());
        JsonValue record = JsonValue::object();
        for (const Attribute& a : attributes) record[std::to_string(a.Id)] = a.Value;
        dwm[std::to_string(window)] = record;
    });
}

}  // namespace kz::Dwm
