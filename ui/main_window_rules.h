#pragma once
#include <QString>
#include <Qt>

#include <cstddef>
#include <vector>

#include "ui/palette_entry.h"

// The main window's rules, free of widgets: its page table, key map, width
// rule, fade step, search normalisation and the command palette's ranking.
namespace kz::ui::MainWindowRules {

// One page of the sidebar as the window creates it.
struct PageEntry {
    QString key;
    QString group;  // "" for the first group, which has no heading
    QString title;
    QString icon;
    QString subtitle;
};

// The 29 pages in creation order, with their sidebar groups.
const std::vector<PageEntry>& PageTable();
// The six group names in order ("" first).
std::vector<QString> GroupNames();

enum class KeyAction { None, Palette, ToggleInspector, ToggleOverlay, CloseLayer, Navigate };

struct KeyResult {
    KeyAction action = KeyAction::None;
    QString page;  // for Navigate
    bool handled = false;
};

// What a key press does. Modifier sets match exactly (Control alone means no
// Shift, Alt or Meta; a keypad digit carries the keypad modifier and so
// navigates nowhere); Escape counts only while the modal layer is open.
KeyResult MapKey(int key, Qt::KeyboardModifiers modifiers, bool layerVisible);

// The top-bar button labels at a window width: icons only (empty labels)
// below 1320, else "Overlay" and "Turbo" or "Turbo activo".
struct TopBarLabels {
    QString turbo;
    QString overlay;
    bool operator==(const TopBarLabels&) const = default;
};
inline constexpr int kLabelsMinWidth = 1320;
TopBarLabels LabelsForWidth(int width, bool turboActive);

// The inspector opens at start only when remembered open and the window is
// at least 1300 wide.
inline constexpr int kInspectorMinWidth = 1300;
bool InspectorAtStart(bool rememberedOpen, int width);

// One tick of the window's fade-in: +0.08 (+1 with reduced motion), capped at 1.
double NextFadeOpacity(double opacity, bool reduceMotion);

// Lower-case (invariant), canonical decomposition, non-spacing marks removed:
// "Análisis" -> "analisis", "Señal" -> "senal".
QString Normalize(const QString& text);

// The command palette's rank of an entry for a normalised query; 0 means no
// match. With a query, on the normalised title t (its length in UTF-16 code
// units): 1000 - length when t starts with the query, 800 - length when a
// word of t (t split at each single space) does, 600 - length when t holds
// it. With an empty query: 2 for "Ir a", 1 for "Acción", 0 otherwise.
int Score(const QString& query, const QString& title, const QString& kind);

inline constexpr int kPaletteMaxResults = 30;
inline constexpr int kPaletteWidth = 620;
inline constexpr int kPaletteListMaxHeight = 380;
inline constexpr int kPaletteFocusDelayMs = 50;

// The palette's results for what was typed (normalised, not trimmed): the
// indexes of the entries scoring above 0, highest first, equal scores in
// entry order, at most kPaletteMaxResults.
std::vector<std::size_t> PaletteResults(const QString& typed, const std::vector<PaletteEntry>& entries);

// The selected row kept inside 0 .. count - 1; 0 when there are no rows.
int ClampSelection(int index, int count);

// The warning shown with the overlay when the program is not elevated.
QString OverlayNotElevatedText();

}  // namespace kz::ui::MainWindowRules
