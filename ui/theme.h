#pragma once
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <array>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/json.h"

class QApplication;

namespace kz::ui {

// One row of the accent table: the preference key, its Spanish label and
// the three shades.
struct AccentRow {
    std::string_view key;
    QString label;
    QString accent;
    QString hi;
    QString lo;
};

// One entry of the resource table that the standard controls are themed
// from: a plain colour, a brush (a colour at the time of the call) or a size.
struct ThemeResource {
    enum class Kind { Color, Brush, Size };
    QString key;
    Kind kind;
    QColor color;  // Color and Brush
    int size = 0;  // Size
};

// The one process-wide theme. Every colour, font and appearance switch of
// the interface comes from here; Configure runs once at start-up, before
// any window exists, and nothing changes it later.
class Th {
public:
    // Palette slots (dark values until Configure runs).
    static inline QColor Bg{0x05, 0x05, 0x06};
    static inline QColor Surface{0x0B, 0x0B, 0x0D};
    static inline QColor Surface2{0x12, 0x12, 0x15};
    static inline QColor Surface3{0x1B, 0x1B, 0x20};
    static inline QColor Line{0x1E, 0x1E, 0x24};
    static inline QColor LineStrong{0x34, 0x34, 0x3C};
    static inline QColor Text{0xF4, 0xF4, 0xF6};
    static inline QColor Text2{0xA3, 0xA3, 0xAD};
    static inline QColor Muted{0x6E, 0x6E, 0x78};
    static inline QColor Good{0x4A, 0xDE, 0x80};
    static inline QColor Warn{0xFB, 0xBF, 0x24};
    static inline QColor Bad{0xF8, 0x71, 0x71};
    static inline QColor Info{0x60, 0xA5, 0xFA};
    static inline QColor Accent{0xF4, 0xF4, 0xF6};
    static inline QColor AccentHi{0xFF, 0xFF, 0xFF};
    static inline QColor AccentLo{0xD4, 0xD4, 0xD8};
    static inline QColor AccentInk{0x0A, 0x0A, 0x0C};
    // The text on the training's green "¡Ya!" surface, whatever the accent.
    static inline QColor GoInk{0x06, 0x14, 0x0B};
    // The accent on panels that stay dark in either appearance (the splash):
    // the dark appearance's accent, so it never vanishes into them.
    static inline QColor PanelAccent{0xF4, 0xF4, 0xF6};

    // The network traffic's colour in the live charts (either appearance).
    static inline const QColor Network{0xA7, 0x8B, 0xFA};

    // Switches.
    static inline bool Light = false;
    static inline bool ReduceMotion = false;
    static inline bool Glow = true;
    static inline double TextScale = 1.0;
    static inline bool HighContrast = false;

    // Font families.
    static inline const QString Sans = QStringLiteral("Inter");
    static inline const QString Display = QStringLiteral("Inter Display");
    // "Cascadia Mono, Consolas, Courier New": the first installed one, else
    // the system's fixed-pitch family. Any thread may ask (the splash asks
    // on a worker).
    static QString MonoFont();

    // The accent table, in the order the settings page offers it.
    static const std::vector<AccentRow>& Accents();

    // Sets slots and switches from the preferences document (missing keys
    // take their defaults). Never fails.
    static void Configure(const JsonValue& prefs);

    // Fusion style (ThemeStyle: its check box and arrows), the application
    // palette and one style sheet made from Resources(), so that the
    // standard controls match the custom ones.
    static void ApplyResources(QApplication& app);

    // The 55 resources (5 colours, 47 brushes, 3 sizes) in their order, from
    // the slots as they are now.
    static std::vector<ThemeResource> Resources();
    // The standard controls' style sheet, built from Resources().
    static QString StyleSheet();
    // The sheet that ApplyResources gives the standard controls as they are
    // polished (the application itself has none).
    static QString ControlStyleSheet();

    // `color` with its alpha set to a x 255, clamped to 0..255 and truncated.
    static QColor WithAlpha(const QColor& color, double a);
    // 0.2126 R + 0.7152 G + 0.0722 B over the 8-bit channels, no gamma.
    static double Luminance(const QColor& color);
    // Opaque black in the light appearance, opaque white in the dark one.
    static QColor Ink();
    // Windows' "AppsUseLightTheme" for the current user is the integer 1.
    static bool WindowsUsesLight();

    // Registers the embedded Inter and Inter Display faces; false when the
    // text faces could not be loaded.
    static bool LoadFonts();
    // A font of `family` at `px` device-independent pixels times TextScale
    // (rounded to one decimal), with the given weight.
    static QFont Font(const QString& family, double px, int weight = 400);
    // The same without the text scale (sizes the Parts give as fixed).
    static QFont FixedFont(const QString& family, double px, int weight = 400);
    // `px` times TextScale, rounded to one decimal.
    static double Scaled(double px);

    // Tests: every slot and switch back to its initial value.
    static void ResetForTests();
};

}  // namespace kz::ui
