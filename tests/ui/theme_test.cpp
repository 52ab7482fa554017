/*
 * Checks the theme's shared state and what is derived from it. Configure turns JSON preferences
 * into colour slots, a text scale and switches; the resource list, style sheet, palette and fonts
 * are then read from those. The state outlives a single Configure call, so loops reset it before
 * each case. Expected colours are written out as literals where a table is under test, and
 * compared with the live slots where only the wiring matters.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <cmath>
#include <limits>

#include "tests/ui/qt_app.h"
#include "ui/theme.h"

namespace kz::ui {
namespace {

using testing::ThemeTest;

// Gives "#RRGGBB" in capitals, because QColor::name returns lower case and the tables here use
// upper case. The alpha channel is dropped, so checks that care about opacity must read alpha() or
// compare whole colours.
QString Hex(const QColor& c) {
    return c.name(QColor::HexRgb).toUpper();
}

// Starts from an explicit object, so an empty list would give {} rather than null. A repeated key
// keeps its last value.
JsonValue Prefs(std::initializer_list<std::pair<const char*, JsonValue>> members) {
    JsonValue doc = JsonValue::object();
    for (const auto& [key, value] : members) doc[key] = value;
    return doc;
}

TEST_F(ThemeTest, AppearanceIsLightOnlyForTheExactLightValue) {
    struct Case {
        JsonValue appearance;
        bool light;
    };
    // "system" asks Windows: see theme_sim_test.cpp.
    const Case cases[] = {{"light", true}, {"dark", false},  {"Light", false}, {"LIGHT", false},
                          {"", false},     {"sepia", false}, {42, false}};
    for (const Case& c : cases) {
        // Without the reset, a light result from an earlier pass could carry over and hide a value
        // that Configure ignored.
        Th::ResetForTests();
        Th::Configure(Prefs({{"appearance", c.appearance}}));
        EXPECT_EQ(Th::Light, c.light) << c.appearance.dump();
        // The background is checked along with the switch, to prove the slots were written to
        // match it.
        EXPECT_EQ(Hex(Th::Bg), c.light ? "#F4F4F6" : "#050506") << c.appearance.dump();
    }
    // A preference that is absent altogether also means dark, not only an unknown one.
    Th::ResetForTests();
    Th::Configure(JsonValue::object());
    EXPECT_FALSE(Th::Light);
}

TEST_F(ThemeTest, LightAppearanceWritesTheThirteenLightSlots) {
    Th::Configure(Prefs({{"appearance", "light"}}));
    const std::pair<QColor, const char*> expected[] = {
        {Th::Bg, "#F4F4F6"},    {Th::Surface, "#FFFFFF"},    {Th::Surface2, "#F0F0F3"}, {Th::Surface3, "#E3E3E8"},
        {Th::Line, "#DADAE0"},  {Th::LineStrong, "#BDBDC6"}, {Th::Text, "#111114"},     {Th::Text2, "#45454F"},
        {Th::Muted, "#6B6B76"}, {Th::Good, "#15803D"},       {Th::Warn, "#B45309"},     {Th::Bad, "#DC2626"},
        {Th::Info, "#2563EB"},
    };
    for (const auto& [slot, hex] : expected) EXPECT_EQ(Hex(slot), hex);
    // Black here is the counterpart of the white Ink expected in the dark appearance.
    EXPECT_EQ(Th::Ink(), QColor(0, 0, 0));
}

// A coloured accent in these rows moves one step darker in the light appearance: the dark row's Lo
// serves as both Accent and Lo, and the dark Accent becomes Hi. Red, for example, goes from
// #F43F5E with Lo #E11D48 to #E11D48 with Hi #F43F5E. White has its own light values instead,
// turning near-black.
TEST_F(ThemeTest, AccentAndInkFollowTheAccentTableAndTheLightRule) {
    struct Case {
        const char* appearance;
        JsonValue accent;
        const char* accentHex;
        const char* hi;
        const char* lo;
        const char* ink;
    };
    // Violet and blue sit on either side of the point where the ink on a dark-appearance accent
    // changes: 0.5999 still gets white, 0.6136 gets near-black. Changing either colour would
    // loosen what these rows pin down.
    const Case cases[] = {
        {"dark", "white", "#F4F4F6", "#FFFFFF", "#D4D4D8", "#0A0A0C"},
        {"dark", "pink", "#F4F4F6", "#FFFFFF", "#D4D4D8", "#0A0A0C"},  // unknown: the white row
        {"dark", "iris", "#F4F4F6", "#FFFFFF", "#D4D4D8", "#0A0A0C"},  // retired accent: white
        {"dark", "red", "#F43F5E", "#FB7185", "#E11D48", "#FFFFFF"},
        {"dark", "cyan", "#22D3EE", "#67E8F9", "#06B6D4", "#0A0A0C"},
        {"dark", "violet", "#A78BFA", "#C4B5FD", "#8B5CF6", "#FFFFFF"},  // luminance 0.5999
        {"dark", "blue", "#60A5FA", "#93C5FD", "#3B82F6", "#0A0A0C"},    // luminance 0.6136
        {"dark", "mint", "#34D399", "#6EE7B7", "#10B981", "#0A0A0C"},
        {"dark", "coral", "#FB7185", "#FDA4AF", "#F43F5E", "#FFFFFF"},
        {"light", "white", "#111114", "#2A2A30", "#000000", "#FFFFFF"},
        {"light", "iris", "#111114", "#2A2A30", "#000000", "#FFFFFF"},
        {"light", "cyan", "#06B6D4", "#22D3EE", "#06B6D4", "#FFFFFF"},
        {"light", "red", "#E11D48", "#F43F5E", "#E11D48", "#FFFFFF"},
        {"light", "mint", "#10B981", "#34D399", "#10B981", "#FFFFFF"},
    };
    for (const Case& c : cases) {
        Th::ResetForTests();
        Th::Configure(Prefs({{"appearance", c.appearance}, {"accent", c.accent}}));
        const std::string what = std::string(c.appearance) + " " + c.accent.dump();
        EXPECT_EQ(Hex(Th::Accent), c.accentHex) << what;
        EXPECT_EQ(Hex(Th::AccentHi), c.hi) << what;
        EXPECT_EQ(Hex(Th::AccentLo), c.lo) << what;
        EXPECT_EQ(Hex(Th::AccentInk), c.ink) << what;
    }
}

// The channels are weighted as stored, with no conversion to linear light. For #A78BFA that is
// (0.2126 x 167 + 0.7152 x 139 + 0.0722 x 250) / 255 = 152.97 / 255, about 0.5999.
TEST_F(ThemeTest, LuminanceUsesTheStoredChannelsWithoutGamma) {
    EXPECT_NEAR(Th::Luminance(QColor("#A78BFA")), 0.5999, 1e-4);
    EXPECT_NEAR(Th::Luminance(QColor("#60A5FA")), 0.6136, 1e-4);
    // White reaches 1.0 because the three weights add up to one.
    EXPECT_DOUBLE_EQ(Th::Luminance(QColor(255, 255, 255)), 1.0);
    EXPECT_DOUBLE_EQ(Th::Luminance(QColor(0, 0, 0)), 0.0);
    EXPECT_NEAR(Th::Luminance(QColor(0, 255, 0)), 0.7152, 1e-12);
}

TEST_F(ThemeTest, TextSizeGivesTheTextScale) {
    // Matching is exact: "Large" with a capital falls back to 1.0, and the number 1.5 is not taken
    // as a scale.
    const std::pair<JsonValue, double> cases[] = {{"small", 0.92}, {"standard", 1.0}, {"large", 1.1}, {"xlarge", 1.22},
                                                  {"", 1.0},       {"huge", 1.0},     {"Large", 1.0}, {1.5, 1.0}};
    for (const auto& [size, scale] : cases) {
        Th::ResetForTests();
        Th::Configure(Prefs({{"text_size", size}}));
        EXPECT_DOUBLE_EQ(Th::TextScale, scale) << size.dump();
    }
    // Sizes round to one decimal: 13 x 1.22 = 15.86 -> 15.9; 12 x 0.92 = 11.04 -> 11.0.
    Th::TextScale = 1.22;
    // Scaled reads TextScale at the moment of the call, so assigning the field is enough and no
    // Configure is needed.
    EXPECT_DOUBLE_EQ(Th::Scaled(13), 15.9);
    Th::TextScale = 0.92;
    EXPECT_DOUBLE_EQ(Th::Scaled(12), 11.0);
}

TEST_F(ThemeTest, MotionAndGlowSwitchesComeFromTheirFlags) {
    Th::Configure(JsonValue::object());
    EXPECT_FALSE(Th::ReduceMotion);
    EXPECT_TRUE(Th::Glow);
    // Configure runs a second time without a reset, which shows that values given later replace
    // the defaults already set.
    Th::Configure(Prefs({{"reduce_motion", true}, {"glow", false}}));
    EXPECT_TRUE(Th::ReduceMotion);
    EXPECT_FALSE(Th::Glow);
    // A flag of the wrong type keeps its default.
    Th::ResetForTests();
    // The integer 0 is not a boolean, so it does not switch the glow off.
    Th::Configure(Prefs({{"reduce_motion", "yes"}, {"glow", 0}}));
    EXPECT_FALSE(Th::ReduceMotion);
    EXPECT_TRUE(Th::Glow);
}

TEST_F(ThemeTest, HighContrastWritesNineSlotsAndKeepsStatusAndAccent) {
    // No appearance is given, so the dark one is the base that high contrast writes over.
    Th::Configure(Prefs({{"high_contrast", true}, {"accent", "cyan"}}));
    EXPECT_TRUE(Th::HighContrast);
    EXPECT_EQ(Hex(Th::Bg), "#000000");
    EXPECT_EQ(Hex(Th::Surface), "#101010");
    EXPECT_EQ(Hex(Th::Surface2), "#1B1B1B");
    EXPECT_EQ(Hex(Th::Surface3), "#252525");
    EXPECT_EQ(Hex(Th::Line), "#BFC8D6");
    EXPECT_EQ(Hex(Th::LineStrong), "#FFFFFF");
    EXPECT_EQ(Hex(Th::Text), "#FFFFFF");
    EXPECT_EQ(Hex(Th::Text2), "#F0F0F0");
    EXPECT_EQ(Hex(Th::Muted), "#D3D9E3");
    // From here on the colours are outside the nine slots: the four status colours keep their
    // dark-appearance values, and the accent and its ink match the dark cyan row of the accent
    // table.
    EXPECT_EQ(Hex(Th::Good), "#4ADE80");
    EXPECT_EQ(Hex(Th::Warn), "#FBBF24");
    EXPECT_EQ(Hex(Th::Bad), "#F87171");
    EXPECT_EQ(Hex(Th::Info), "#60A5FA");
    EXPECT_EQ(Hex(Th::Accent), "#22D3EE");
    EXPECT_EQ(Hex(Th::AccentInk), "#0A0A0C");
}

// High contrast acts as a layer over the chosen appearance. The nine slots take its values, so Bg
// is black even though Light stays true, while Good and Accent still show the light appearance's
// own colours.
TEST_F(ThemeTest, HighContrastOverLightKeepsTheLightSwitchAndLightAccent) {
    Th::Configure(Prefs({{"appearance", "light"}, {"high_contrast", true}}));
    EXPECT_TRUE(Th::Light);
    EXPECT_EQ(Hex(Th::Bg), "#000000");
    EXPECT_EQ(Hex(Th::Text), "#FFFFFF");
    EXPECT_EQ(Hex(Th::Good), "#15803D");
    EXPECT_EQ(Hex(Th::Accent), "#111114");
}

TEST_F(ThemeTest, WithAlphaClampsAndTruncatesKeepingTheChannels) {
    const QColor base(0x22, 0xD3, 0xEE);
    // The product is cut off, not rounded: 0.14 x 255 = 35.7 gives 35 and 0.5 x 255 = 127.5 gives
    // 127, where rounding would give 36 and 128. NaN must be handled on purpose, since every
    // ordered comparison with it is false and a plain clamp can let it through.
    const std::pair<double, int> cases[] = {
        {0.0, 0},   {0.14, 35}, {0.35, 89}, {0.5, 127},
        {1.0, 255}, {1.7, 255}, {-0.3, 0},  {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& [a, alpha] : cases) {
        const QColor c = Th::WithAlpha(base, a);
        EXPECT_EQ(c.alpha(), alpha) << a;
        EXPECT_EQ(c.red(), 0x22);
        EXPECT_EQ(c.green(), 0xD3);
        EXPECT_EQ(c.blue(), 0xEE);
    }
    // The alpha is replaced, not multiplied.
    EXPECT_EQ(Th::WithAlpha(QColor(10, 20, 30, 40), 1.0).alpha(), 255);
}

TEST_F(ThemeTest, InkIsWhiteInTheDarkAppearance) {
    // There is no Configure call before this, so the check also fixes dark as the state a test
    // starts in.
    EXPECT_EQ(Th::Ink(), QColor(255, 255, 255));
}

TEST_F(ThemeTest, AccentTableKeepsItsOrderAndLabels) {
    QStringList keys;
    QStringList labels;
    for (const AccentRow& row : Th::Accents()) {
        // The key is passed by pointer and length, so it does not have to end in a null character.
        keys << QString::fromLatin1(row.key.data(), static_cast<qsizetype>(row.key.size()));
        labels << row.label;
    }
    // White comes first, and it is also the row that unknown accents fall back to.
    EXPECT_EQ(keys.join(','), "white,red,cyan,violet,blue,mint,coral");
    EXPECT_EQ(labels.join(','), "Blanco,Rojo,Cian,Violeta,Azul,Menta,Coral");
}

TEST_F(ThemeTest, ResourcesAreFiveColoursFortySevenBrushesAndThreeSizes) {
    Th::Configure(Prefs({{"accent", "red"}}));
    const auto resources = Th::Resources();
    // The count must stop the test when it fails, because index 51 is read directly further down.
    // 5 colours, 47 brushes and 3 sizes make 55: indexes 0 to 4, 5 to 51 and 52 to 54.
    ASSERT_EQ(resources.size(), 55u);
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto expected = i < 5    ? ThemeResource::Kind::Color
                              : i < 52 ? ThemeResource::Kind::Brush
                                       : ThemeResource::Kind::Size;
        EXPECT_EQ(resources[i].kind, expected) << resources[i].key.toStdString();
    }
    // Returns a copy of the first resource with that key. An unknown key records a failure and
    // yields a default resource, so the remaining checks still run.
    auto find = [&](const char* key) {
        for (const auto& r : resources) {
            if (r.key == QLatin1String(key)) return r;
        }
        ADD_FAILURE() << key;
        return ThemeResource{};
    };
    EXPECT_EQ(find("SystemAccentColorLight2").color, Th::AccentHi);
    EXPECT_EQ(find("SystemAccentColorDark1").color, Th::AccentLo);
    EXPECT_EQ(find("TextControlSelectionHighlightColor").color, Th::WithAlpha(Th::Accent, 0.35));
    // 51 of 255 is an opacity of 20 %.
    EXPECT_EQ(find("ComboBoxItemBackgroundSelectedPointerOver").color.alpha(), 51);
    EXPECT_EQ(find("ExpanderHeaderBackground").color, Th::WithAlpha(Th::Surface2, 0.55));
    // Comparing QColor values covers every channel, so this asks for transparent white;
    // transparent black would not match.
    EXPECT_EQ(find("ExpanderContentBackground").color, QColor(255, 255, 255, 0));
    EXPECT_EQ(find("CheckBoxCheckGlyphForegroundChecked").color, Th::AccentInk);
    EXPECT_EQ(find("ExpanderMinHeight").size, 36);
    EXPECT_EQ(find("ControlCornerRadius").size, 8);
    EXPECT_EQ(find("OverlayCornerRadius").size, 10);
    EXPECT_EQ(resources.front().key, "SystemAccentColor");
    // Index 51 is the last brush, right before the sizes begin.
    EXPECT_EQ(resources[51].key, "ExpanderHeaderForeground");
}

TEST_F(ThemeTest, StyleSheetTakesEveryColourFromTheResources) {
    Th::Configure(Prefs({{"appearance", "light"}, {"accent", "violet"}}));
    const QString sheet = Th::StyleSheet();
    // An "@" marks a placeholder in the sheet's template, so one left over means a name found no
    // resource.
    EXPECT_FALSE(sheet.contains('@')) << "a placeholder was left unresolved";
    EXPECT_TRUE(sheet.contains(Th::Surface2.name())) << "inputs on Surface2";
    EXPECT_TRUE(sheet.contains(Th::Accent.name())) << "focus border and slider in the accent";
    // 139, 92, 246 is #8B5CF6, violet's accent in the light appearance, and 35 is 0.14 x 255 cut
    // to an integer.
    EXPECT_TRUE(sheet.contains("rgba(139, 92, 246, 35)")) << "combo selection: the accent at 14 %";
    // No colour of the dark appearance leaks into the light sheet.
    EXPECT_FALSE(sheet.contains("#121215"));
    // This is the dark Bg, which would show up if part of the sheet were fixed text.
    EXPECT_FALSE(sheet.contains("#050506"));
}

TEST_F(ThemeTest, ApplyResourcesSetsFusionThePaletteAndTheSheet) {
    Th::Configure(Prefs({{"appearance", "light"}}));
    QApplication& app = testing::App();
    Th::ApplyResources(app);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Th::Bg);
    EXPECT_EQ(QApplication::palette().color(QPalette::Text), Th::Text);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), Th::Accent);
    // The sheet goes to the standard controls as they are polished, not to
    // the application nor to the program's own drawn widgets.
    EXPECT_TRUE(app.styleSheet().isEmpty());
    EXPECT_EQ(Th::ControlStyleSheet(), Th::StyleSheet());
    QWidget host;
    auto* edit = new QLineEdit(&host);
    auto* label = new QLabel(QStringLiteral("texto"), &host);
    QDialog dialog;
    auto* list = new QListWidget(&dialog);
    // Qt normally polishes a widget when it is first shown. ensurePolished does it for a hidden
    // widget and its children, which is what lets the sheet reach them here.
    host.ensurePolished();
    dialog.ensurePolished();
    EXPECT_EQ(edit->styleSheet(), Th::StyleSheet());
    EXPECT_TRUE(label->styleSheet().isEmpty());
    // The dialog takes the sheet itself and its children inherit it, so the list needs no copy of
    // its own.
    EXPECT_EQ(dialog.styleSheet(), Th::StyleSheet());
    EXPECT_TRUE(list->styleSheet().isEmpty()) << "inside the dialog it follows the dialog's sheet";
    // A scroll bar gets only the scroll bar rules.
    QScrollArea area;
    area.ensurePolished();
    area.verticalScrollBar()->ensurePolished();
    const QString barSheet = area.verticalScrollBar()->styleSheet();
    EXPECT_TRUE(barSheet.contains(QStringLiteral("QScrollBar::handle"))) << barSheet.toStdString();
    EXPECT_FALSE(barSheet.contains(QStringLiteral("QComboBox")));
    EXPECT_EQ(area.verticalScrollBar()->sizeHint().width(), 10) << "the sheet's width, not the style's";
    // Under the sheet, Fusion with the theme's glyphs.
    auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
    // The cast yields null when the application style is no proxy, and the next line dereferences
    // it.
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), "fusion");
}

TEST_F(ThemeTest, FontsAreEmbeddedAndTheMonoFamilyIsInstalled) {
    EXPECT_TRUE(Th::LoadFonts());
    EXPECT_TRUE(QFontDatabase::families().contains(Th::Display));
    // QFontInfo reports the font really matched rather than the one asked for, so a silent
    // substitution would show up here.
    EXPECT_EQ(QFontInfo(Th::Font(Th::Display, 20, 700)).family(), Th::Display);
    EXPECT_EQ(QFontInfo(Th::Font(Th::Sans, 13)).family(), Th::Sans);
    const QString mono = Th::MonoFont();
    ASSERT_FALSE(mono.isEmpty());
    EXPECT_TRUE(QFontInfo(QFont(mono)).fixedPitch()) << mono.toStdString();
    // 13 px at the text scale 1.1 is 14.3 px.
    Th::TextScale = 1.1;
    const QFont scaled = Th::Font(Th::Sans, 13);
    // The tolerance of one pixel allows for 14.3 being rounded to a whole pixel.
    EXPECT_NEAR(QFontInfo(scaled).pixelSize(), 14, 1);
    // FixedFont ignores TextScale, so the two point sizes differ by exactly that factor: 13 / 14.3
    // = 1 / 1.1. The tight tolerance also shows that fractional point sizes are kept.
    EXPECT_NEAR(Th::FixedFont(Th::Sans, 13).pointSizeF() / scaled.pointSizeF(), 13.0 / 14.3, 1e-9);
}

}  // namespace
}  // namespace kz::ui
