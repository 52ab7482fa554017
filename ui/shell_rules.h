#pragma once
#include <QString>

#include <functional>
#include <vector>

// The small rules of the interface shell, free of widgets.
namespace kz::ui::ShellRules {

inline constexpr int kMaxToasts = 4;
inline constexpr int kToastStackWidth = 360;
inline constexpr int kToastSpacing = 8;
inline constexpr int kMaxDetailLines = 12;
inline constexpr int kConfirmWidth = 520;
inline constexpr int kFocusDelayMs = 60;

// The drop-down item to select: the first whose key equals `selected`, else
// the first item, else none (-1) for an empty list.
int ComboSelectedIndex(const std::vector<QString>& keys, const QString& selected);

// A progress fraction clamped to 0..1; a NaN counts as 0.
double ClampFraction(double fraction);

// How long a toast stays: 12 s with an action button, else 6 s.
int ToastLifetimeMs(bool hasAction);

// The tallest a confirmation body may grow before it scrolls: the window's
// height less 260, but at least 240.
int ConfirmViewMaxHeight(int windowHeight);

// One child of a wrapping row, as measured.
struct WrapItem {
    double width = 0;     // preferred
    double height = 0;    // at the preferred width
    double minWidth = 0;  // the narrowest it accepts when it can wrap
    bool wraps = false;   // its height follows its width
    int valign = 0;       // 0 centre, -1 top, +1 bottom
};

struct WrapPlacement {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct WrapResult {
    std::vector<WrapPlacement> items;
    double width = 0;   // the widest line
    double height = 0;  // all lines and the gaps between them
};

// Lays children left to right, `spacing` apart, onto lines `lineGap` apart
// within `available` width. A child that does not fit starts a new line; a
// wrapping child narrows to the rest of its line when at least its minimum
// width is left there. `heightAt(i, w)` gives a wrapping child's height at w.
WrapResult WrapLayout(const std::vector<WrapItem>& items, double available, double spacing, double lineGap,
                      const std::function<double(int, double)>& heightAt);

}  // namespace kz::ui::ShellRules
