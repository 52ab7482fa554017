// The window and monitor rectangles of the simulated machine: each window's
// "rect" ([left, top, right, bottom]; a window without one has none) and the
// monitors of "system.displays" ({"rect", "work", "primary"}), whose handles
// are kMonitorBase plus their index.
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "core/platform/simulated/facts.h"
#include "core/platform/window_geometry.h"

namespace kz::Win32 {
namespace {

// Starting above zero keeps the first monitor's handle apart from 0, which means no monitor.
constexpr Hmonitor kMonitorBase = 0x10001;

// Accepts exactly four integers, each within 32 bits. Anything else, such as three numbers or
// 10.5, gives the same empty result as a missing key, so callers need only one check.
std::optional<Rect> RectOf(const JsonValue& node, const char* key) {
    auto it = node.find(key);
    if (it == node.end() || !it->is_array() || it->size() != 4) return std::nullopt;
    std::int32_t v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const JsonValue& n = (*it)[i];
        if (!n.is_number_integer()) return std::nullopt;
        const auto x = n.get<std::int64_t>();
        // The range is tested on the 64-bit value because the cast below would silently change a
        // number that does not fit.
        if (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        v[i] = static_cast<std::int32_t>(x);
    }
    return Rect{v[0], v[1], v[2], v[3]};
}

// The result points into `doc`, so it may be used only inside the Read callback that supplied the
// document. Handle 0 is turned away first; otherwise it would match an entry whose "hwnd" falls
// back to 0.
const JsonValue* WindowOf(const JsonValue& doc, Hwnd window) {
    const JsonValue* windows = simfacts::Find(doc, "windows");
    if (window == 0 || !windows || !windows->is_array()) return nullptr;
    for (const auto& w : *windows)
        if (w.is_object() && Json::Num(w, "hwnd", 0) == static_cast<double>(window)) return &w;
    return nullptr;
}

// Displays without a valid "rect" are dropped before counting, so a handle's index refers to this
// filtered list: if the first of two displays is malformed, the second gets kMonitorBase.
// MonitorFromWindow and GetMonitorInfo must both use this list for handles to agree, and both rely
// on it when they dereference RectOf unchecked.
std::vector<JsonValue> Displays(const JsonValue& doc) {
    std::vector<JsonValue> out;
    const JsonValue* displays = simfacts::Find(doc, "displays");
    if (displays && displays->is_array())
        for (const auto& d : *displays)
            if (d.is_object() && RectOf(d, "rect")) out.push_back(d);
    return out;
}

// Shared area in pixels, 0 when the rectangles merely touch. Spans 0..1920 and 1900..3000 share 20
// columns; over 1080 common rows that gives 21600. The subtraction is done in 64 bits since edges
// far apart could overflow 32.
std::int64_t Overlap(const Rect& a, const Rect& b) {
    const std::int64_t w = std::int64_t{std::min(a.Right, b.Right)} - std::max(a.Left, b.Left);
    const std::int64_t h = std::int64_t{std::min(a.Bottom, b.Bottom)} - std::max(a.Top, b.Top);
    return w > 0 && h > 0 ? w * h : 0;
}

// How far apart two rectangles lie (0 when they touch or overlap).
std::int64_t Distance(const Rect& a, const Rect& b) {
    // At most one of the two gaps on an axis is positive for well-ordered rectangles. The result
    // is the squared distance, enough for comparing: 30 across and 40 down gives 2500.
    const std::int64_t dx = std::max<std::int64_t>({0, std::int64_t{b.Left} - a.Right, std::int64_t{a.Left} - b.Right});
    const std::int64_t dy = std::max<std::int64_t>({0, std::int64_t{b.Top} - a.Bottom, std::int64_t{a.Top} - b.Bottom});
    return dx * dx + dy * dy;
}

}  // namespace

bool GetWindowRect(Hwnd window, Rect& rect) {
    return sim::Machine::Read([&](const JsonValue& doc) {
        const JsonValue* w = WindowOf(doc, window);
        if (!w) return false;
        const auto r = RectOf(*w, "rect");
        if (!r) return false;
        // Written only once everything is found, so a failed call leaves the caller's rectangle as
        // it was.
        rect = *r;
        return true;
    });
}

// The monitor the window overlaps most; for one on no monitor, the nearest
// (or the primary) as the flags ask.
Hmonitor MonitorFromWindow(Hwnd window, std::uint32_t flags) {
    return sim::Machine::Read([&](const JsonValue& doc) -> Hmonitor {
        const JsonValue* w = WindowOf(doc, window);
        const auto displays = Displays(doc);
        if (!w || displays.empty()) return 0;
        const auto r = RectOf(*w, "rect");
        if (!r) return 0;
        std::size_t best = 0;
        std::int64_t bestOverlap = 0;
        for (std::size_t i = 0; i < displays.size(); ++i) {
            const std::int64_t o = Overlap(*r, *RectOf(displays[i], "rect"));
            // The strict comparison keeps the earlier display when two overlap equally.
            if (o > bestOverlap) best = i, bestOverlap = o;
        }
        if (bestOverlap > 0) return kMonitorBase + best;
        if (flags == kMonitorDefaultToNearest) {
            std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
            for (std::size_t i = 0; i < displays.size(); ++i) {
                const std::int64_t d = Distance(*r, *RectOf(displays[i], "rect"));
                if (d < nearest) best = i, nearest = d;
            }
            return kMonitorBase + best;
        }
        if (flags == kMonitorDefaultToPrimary) {
            for (std::size_t i = 0; i < displays.size(); ++i)
                if (Json::Bool(displays[i], "primary", false)) return kMonitorBase + i;
            // With no display marked primary, the first one stands in.
            return kMonitorBase;
        }
        return 0;
    });
}

bool GetMonitorInfo(Hmonitor monitor, MonitorInfo& info) {
    // Rejecting handles below the base, 0 included, also keeps the subtraction below from wrapping
    // around.
    if (info.Size != sizeof(MonitorInfo) || monitor < kMonitorBase) return false;
    return sim::Machine::Read([&](const JsonValue& doc) {
        const auto displays = Displays(doc);
        const std::size_t index = monitor - kMonitorBase;
        if (index >= displays.size()) return false;
        info.Monitor = *RectOf(displays[index], "rect");
        // A display without a usable "work" area reports the whole monitor, as if it had no
        // taskbar.
        info.Work = RectOf(displays[index], "work").value_or(info.Monitor);
        info.Flags = Json::Bool(displays[index], "primary", false) ? kMonitorInfoPrimary : 0;
        return true;
    });
}

}  // namespace kz::Win32
