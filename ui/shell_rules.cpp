/*
 * Turns plain numbers and strings into selection, timing and layout decisions, with no shared
 * state. WrapLayout does the most: it walks the children once, closing a line when the next child
 * does not fit, and fixes vertical positions only at that point, when the line's full height is
 * known.
 */
#include "ui/shell_rules.h"

#include <algorithm>
#include <cmath>

namespace kz::ui::ShellRules {

int ComboSelectedIndex(const std::vector<QString>& keys, const QString& selected) {
    if (keys.empty()) return -1;
    const auto it = std::find(keys.begin(), keys.end(), selected);
    return it == keys.end() ? 0 : static_cast<int>(it - keys.begin());
}

double ClampFraction(double fraction) {
    // Comparisons with NaN are false, so std::clamp would hand it back unchanged.
    if (std::isnan(fraction)) return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

int ToastLifetimeMs(bool hasAction) {
    return hasAction ? 12000 : 6000;
}

int ConfirmViewMaxHeight(int windowHeight) {
    // A window 700 high gives 440; below 500 the floor of 240 applies.
    return std::max(240, windowHeight - 260);
}

WrapResult WrapLayout(const std::vector<WrapItem>& items, double available, double spacing, double lineGap,
                      const std::function<double(int, double)>& heightAt) {
    WrapResult result;
    result.items.resize(items.size());
    // An infinite, NaN or non-positive width puts everything on one line.
    const bool bounded = std::isfinite(available) && available > 0;
    std::vector<std::size_t> line;  // indices on the current line
    double x = 0;
    double y = 0;
    double lineHeight = 0;

    auto closeLine = [&] {
        for (std::size_t i : line) {
            WrapPlacement& p = result.items[i];
            const int align = items[i].valign;
            p.y = y + (align < 0 ? 0 : align > 0 ? lineHeight - p.height : (lineHeight - p.height) / 2);
        }
        if (!line.empty()) {
            result.width = std::max(result.width, x);
            y += lineHeight;
        }
        line.clear();
        lineHeight = 0;
        x = 0;
    };

    for (std::size_t i = 0; i < items.size(); ++i) {
        const WrapItem& item = items[i];
        double w = item.width;
        double h = item.height;
        const double start = line.empty() ? 0 : x + spacing;
        if (bounded && start + w > available) {
            const double rest = available - start;
            // With 300 available, spacing 10 and the line at 200, a child 120 wide would end at
            // 330. It narrows to the remaining 90 if its minimum allows, else moves down.
            if (item.wraps && rest >= item.minWidth && rest > 0) {
                w = rest;  // narrow it onto this line
            } else if (!line.empty()) {
                closeLine();
                y += lineGap;
                if (item.wraps && w > available) w = available;
            } else if (item.wraps) {
                w = available;
            }
            if (item.wraps && w != item.width && heightAt) h = heightAt(static_cast<int>(i), w);
        }
        // Worked out again because closeLine may have emptied the line.
        const double at = line.empty() ? 0 : x + spacing;
        result.items[i] = WrapPlacement{at, 0, w, h};
        x = at + w;
        lineHeight = std::max(lineHeight, h);
        line.push_back(i);
    }
    closeLine();
    result.height = y;
    return result;
}

}  // namespace kz::ui::ShellRules
