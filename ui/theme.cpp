/*
 * Turns the preferences document into one process-wide set of colours, switches and fonts, and
 * dresses Qt's standard controls from it. Configure fills the static slots, Resources copies them
 * into named entries, StyleSheet writes those entries into a template, and ApplyResources sets
 * style, palette, font and sheet. Since these steps copy values, Configure has to come first; a
 * slot changed afterwards does not reach a palette or sheet already built. An event filter on the
 * application hands the sheet to matching controls as they are polished.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include "core/platform/culture.h"
#include "core/platform/registry.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme_style.h"

namespace kz::ui {

namespace {

// The sheet goes only to the standard controls it styles (and, through
// them, to their parts), never to the whole application: an application
// sheet sends every one of the program's own drawn controls through the
// style-sheet style, which costs memory and time for each of them.
class SheetForControls : public QObject {
public:
    void SetSheet(const QString& full) {
        sheet = full;
        // Scroll bars come in pairs with every scroll view: each gets only
        // its own rules rather than the whole sheet to parse.
        QStringList own;
        // This works line by line, so a scroll bar rule in StyleSheet() has to stand whole on one
        // line that starts with QScrollBar. If it were split, just its opening line would arrive
        // here and the result would no longer parse.
        for (const QString& line : full.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("QScrollBar"))) own << line;
        scrollBarSheet = own.join(QLatin1Char('\n'));
    }
    QString sheet;
    QString scrollBarSheet;

    // Qt sends Polish before a widget is first shown, so the sheet is in place in time. Returning
    // false lets the event go on to the widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) Give(static_cast<QWidget*>(watched));
        return false;
    }

private:
    // Passes over a widget while no sheet is set, when it has a style sheet of its own, or when
    // its class is not listed. The second test also stops a widget from being given the sheet
    // twice.
    void Give(QWidget* widget) const {
        if (sheet.isEmpty() || !widget->styleSheet().isEmpty() || !Styled(*widget)) return;
        // A control inside one that has the sheet already follows it.
        for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
            if (up->styleSheet() == sheet) return;
        // A scroll bar gets this far when no ancestor holds the full sheet, as in a plain scroll
        // area; one inside a styled text edit has returned above.
        widget->setStyleSheet(widget->inherits("QScrollBar") ? scrollBarSheet : sheet);
    }
    // inherits looks along the whole chain of base classes, so QAbstractItemView covers lists,
    // trees and tables, and QDialog covers message boxes. QTipLabel, the tool tip's widget, is
    // private to Qt and can be matched by name alone.
    static bool Styled(const QWidget& widget) {
        static const char* const kClasses[] = {"QLineEdit", "QTextEdit",         "QPlainTextEdit", "QAbstractSpinBox",
                                               "QComboBox", "QAbstractItemView", "QMenu",          "QDialog",
                                               "QTipLabel", "QScrollBar",        "QSlider",        "QProgressBar",
                                               "QCheckBox", "QToolBox"};
        for (const char* name : kClasses)
            if (widget.inherits(name)) return true;
        return false;
    }
};

// The first call creates the filter and installs it, so a QApplication must exist by then. The
// filter is never deleted, as it serves widgets until the program ends.
SheetForControls& ControlSheet() {
    static SheetForControls* filter = [] {
        auto* f = new SheetForControls;
        qApp->installEventFilter(f);
        return f;
    }();
    return *filter;
}

QColor Hex(const QString& text) {
    return QColor::fromString(text);
}

// Ties a palette slot to its replacement colours. There is no dark value because the slots start
// out dark.
struct Slots {
    QColor* slot;
    const char* light;
    const char* contrast;  // nullptr: left as it was
};

// The accent shades are absent because Configure takes them from the chosen row. The last four
// slots have no contrast value, so under high contrast they keep their dark or light shade.
const std::array<Slots, 13>& SlotTable() {
    static const std::array<Slots, 13> table = {{
        {&Th::Bg, "#F4F4F6", "#000000"},
        {&Th::Surface, "#FFFFFF", "#101010"},
        {&Th::Surface2, "#F0F0F3", "#1B1B1B"},
        {&Th::Surface3, "#E3E3E8", "#252525"},
        {&Th::Line, "#DADAE0", "#BFC8D6"},
        {&Th::LineStrong, "#BDBDC6", "#FFFFFF"},
        {&Th::Text, "#111114", "#FFFFFF"},
        {&Th::Text2, "#45454F", "#F0F0F0"},
        {&Th::Muted, "#6B6B76", "#D3D9E3"},
        {&Th::Good, "#15803D", nullptr},
        {&Th::Warn, "#B45309", nullptr},
        {&Th::Bad, "#DC2626", nullptr},
        {&Th::Info, "#2563EB", nullptr},
    }};
    return table;
}

// The style sheet's images must be files: the themed glyphs are written
// once into a private temporary folder that lives as long as the program.
QString GlyphFile(const QString& icon, const QColor& color) {
    static QTemporaryDir folder;
    if (!folder.isValid()) return {};
    // Icon and colour together name the file: with #A3A3AD the arrow becomes
    // chevron-down-a3a3ad.svg. mid(1) drops the hash sign.
    const QString path = folder.filePath(icon + QLatin1Char('-') + color.name(QColor::HexRgb).mid(1) + ".svg");
    QFile file(path);
    // A file already there is used again. If opening or writing fails, the path returned is empty.
    if (!file.exists()) {
        if (!file.open(QIODevice::WriteOnly) || file.write(Icons::Document(icon, color)) <= 0) return {};
    }
    return QDir::fromNativeSeparators(path);
}

// The #rrggbb form has no room for alpha, so translucent colours need rgba, with alpha on the 0 to
// 255 scale: the initial Accent at 0.35 comes out as rgba(244, 244, 246, 89).
QString Css(const QColor& c) {
    if (c.alpha() == 255) return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace

// The first row is also Configure's fallback, so putting another row on top changes what an
// unknown key gives.
const std::vector<AccentRow>& Th::Accents() {
    static const std::vector<AccentRow> rows = {
        {"white", QStringLiteral("Blanco"), QStringLiteral("#F4F4F6"), QStringLiteral("#FFFFFF"),
         QStringLiteral("#D4D4D8")},
        {"red", QStringLiteral("Rojo"), QStringLiteral("#F43F5E"), QStringLiteral("#FB7185"),
         QStringLiteral("#E11D48")},
        {"cyan", QStringLiteral("Cian"), QStringLiteral("#22D3EE"), QStringLiteral("#67E8F9"),
         QStringLiteral("#06B6D4")},
        {"violet", QStringLiteral("Violeta"), QStringLiteral("#A78BFA"), QStringLiteral("#C4B5FD"),
         QStringLiteral("#8B5CF6")},
        {"blue", QStringLiteral("Azul"), QStringLiteral("#60A5FA"), QStringLiteral("#93C5FD"),
         QStringLiteral("#3B82F6")},
        {"mint", QStringLiteral("Menta"), QStringLiteral("#34D399"), QStringLiteral("#6EE7B7"),
         QStringLiteral("#10B981")},
        {"coral", QStringLiteral("Coral"), QStringLiteral("#FB7185"), QStringLiteral("#FDA4AF"),
         QStringLiteral("#F43F5E")},
    };
    return rows;
}

// Repeats the initial values from the class, so change both together. A palette or sheet already
// applied stays as it is.
void Th::ResetForTests() {
    Bg = Hex("#050506");
    Surface = Hex("#0B0B0D");
    Surface2 = Hex("#121215");
    Surface3 = Hex("#1B1B20");
    Line = Hex("#1E1E24");
    LineStrong = Hex("#34343C");
    Text = Hex("#F4F4F6");
    Text2 = Hex("#A3A3AD");
    Muted = Hex("#6E6E78");
    Good = Hex("#4ADE80");
    Warn = Hex("#FBBF24");
    Bad = Hex("#F87171");
    Info = Hex("#60A5FA");
    Accent = Hex("#F4F4F6");
    AccentHi = Hex("#FFFFFF");
    AccentLo = Hex("#D4D4D8");
    AccentInk = Hex("#0A0A0C");
    PanelAccent = Hex("#F4F4F6");
    Light = false;
    ReduceMotion = false;
    Glow = true;
    TextScale = 1.0;
    HighContrast = false;
}

// The order counts: light values first, then the accent, and high contrast last so that its
// colours replace the light ones. A dark theme without high contrast writes none of the table's
// slots and relies on their initial values.
void Th::Configure(const JsonValue& prefs) {
    const std::string appearance = Json::Str(prefs, "appearance", "dark");
    // The registry is read just for "system"; an unknown appearance means dark.
    Light = appearance == "light" || (appearance == "system" && WindowsUsesLight());
    if (Light) {
        for (const Slots& s : SlotTable()) *s.slot = Hex(QString::fromLatin1(s.light));
    }

    // An unknown accent (including the retired "iris") is the white row.
    const std::string accentKey = Json::Str(prefs, "accent", "white");
    const auto& rows = Accents();
    auto row = std::find_if(rows.begin(), rows.end(), [&](const AccentRow& r) { return r.key == accentKey; });
    if (row == rows.end()) row = rows.begin();
    Accent = Hex(row->accent);
    AccentHi = Hex(row->hi);
    AccentLo = Hex(row->lo);
    // Taken before the light branch, so panels that stay dark keep the bright shade: with mint
    // this remains #34D399 while a light Accent becomes #10B981.
    PanelAccent = Accent;
    if (Light) {
        // A white accent would vanish on a light background, so this row turns nearly black.
        if (row->key == "white") {
            Accent = Hex("#111114");
            AccentHi = Hex("#2A2A30");
            AccentLo = Hex("#000000");
        } else {
            // The deeper shade leads on a light background.
            Accent = Hex(row->lo);
            AccentHi = Hex(row->accent);
            AccentLo = Hex(row->lo);
        }
    }
    // Must follow the light branch, as it judges the final Accent. Mint's #34D399 has a luminance
    // of about 0.68 and gets dark ink; its light appearance shade #10B981 has about 0.57 and gets
    // white.
    AccentInk = Luminance(Accent) > 0.6 ? Hex("#0A0A0C") : Hex("#FFFFFF");

    ReduceMotion = Json::Bool(prefs, "reduce_motion", false);
    Glow = Json::Bool(prefs, "glow", true);

    const std::string textSize = Json::Str(prefs, "text_size", "");
    TextScale = textSize == "small" ? 0.92 : textSize == "large" ? 1.1 : textSize == "xlarge" ? 1.22 : 1.0;

    HighContrast = Json::Bool(prefs, "high_contrast", false);
    if (HighContrast) {
        for (const Slots& s : SlotTable()) {
            // A null value means the slot stays; converting it would give an empty string and an
            // invalid colour.
            if (s.contrast) *s.slot = Hex(QString::fromLatin1(s.contrast));
        }
    }
}

// Replaces the colour's alpha instead of multiplying it: 0.35 gives 89.25 and so 89, while 1.5 is
// held at 255.
QColor Th::WithAlpha(const QColor& color, double a) {
    QColor out = color;
    const double scaled = a * 255.0;
    // NaN would pass through clamp, and casting it to int is undefined, so it is caught first and
    // gives full transparency.
    out.setAlpha(std::isnan(scaled) ? 0 : static_cast<int>(std::clamp(scaled, 0.0, 255.0)));
    return out;
}

double Th::Luminance(const QColor& color) {
    return 0.2126 * color.red() / 255.0 + 0.7152 * color.green() / 255.0 + 0.0722 * color.blue() / 255.0;
}

QColor Th::Ink() {
    return Light ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

bool Th::WindowsUsesLight() {
    const auto value = Reg::Get(Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                "AppsUseLightTheme");
    if (!value) return false;
    // get_if gives null when the value has another type, which then counts as dark, like a missing
    // value or the number 0.
    const auto* number = std::get_if<std::int64_t>(&*value);
    return number && *number == 1;
}

// Looked up once and kept. C++ lets one thread initialise a local static while others wait, so
// several threads may call this. A font installed later goes unnoticed.
QString Th::MonoFont() {
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString& name :
             {QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("Courier New")}) {
            if (installed.contains(name, Qt::CaseInsensitive)) return name;
        }
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

bool Th::LoadFonts() {
    return LoadEmbeddedFonts() == Sans;
}

// At the small scale 13 gives 11.96 and so 12.0; at the largest it gives 15.86 and so 15.9.
double Th::Scaled(double px) {
    return Round(px * TextScale, 1, Rounding::HalfToEven);
}

QFont Th::FixedFont(const QString& family, double px, int weight) {
    QFont font(family);
    // Sizes are device-independent pixels; Qt wants points at the screen's
    // logical resolution.
    double dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
    // A point is 1/72 inch, so 13 px becomes 9.75 pt at 96 dpi and 6.5 pt at 144 dpi, 13 logical
    // pixels in both cases. The lower bound is there because Qt rejects point sizes of zero or
    // less.
    font.setPointSizeF(std::max(1.0, px * 72.0 / dpi));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Takes the unscaled size. One that has already been through Scaled() belongs in FixedFont, or it
// would be scaled twice.
QFont Th::Font(const QString& family, double px, int weight) {
    return FixedFont(family, Scaled(px), weight);
}

// StyleSheet() looks for these keys between @ signs, so a key renamed here must be renamed there
// too. Entries without a placeholder, such as SystemAccentColor, leave the sheet unchanged.
std::vector<ThemeResource> Th::Resources() {
    using K = ThemeResource::Kind;
    auto color = [](const char* key, const QColor& c) { return ThemeResource{QString::fromLatin1(key), K::Color, c}; };
    auto brush = [](const char* key, const QColor& c) { return ThemeResource{QString::fromLatin1(key), K::Brush, c}; };
    // A size carries an invalid colour, so check the kind before reading either value.
    auto size = [](const char* key, int v) { return ThemeResource{QString::fromLatin1(key), K::Size, QColor(), v}; };
    return {
        color("SystemAccentColor", Accent),
        color("SystemAccentColorLight1", AccentHi),
        color("SystemAccentColorLight2", AccentHi),
        color("SystemAccentColorDark1", AccentLo),
        color("SystemAccentColorDark2", AccentLo),
        brush("TextControlBackground", Surface2),
        brush("TextControlBackgroundPointerOver", Surface3),
        brush("TextControlBackgroundFocused", Surface),
        brush("TextControlBorderBrush", LineStrong),
        brush("TextControlBorderBrushPointerOver", Muted),
        brush("TextControlBorderBrushFocused", Accent),
        brush("TextControlForeground", Text),
        brush("TextControlForegroundFocused", Text),
        brush("TextControlPlaceholderForeground", Muted),
        brush("TextControlSelectionHighlightColor", WithAlpha(Accent, 0.35)),
        brush("ComboBoxBackground", Surface2),
        brush("ComboBoxBackgroundPointerOver", Surface3),
        brush("ComboBoxBorderBrush", LineStrong),
        brush("ComboBoxDropDownBackground", Surface),
        brush("ComboBoxDropDownBorderBrush", LineStrong),
        brush("ComboBoxItemBackgroundPointerOver", Surface3),
        brush("ComboBoxItemBackgroundSelected", WithAlpha(Accent, 0.14)),
        brush("ComboBoxItemBackgroundSelectedPointerOver", WithAlpha(Accent, 0.20)),
        brush("ComboBoxForeground", Text),
        brush("ListBoxItemBackgroundPointerOver", Surface2),
        brush("ListBoxItemBackgroundSelected", WithAlpha(Accent, 0.12)),
        brush("ListBoxItemBackgroundSelectedPointerOver", WithAlpha(Accent, 0.18)),
        brush("MenuFlyoutPresenterBackground", Surface),
        brush("MenuFlyoutPresenterBorderBrush", LineStrong),
        brush("MenuFlyoutItemBackgroundPointerOver", Surface3),
        brush("FlyoutPresenterBackground", Surface),
        brush("FlyoutBorderThemeBrush", LineStrong),
        brush("ToolTipBackground", Surface2),
        brush("ToolTipBorderBrush", LineStrong),
        brush("ToolTipForeground", Text),
        brush("ScrollBarThumbFill", Surface3),
        brush("ScrollBarThumbFillPointerOver", LineStrong),
        brush("SliderTrackFill", Surface3),
        brush("SliderTrackValueFill", Accent),
        brush("SliderThumbBackground", Accent),
        brush("ProgressBarForeground", Accent),
        brush("ProgressBarBackground", Surface3),
        brush("CheckBoxCheckBackgroundFillChecked", Accent),
        brush("CheckBoxCheckGlyphForegroundChecked", AccentInk),
        brush("ExpanderHeaderBackground", WithAlpha(Surface2, 0.55)),
        brush("ExpanderHeaderBackgroundPointerOver", Surface2),
        brush("ExpanderHeaderBackgroundPressed", Surface3),
        brush("ExpanderHeaderBorderBrush", Line),
        brush("ExpanderHeaderBorderBrushPointerOver", LineStrong),
        brush("ExpanderContentBackground", QColor(255, 255, 255, 0)),
        brush("ExpanderContentBorderBrush", Line),
        brush("ExpanderHeaderForeground", Text2),
        size("ExpanderMinHeight", 36),
        size("ControlCornerRadius", 8),
        size("OverlayCornerRadius", 10),
    };
}

// Builds the text anew from the current slots on each call. A placeholder that matches no resource
// stays in the sheet as it is.
QString Th::StyleSheet() {
    // Placeholders "@Key@" are replaced with the resource of that key, so
    // every colour of the sheet comes through the table (and thus a slot).
    QString sheet = QStringLiteral(R"(
QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox {
    background: @TextControlBackground@; color: @TextControlForeground@;
    border: 1px solid @TextControlBorderBrush@; border-radius: @ControlCornerRadius@px;
    padding: 5px 8px; selection-background-color: @TextControlSelectionHighlightColor@;
    selection-color: @TextControlForeground@;
}
QLineEdit:hover, QTextEdit:hover, QPlainTextEdit:hover, QAbstractSpinBox:hover {
    background: @TextControlBackgroundPointerOver@; border-color: @TextControlBorderBrushPointerOver@;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus {
    background: @TextControlBackgroundFocused@; border-color: @TextControlBorderBrushFocused@;
    color: @TextControlForegroundFocused@;
}
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled {
    color: @TextControlPlaceholderForeground@;
}
QComboBox {
    background: @ComboBoxBackground@; color: @ComboBoxForeground@;
    border: 1px solid @ComboBoxBorderBrush@; border-radius: @ControlCornerRadius@px; padding: 5px 10px;
}
QComboBox:hover { background: @ComboBoxBackgroundPointerOver@; }
QComboBox:focus { border-color: @TextControlBorderBrushFocused@; }
QComboBox::drop-down { border: none; width: 26px; }
QComboBox::down-arrow { image: url(@ComboBoxArrow@); width: 14px; height: 14px; }
QComboBox QAbstractItemView {
    background: @ComboBoxDropDownBackground@; color: @ComboBoxForeground@;
    border: 1px solid @ComboBoxDropDownBorderBrush@; border-radius: @OverlayCornerRadius@px;
    padding: 4px; outline: 0; selection-background-color: @ComboBoxItemBackgroundSelected@;
    selection-color: @ComboBoxForeground@;
}
QComboBox QAbstractItemView::item { min-height: 26px; padding: 0 8px; border-radius: 6px; }
QComboBox QAbstractItemView::item:hover { background: @ComboBoxItemBackgroundPointerOver@; }
QComboBox QAbstractItemView::item:selected { background: @ComboBoxItemBackgroundSelected@; }
QComboBox QAbstractItemView::item:selected:hover { background: @ComboBoxItemBackgroundSelectedPointerOver@; }
QListView, QTreeView, QTableView {
    background: transparent; color: @TextControlForeground@; border: none; outline: 0;
    selection-background-color: @ListBoxItemBackgroundSelected@; selection-color: @TextControlForeground@;
}
QListView::item, QTreeView::item { border-radius: 6px; padding: 4px 6px; }
QListView::item:hover, QTreeView::item:hover { background: @ListBoxItemBackgroundPointerOver@; }
QListView::item:selected, QTreeView::item:selected { background: @ListBoxItemBackgroundSelected@; }
QListView::item:selected:hover, QTreeView::item:selected:hover {
    background: @ListBoxItemBackgroundSelectedPointerOver@;
}
QMenu {
    background: @MenuFlyoutPresenterBackground@; color: @TextControlForeground@;
    border: 1px solid @MenuFlyoutPresenterBorderBrush@; border-radius: @OverlayCornerRadius@px; padding: 4px;
}
QMenu::item { padding: 6px 14px; border-radius: 6px; }
QMenu::item:selected { background: @MenuFlyoutItemBackgroundPointerOver@; }
QMenu::separator { height: 1px; background: @ExpanderHeaderBorderBrush@; margin: 4px 6px; }
QDialog, QMessageBox { background: @FlyoutPresenterBackground@; color: @TextControlForeground@; }
QToolTip {
    background: @ToolTipBackground@; color: @ToolTipForeground@;
    border: 1px solid @ToolTipBorderBrush@; border-radius: 6px; padding: 4px 8px;
}
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle { background: @ScrollBarThumbFill@; border-radius: 3px; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::handle:hover { background: @ScrollBarThumbFillPointerOver@; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QSlider::groove:horizontal { height: 4px; background: @SliderTrackFill@; border-radius: 2px; }
QSlider::sub-page:horizontal { background: @SliderTrackValueFill@; border-radius: 2px; }
QSlider::handle:horizontal {
    background: @SliderThumbBackground@; width: 14px; height: 14px; margin: -5px 0; border-radius: 7px;
}
QProgressBar {
    background: @ProgressBarBackground@; border: none; border-radius: 3px; max-height: 6px; color: transparent;
}
QProgressBar::chunk { background: @ProgressBarForeground@; border-radius: 3px; }
QCheckBox { color: @TextControlForeground@; spacing: 8px; }
QToolBox::tab {
    min-height: @ExpanderMinHeight@px; background: @ExpanderHeaderBackground@; color: @ExpanderHeaderForeground@;
    border: 1px solid @ExpanderHeaderBorderBrush@; border-radius: @ControlCornerRadius@px; padding: 0 12px;
}
QToolBox::tab:hover { background: @ExpanderHeaderBackgroundPointerOver@; border-color: @ExpanderHeaderBorderBrushPointerOver@; }
QToolBox::tab:pressed { background: @ExpanderHeaderBackgroundPressed@; }
QToolBox > QScrollArea > QWidget > QWidget {
    background: @ExpanderContentBackground@; border: 1px solid @ExpanderContentBorderBrush@;
}
)");
    // Handled apart from the loop because its value is a file path, which Resources() has no kind
    // for.
    sheet.replace(QStringLiteral("@ComboBoxArrow@"), GlyphFile(QStringLiteral("chevron-down"), Text2));
    for (const ThemeResource& r : Resources()) {
        // Sizes become bare numbers, since the template adds the unit: @ControlCornerRadius@px
        // turns into 8px.
        const QString value = r.kind == ThemeResource::Kind::Size ? QString::number(r.size) : Css(r.color);
        // The closing @ keeps apart keys that begin alike: @TextControlBackground@ is not found
        // inside @TextControlBackgroundPointerOver@, so the order of the entries does not matter.
        sheet.replace(QLatin1Char('@') + r.key + QLatin1Char('@'), value);
    }
    // The raw string opens with a line break; trimming drops it and leaves a single one at the
    // end.
    return sheet.trimmed() + QLatin1Char('\n');
}

// Call this before widgets are shown: one polished earlier has missed the sheet, and nothing here
// goes back to it.
void Th::ApplyResources(QApplication&) {
    // The variant is the palette: Fusion draws from it, so dark or light
    // follows Th.Light without asking the platform.
    QApplication::setStyle(new ThemeStyle());

    QPalette p;
    p.setColor(QPalette::Window, Bg);
    p.setColor(QPalette::WindowText, Text);
    p.setColor(QPalette::Base, Surface2);
    p.setColor(QPalette::AlternateBase, Surface);
    p.setColor(QPalette::Text, Text);
    p.setColor(QPalette::PlaceholderText, Muted);
    p.setColor(QPalette::Button, Surface2);
    p.setColor(QPalette::ButtonText, Text);
    p.setColor(QPalette::BrightText, Bad);
    p.setColor(QPalette::ToolTipBase, Surface2);
    p.setColor(QPalette::ToolTipText, Text);
    // Selected text lies on the accent, so it takes the ink that Configure picked for that colour.
    p.setColor(QPalette::Highlight, Accent);
    p.setColor(QPalette::HighlightedText, AccentInk);
    p.setColor(QPalette::Link, Accent);
    p.setColor(QPalette::LinkVisited, AccentLo);
    p.setColor(QPalette::Light, Surface3);
    p.setColor(QPalette::Midlight, Surface3);
    p.setColor(QPalette::Mid, Line);
    p.setColor(QPalette::Dark, LineStrong);
    p.setColor(QPalette::Shadow, Bg);
    // Has to come after the calls above: setColor without a group writes the active, inactive and
    // disabled colours at once and would overwrite Muted.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, Muted);
    }
    QApplication::setPalette(p);
    // 13 is the unscaled size; with large text it becomes 14.3.
    QApplication::setFont(Font(Sans, 13));
    // On the first run this is what starts the styling, as the filter passes over widgets while
    // its sheet is empty.
    ControlSheet().SetSheet(StyleSheet());
}

// Empty until ApplyResources has run. Calling this first would install the filter, so it needs the
// QApplication too.
QString Th::ControlStyleSheet() {
    return ControlSheet().sheet;
}

}  // namespace kz::ui
