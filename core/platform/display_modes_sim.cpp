// The simulated primary display ("system.displays", the one marked
// "primary"): its current "mode" and the "modes" it offers, each
// [width, height, refresh Hz].
#include <limits>

#include "core/platform/display_modes.h"
#include "core/platform/simulated/facts.h"

namespace kz::DisplayModes {
namespace {

std::optional<Mode> ModeOf(const JsonValue& node) {
    if (!node.is_array() || node.size() != 3) return std::nullopt;
    int v[3];
    for (std::size_t i = 0; i < 3; ++i) {
        if (!node[i].is_number_integer()) return std::nullopt;
        const auto x = node[i].get<std::int64_t>();
        if (x < 0 || x > std::numeric_limits<int>::max()) return std::nullopt;
        v[i] = static_cast<int>(x);
    }
    return Mode{v[0], v[1], v[2]};
}

// Calls fn with the primary display's object (null when there is none).
template <class F>
auto WithPrimary(F&& fn) {
    return sim::Machine::Read([&](const JsonValue& doc) {
        const JsonValue* displays = simfacts::Find(doc, "displays");
        const JsonValue* primary = nullptr;
        if (displays && displays->is_array())
            for (const auto& d : *displays)
                if (d.is_object()) {
                    auto flag = d.find("primary");
                    if (flag != d.end() && flag->is_boolean() && flag->get<bool>()) primary = &d;
                }
        return fn(primary);
    });
}

}  // namespace

std::optional<Mode> Current() {
    return WithPrimary([](const JsonValue* primary) -> std::optional<Mode> {
        if (!primary || !primary->contains("mode")) return std::nullopt;
        return ModeOf((*primary)["mode"]);
    });
}

std::optional<Mode> At(int index) {
    return WithPrimary([index](const JsonValue* primary) -> std::optional<Mode> {
        if (!primary || index < 0 || !primary->contains("modes")) return std::nullopt;
        const JsonValue& modes = (*primary)["modes"];
        if (!modes.is_array() || static_cast<std::size_t>(index) >= modes.size()) return std::nullopt;
        return ModeOf(modes[static_cast<std::size_t>(index)]);
    });
}

}  // namespace kz::DisplayModes
