/*
 * Tests the main window's frame on two levels: the MainWindowRules functions through plain tables,
 * and then live MainWindow and CommandPalette widgets driven by synthetic events. Windows get
 * their options either from Fakes, with three counting pages, or with an empty page list, which
 * brings in the real page table. MainWindowTest removes the stored preferences, their cached copy
 * and the turbo state file before each test, so none of them sees what another left. Results that
 * arrive through timers or the pool are awaited with WaitUntil. Several tests also save pictures
 * to the gallery folder for a person to look at.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "core/engine/turbo.h"
#include "core/storage/app_prefs.h"
#include "core/storage/json_file.h"
#include "core/storage/preferences.h"
#include "tests/ui/qt_app.h"
#include "ui/border.h"
#include "ui/bounded_scroll.h"
#include "ui/btn.h"
#include "ui/command_palette.h"
#include "ui/decorations.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/live_rules.h"
#include "ui/main_window.h"
#include "ui/main_window_rules.h"
#include "ui/modal_layer.h"
#include "ui/nav_item.h"
#include "ui/overlay_window.h"
#include "ui/page.h"
#include "ui/placeholder_page.h"
#include "ui/text_block.h"
#include "ui/toasts.h"
#include "ui/u.h"

#ifndef KZ_UI_GALLERY_DIR
// Used when the build defines no folder; being relative, it lies under the working directory of
// the test run.
#define KZ_UI_GALLERY_DIR "ui-gallery"
#endif

namespace kz::ui {
namespace {

using namespace MainWindowRules;
using testing::ThemeTest;
using testing::WaitUntil;

// Answers the administrator question with a fixed value, and its second function always returns
// false, so no test can start an elevated copy of the program.
ElevationService FakeElevation(bool admin = false) {
    return {[admin] { return admin; }, [](std::string_view) { return false; }};
}

// A page that counts its builds, shows and hides; its build can be told to throw.
class CountingPage : public Page {
public:
    CountingPage(QString key, QString title) : key_(std::move(key)), title_(std::move(title)) {}
    QString Key() const override { return key_; }
    QString Title() const override { return title_; }
    QString IconName() const override { return QStringLiteral("circle"); }
    void OnShow() override {
        // Counted before the throw, so a show that fails still appears in the number.
        ++shows;
        if (throwOnShow) throw std::runtime_error("falla al mostrar");
    }
    void OnHide() override { ++hides; }
    // Lets a test rename a page while the window exists, to see who reads the title anew.
    void SetTitle(QString title) { title_ = std::move(title); }
    int builds = 0, shows = 0, hides = 0;
    bool throwOnBuild = false;
    bool throwOnShow = false;

protected:
    QWidget* Build() override {
        // Counted before the throw as well: a failed build followed by a successful retry gives 2.
        ++builds;
        if (throwOnBuild) throw std::runtime_error("sin datos");
        return new QLabel(title_);
    }

private:
    QString key_, title_;
};

// Holds the pages so a test can read their counters while the window uses them. The page factory
// captures this object by pointer, so it has to outlive the options; the tests declare it before
// the window. Two windows made from the same Fakes get the same page objects.
struct Fakes {
    std::shared_ptr<CountingPage> overview = std::make_shared<CountingPage>("overview", "Inicio");
    std::shared_ptr<CountingPage> modes = std::make_shared<CountingPage>("modes", "Modos");
    std::shared_ptr<CountingPage> tweaks = std::make_shared<CountingPage>("tweaks", "Optimización");
    MainWindow::Options Options() {
        MainWindow::Options options;
        options.pages = [this] {
            // The first group has an empty name, as in the real table, and "overview" comes first
            // because the window starts on it.
            return MainWindow::PageGroups{{QString(), {overview, modes}}, {QStringLiteral("Optimizar"), {tweaks}}};
        };
        options.elevation = FakeElevation();
        // No background work: these tests look at the frame alone.
        options.services = BackgroundServices{};
        // Turbo counts as active while its state file exists, so a test switches it on by writing
        // that file and needs no real turbo run.
        options.services->turboActive = [] { return std::filesystem::exists(Turbo::StatePath()); };
        return options;
    }
};

// Gives each test a start without stored state. The files are removed before the cached
// preferences are dropped, so the next read finds no file instead of an earlier test's values. The
// cache is dropped again at the end, so changes made here do not reach later tests.
class MainWindowTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        std::error_code ec;
        // The overload with an error code does not throw, and a file that is already missing is
        // the normal case.
        std::filesystem::remove(Preferences::Path(), ec);
        std::filesystem::remove(Turbo::StatePath(), ec);
        ::kz::App::ResetPrefsForTests();
    }
    void TearDown() override {
        ::kz::App::ResetPrefsForTests();
        ThemeTest::TearDown();
    }
};

TEST(MainWindowRules, PageTableHasTheTwentyNinePagesInOrderAndGroups) {
    const std::vector<std::pair<QString, std::vector<QString>>> expected = {
        {"", {"overview", "modes", "fixes"}},
        {"Optimizar", {"guide", "tweaks", "network", "latency", "games", "cleaner"}},
        {"Análisis", {"pc_analysis", "game_analysis", "tests", "doctor", "performance", "monitor", "diagnostics"}},
        {"Windows", {"apps", "uninstall", "drivers", "tools", "startup", "services", "processes"}},
        {"Seguridad", {"backup", "profiles", "automation", "reports"}},
        {"Cuenta", {"account", "settings"}},
    };
    std::vector<std::pair<QString, std::vector<QString>>> actual;
    for (const auto& entry : PageTable()) {
        // A new group begins whenever the name differs from the row before. A page placed outside
        // its group's run of rows would therefore open a second group of the same name and fail
        // the comparison.
        if (actual.empty() || actual.back().first != entry.group) actual.push_back({entry.group, {}});
        actual.back().second.push_back(entry.key);
        EXPECT_FALSE(entry.title.isEmpty()) << entry.key.toStdString();
        EXPECT_FALSE(entry.icon.isEmpty()) << entry.key.toStdString();
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(PageTable().size(), 29u);
    EXPECT_EQ(GroupNames(), (std::vector<QString>{"", "Optimizar", "Análisis", "Windows", "Seguridad", "Cuenta"}));
}

TEST(MainWindowRules, PageTitlesAsTheirSectionsName) {
    const std::vector<std::pair<QString, QString>> titles = {
        {"overview", "Inicio"},    {"tweaks", "Optimización"},
        {"modes", "Modos"},        {"backup", "Historial de cambios"},
        {"settings", "Ajustes"},   {"account", "Actualizaciones"},
        {"network", "Red y ping"}, {"pc_analysis", "Análisis del PC"},
        {"processes", "Procesos"},
    };
    for (const auto& [key, title] : titles) {
        // Found by key, so this table does not depend on the order of the pages, which the test
        // above covers.
        const auto it =
            std::find_if(PageTable().begin(), PageTable().end(), [&](const PageEntry& e) { return e.key == key; });
        ASSERT_NE(it, PageTable().end()) << key.toStdString();
        EXPECT_EQ(it->title, title);
    }
}

TEST(MainWindowRules, KeyMapTable) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        bool layer;
        KeyAction action;
        QString page;
        bool handled;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // Modifiers have to match exactly: an extra Shift, Alt, keypad or Meta flag turns a known
    // shortcut into no action. Escape is the exception, as it ignores modifiers but counts only
    // while a layer is open. Rows that map to no action also expect handled to be false, which
    // leaves the key to whoever else wants it.
    const Case cases[] = {
        {Qt::Key_K, ctrl, false, KeyAction::Palette, {}, true},
        {Qt::Key_P, ctrl, false, KeyAction::Palette, {}, true},
        {Qt::Key_K, ctrl | Qt::ShiftModifier, false, KeyAction::None, {}, false},
        {Qt::Key_K, {}, false, KeyAction::None, {}, false},
        {Qt::Key_I, ctrl, false, KeyAction::ToggleInspector, {}, true},
        {Qt::Key_I, ctrl | Qt::AltModifier, false, KeyAction::None, {}, false},
        {Qt::Key_O, ctrl | Qt::ShiftModifier, false, KeyAction::ToggleOverlay, {}, true},
        {Qt::Key_O, ctrl, false, KeyAction::None, {}, false},
        {Qt::Key_Escape, {}, true, KeyAction::CloseLayer, {}, true},
        {Qt::Key_Escape, ctrl | Qt::ShiftModifier, true, KeyAction::CloseLayer, {}, true},
        {Qt::Key_Escape, {}, false, KeyAction::None, {}, false},
        {Qt::Key_1, ctrl, false, KeyAction::Navigate, "overview", true},
        {Qt::Key_2, ctrl, false, KeyAction::Navigate, "modes", true},
        {Qt::Key_3, ctrl, false, KeyAction::Navigate, "tweaks", true},
        {Qt::Key_4, ctrl, false, KeyAction::Navigate, "pc_analysis", true},
        {Qt::Key_5, ctrl, false, KeyAction::Navigate, "game_analysis", true},
        {Qt::Key_6, ctrl, false, KeyAction::None, {}, false},
        {Qt::Key_3, ctrl | Qt::KeypadModifier, false, KeyAction::None, {}, false},
        {Qt::Key_3, ctrl | Qt::MetaModifier, false, KeyAction::None, {}, false},
    };
    for (const Case& c : cases) {
        const KeyResult r = MapKey(c.key, c.mods, c.layer);
        EXPECT_EQ(r.action, c.action) << c.key << " " << c.mods.toInt();
        EXPECT_EQ(r.page, c.page) << c.key;
        EXPECT_EQ(r.handled, c.handled) << c.key;
    }
}

TEST(MainWindowRules, WidthRuleAndFadeAndNormalize) {
    // 1319 and 1320 are the two sides of the limit: below it both labels are empty, whatever the
    // state of turbo.
    EXPECT_EQ(LabelsForWidth(1319, false), (TopBarLabels{"", ""}));
    EXPECT_EQ(LabelsForWidth(1319, true), (TopBarLabels{"", ""}));
    EXPECT_EQ(LabelsForWidth(1320, false), (TopBarLabels{"Turbo", "Overlay"}));
    EXPECT_EQ(LabelsForWidth(1320, true), (TopBarLabels{"Turbo activo", "Overlay"}));
    // Two conditions have to hold, the remembered preference and a width of at least 1300.
    EXPECT_TRUE(InspectorAtStart(true, 1300));
    EXPECT_FALSE(InspectorAtStart(true, 1299));
    EXPECT_FALSE(InspectorAtStart(false, 1380));
    // Each step adds 0.08 and stops at 1: from 0.96 the sum would be 1.04. Twelve steps reach
    // 0.96, so a full fade takes thirteen, while reduced motion gets there in one.
    EXPECT_DOUBLE_EQ(NextFadeOpacity(0, false), 0.08);
    EXPECT_DOUBLE_EQ(NextFadeOpacity(0.96, false), 1.0);
    EXPECT_DOUBLE_EQ(NextFadeOpacity(0, true), 1.0);
    // Case and accents are both folded, so a query typed without accents finds an accented title.
    EXPECT_EQ(Normalize("Análisis"), "analisis");
    EXPECT_EQ(Normalize("Señal"), "senal");
    EXPECT_EQ(Normalize("ÉXITO Ü"), "exito u");
}

TEST(MainWindowRules, ScoreTable) {
    struct Case {
        const char* query;  // normalised, as the palette passes it
        QString title;
        const char* kind;
        int score;
    };
    // At 199 units a prefix match scores 1000 - 199 = 801, still above the 800 that word matches
    // start from. A title of 200 units or more would lose that guarantee.
    const QString longTitle = QStringLiteral("a") + QString(198, QLatin1Char('x'));  // 199 code units
    // A score is a base for the kind of match minus the title's length, so shorter titles win
    // within one base. "Análisis del PC" has 15 units: "ana" gives 985, "del" gives 785 and
    // "lisis" gives 585.
    const Case cases[] = {
        // A prefix of the normalised title: 1000 - its length.
        {"ana", "Análisis del PC", "Ir a", 1000 - 15},
        {"analisis del", "Análisis del PC", "Ir a", 1000 - 15},
        {"senal", "Señal", "Ajuste", 1000 - 5},
        // The length counts UTF-16 code units of the normalised title: "á"
        // folds to one, a character outside the basic plane counts two.
        {"analisis", "Análisis", "Ir a", 1000 - 8},
        {"juego", QStringLiteral("Juego ") + QString::fromUcs4(U"🎮"), "Ajuste", 1000 - 8},
        // A later word's prefix: 800 - length.
        {"del", "Análisis del PC", "Ir a", 800 - 15},
        {"pc", "Análisis del PC", "Ir a", 800 - 15},
        // Split at each single space: two spaces leave an empty word between.
        {"b", "a  b", "Ajuste", 800 - 4},
        // Inside the title, or across words: 600 - length.
        {"lisis", "Análisis del PC", "Ir a", 600 - 15},
        {"del pc", "Análisis del PC", "Ir a", 600 - 15},
        {" ", "Red y ping", "Ir a", 600 - 10},
        // No match.
        {"xyz", "Análisis del PC", "Ir a", 0},
        {" ", "Inicio", "Ir a", 0},
        {"analisis", "Análisis", "Modo", 1000 - 8},  // the kind counts only for an empty query
        // An empty query ranks by kind alone.
        {"", "Inicio", "Ir a", 2},
        {"", "Turbo", "Acción", 1},
        {"", "Modo Juego", "Modo", 0},
        {"", "Desactivar Nagle", "Ajuste", 0},
        {"", "Inicio", "otra", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Score(QString::fromUtf8(c.query), c.title, QString::fromUtf8(c.kind)), c.score)
            << c.query << " / " << c.title.toStdString();
    // Any prefix match outranks any word match, whatever the lengths.
    EXPECT_GT(Score("a", longTitle, "Ajuste"), Score("a", "b a", "Ajuste"));
    // The same holds one level down: the word match in a title of 193 units scores 607, above the
    // 598 of a match inside a title of two.
    EXPECT_GT(Score("a", "b a" + QString(190, QLatin1Char('x')), "Ajuste"), Score("a", "ba", "Ajuste"));
}

// Builds entries with an empty action, so they serve for ranking and must not be run.
std::vector<PaletteEntry> FixtureEntries(const std::vector<std::pair<QString, QString>>& titleKinds) {
    std::vector<PaletteEntry> entries;
    for (const auto& [title, kind] : titleKinds) entries.push_back({title, kind, QStringLiteral("circle"), {}});
    return entries;
}

TEST(MainWindowRules, PaletteResultsRankKeepTiesInOrderAndStopAtThirty) {
    // The results are positions in this list. For "red" the scores are 997 for "Red", 993 for "Red
    // uno" and "Red dos", 990 for "Red y ping", 792 for "Modo Red" and 595 for "Pared", which
    // gives 7, 0, 2, 3, 1, 6.
    const auto entries = FixtureEntries({{"Red uno", "Ajuste"},
                                         {"Modo Red", "Modo"},
                                         {"Red dos", "Ajuste"},
                                         {"Red y ping", "Ir a"},
                                         {"Turbo", "Acción"},
                                         {"Inicio", "Ir a"},
                                         {"Pared", "Ajuste"},
                                         {"Red", "Ajuste"}});
    using R = std::vector<std::size_t>;
    // Prefix (shorter first, equal scores in entry order), then word, then substring.
    EXPECT_EQ(PaletteResults("red", entries), (R{7, 0, 2, 3, 1, 6}));
    // Typed text is folded the same way, but never trimmed.
    EXPECT_EQ(PaletteResults("RÉD", entries), PaletteResults("red", entries));
    // The leading space is part of the query, so just the title with a space before "red" matches,
    // as text inside it.
    EXPECT_EQ(PaletteResults(" red", entries), (R{1}));
    // Empty: the pages in order, then the actions; modes and tweaks only once typed.
    EXPECT_EQ(PaletteResults("", entries), (R{3, 5, 4}));
    EXPECT_TRUE(PaletteResults("zzz", entries).empty());

    std::vector<std::pair<QString, QString>> many;
    // The titles repeat every ten entries and all have 8 units, so all forty score 992 and only
    // their order and the limit of 30 decide the result.
    for (int i = 0; i < 40; ++i) many.push_back({QStringLiteral("Ajuste %1").arg(i % 10), "Ajuste"});
    const R top = PaletteResults("ajuste", FixtureEntries(many));
    ASSERT_EQ(top.size(), 30u);
    for (std::size_t i = 0; i < top.size(); ++i) EXPECT_EQ(top[i], i);  // all tie: entry order

    // An empty list also gives 0, so a selection of 0 does not prove that there is a row to run.
    EXPECT_EQ(ClampSelection(0, 0), 0);
    EXPECT_EQ(ClampSelection(3, 0), 0);
    EXPECT_EQ(ClampSelection(-1, 5), 0);
    EXPECT_EQ(ClampSelection(5, 5), 4);
    EXPECT_EQ(ClampSelection(2, 5), 2);
}

TEST_F(MainWindowTest, PaletteKeysMoveTheSelectionWithinTheResultsAndEnterClosesBeforeItRuns) {
    // Both the close callback and the entries write to this one list, which is how the test can
    // see which of them came first.
    std::vector<QString> order;
    std::vector<PaletteEntry> entries;
    // All four have a kind that scores 0 for an empty query, so the list stays empty until
    // something is typed.
    for (const char* title : {"Red lenta", "Red fija", "Red y ping", "Inicio"})
        entries.push_back({QString::fromUtf8(title), "Ajuste", "circle",
                           [&order, title] { order.push_back(QStringLiteral("run ") + QString::fromUtf8(title)); }});
    CommandPalette palette(entries, [&order] { order.push_back("close"); });
    palette.resize(kPaletteWidth, 500);
    palette.show();
    QLineEdit* box = palette.TextBox();
    EXPECT_TRUE(palette.Results().empty());  // no page or action among them
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(order.empty()) << "Enter with no results does nothing";

    QTest::keyClicks(box, "red");
    ASSERT_EQ(palette.Results().size(), 3u);
    EXPECT_EQ(palette.Selected(), 0);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(palette.Selected(), 0);
    // Five steps in a list of three end on the last row: the selection stops there and does not
    // start over at the top.
    for (int i = 0; i < 5; ++i) QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(palette.Selected(), 2);
    // One filled-in row, the selected one.
    const std::vector<Border*> rows = palette.Rows();
    // The rows are compared against the selection by fill and icon colour, since a stale highlight
    // would not show in Selected.
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows[i]->Fill(), i == 2 ? Th::WithAlpha(Th::Accent, .12) : QColor(Qt::transparent)) << i;
    EXPECT_EQ(rows[2]->findChild<Icon*>("paletteIcon")->Stroke(), QBrush(Th::Accent));
    EXPECT_EQ(rows[0]->findChild<Icon*>("paletteIcon")->Stroke(), QBrush(Th::Text2));
    EXPECT_EQ(rows[0]->findChild<TextBlock*>("paletteKind")->Color(), Th::Muted);
    // Plain text keeps a title that contains markup characters from being drawn as rich text.
    for (Border* row : rows)
        for (TextBlock* text : row->findChildren<TextBlock*>()) EXPECT_EQ(text->textFormat(), Qt::PlainText);

    // A text change starts at the first row again.
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(palette.Selected(), 0);
    ASSERT_EQ(palette.Results().size(), 3u);  // "red " still prefixes all three
    // The rows are now "Red fija" with 992, "Red lenta" with 991 and "Red y ping" with 990, so one
    // step down selects "Red lenta" although it was added first.
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(order, (std::vector<QString>{"close", "run Red lenta"}));

    order.clear();
    // The palette can still be used after Enter because the close callback here merely writes to
    // the list.
    Border* third = palette.Rows()[2];
    QTest::mouseClick(third, Qt::LeftButton, {}, third->rect().center());
    EXPECT_EQ(order, (std::vector<QString>{"close", "run Red y ping"}));
}

TEST_F(MainWindowTest, TheRealTableRegistersEveryPageWithItsNavItemAndAPageOrPlaceholder) {
    // The empty page factory makes the window take its pages from PageTable, and the services are
    // left empty so no background work runs.
    MainWindow window(MainWindow::Options{{}, FakeElevation(), BackgroundServices{}, {}});
    ASSERT_EQ(window.Pages.size(), 29u);
    ASSERT_EQ(window.NavItems.size(), 29u);
    ASSERT_EQ(window.Groups.size(), 6u);
    for (const auto& entry : PageTable()) {
        ASSERT_TRUE(window.Pages.count(entry.key)) << entry.key.toStdString();
        EXPECT_EQ(window.Pages[entry.key]->W, &window);
        EXPECT_EQ(window.Pages[entry.key]->Title(), entry.title);
        // Navigating builds the page's view, so this loop also proves that each of the real pages
        // can be opened without a throw that leaves it without a view.
        window.Navigate(entry.key);
        EXPECT_EQ(window.Crumb()->text(), entry.title);
        EXPECT_TRUE(window.NavItems[entry.key]->Active());
        ASSERT_NE(window.Current->View(), nullptr) << entry.key.toStdString();
        if (dynamic_cast<PlaceholderPage*>(window.Current) == nullptr) continue;  // a built page
        auto* line = window.Current->View()->findChild<TextBlock*>(QStringLiteral("placeholderLine"));
        ASSERT_NE(line, nullptr) << entry.key.toStdString();
        EXPECT_EQ(line->text(), PlaceholderPage::kNotAvailable);
    }
    // Every page of the table is built, with the heading of its row.
    for (const auto& entry : PageTable()) {
        const Page& page = *window.Pages[entry.key];
        EXPECT_EQ(dynamic_cast<const PlaceholderPage*>(&page), nullptr) << entry.key.toStdString();
        EXPECT_EQ(page.Subtitle(), entry.subtitle) << entry.key.toStdString();
        EXPECT_EQ(page.IconName(), entry.icon) << entry.key.toStdString();
    }
}

// In a short window the sidebar scrolls to the page shown, and its last item
// ends above the footer's icons.
TEST_F(MainWindowTest, TheSidebarKeepsTheCurrentItemInViewAboveTheFooter) {
    MainWindow window(MainWindow::Options{{}, FakeElevation(), BackgroundServices{}, {}});
    window.resize(1100, 700);
    window.show();
    auto* scroll = window.findChild<QScrollArea*>("navScroll");
    auto* footer = window.findChild<QWidget*>("sidebarFooter");
    ASSERT_TRUE(scroll && footer);
    // Item and viewport have different parents, so both rectangles are moved into the window's
    // coordinates before they are compared. The whole item has to lie inside, not just a part.
    const auto inView = [&](const QString& key) {
        QWidget* item = window.NavItems[key];
        const QRect itemRect(item->mapTo(&window, QPoint(0, 0)), item->size());
        const QRect viewport(scroll->viewport()->mapTo(&window, QPoint(0, 0)), scroll->viewport()->size());
        return viewport.contains(itemRect);
    };
    // Down, up to the top and down again, so scrolling is tested in both directions and not only
    // from the start position.
    for (const QString key : {"apps", "overview", "apps"}) {
        window.Navigate(key);
        EXPECT_TRUE(WaitUntil([&] { return inView(key); })) << key.toStdString();
    }
    const QRect viewport(scroll->viewport()->mapTo(&window, QPoint(0, 0)), scroll->viewport()->size());
    // The footer's own top margin lies between its edge and its icons, so the limit is the line
    // where the icons begin.
    EXPECT_LT(viewport.bottom(), footer->mapTo(&window, QPoint(0, 0)).y() + footer->layout()->contentsMargins().top())
        << "a gap between the last item and the icons";
    // Growing and then shrinking the window without a navigation shows that a resize alone brings
    // the current item back into view.
    window.resize(1100, 880);
    window.resize(1100, 500);
    EXPECT_TRUE(WaitUntil([&] { return inView("apps"); })) << "still in view after the window got shorter";
}

// Every toast takes the stack's 360 and is tall enough for its wrapped text,
// the longest ones the program shows included.
TEST_F(MainWindowTest, ToastsTakeTheStacksWidthAndShowTheirWholeText) {
    Fakes fakes;
    MainWindow window(fakes.Options());
    window.resize(1100, 700);
    window.show();
    // Long texts on purpose: at a width of 360 they wrap, which is what makes the height of a
    // toast depend on its width.
    const QStringList texts = {
        LiveRules::TurboStartedText({"RAM liberada: 1843 MB", "Plan de alto rendimiento activo",
                                     "Windows Update en pausa mientras juegas", "Caché DNS vaciada",
                                     "Cerrados: chrome.exe, Discord.exe, Teams.exe", "Memoria en espera liberada"}),
        QStringLiteral("Reinicia Windows para que los ajustes del kernel y del temporizador hagan efecto."),
        QStringLiteral("Modo Gaming activo. Plan de alto rendimiento activo. Windows Update en pausa. 14 correctos."),
        QStringLiteral("Juego detectado: Counter-Strike 2 (cs2.exe). Prioridad alta, plan de alto rendimiento y "
                       "temporizador de 0,5 ms mientras juegas.")};
    for (const QString& text : texts) window.Toast(text, QStringLiteral("info"));
    ToastStack* stack = window.Toasts();
    ASSERT_EQ(stack->Count(), 4);
    // The stack gets its final height after the layout has run, so the test waits until it is as
    // tall as its content needs at 360.
    ASSERT_TRUE(WaitUntil([&] { return stack->isVisible() && stack->height() >= stack->heightForWidth(360); }))
        << stack->height() << " " << stack->heightForWidth(360);
    QApplication::processEvents();
    EXPECT_EQ(stack->width(), 360);
    EXPECT_TRUE(window.rect().contains(stack->geometry()));
    // -1 marks the first toast, which has no neighbour above to measure a gap from.
    int previousBottom = -1;
    for (ToastCard* toast : stack->Toasts()) {
        EXPECT_EQ(toast->width(), 360) << toast->Message().toStdString();
        EXPECT_TRUE(stack->rect().contains(toast->geometry())) << toast->Message().toStdString();
        if (previousBottom >= 0) {
            // QRect::bottom is the last row inside the rectangle, hence the extra 1. A toast at 0
            // with height 50 has its bottom at 49, and the next at 58 gives 58 - 49 - 1 = 8.
            EXPECT_EQ(toast->y() - previousBottom - 1, 8) << "spacing 8";
        }
        previousBottom = toast->geometry().bottom();
        auto* message = toast->findChild<TextBlock*>("toastMessage");
        ASSERT_NE(message, nullptr);
        // The label must be at least as tall as its text needs at the width it received, or the
        // last lines would be cut off.
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << toast->Message().toStdString();
        const QRect inToast(message->mapTo(toast, QPoint(0, 0)), message->size());
        EXPECT_TRUE(toast->rect().contains(inToast)) << toast->Message().toStdString();
    }
    // For the look review.
    QDir().mkpath(QStringLiteral(KZ_UI_GALLERY_DIR));
    testing::Render(window).save(QStringLiteral(KZ_UI_GALLERY_DIR "/main-window-toasts.png"));
}

// No control of the top bar's right-hand row is cut off: where one line is
// too narrow they wrap onto further lines, at the largest text size too.
TEST_F(MainWindowTest, TheTopBarsControlsStayWholeInANarrowWindow) {
    for (const double scale : {1.0, 1.22}) {
        // The scale is set before the window is built, so the controls are created with it.
        Th::TextScale = scale;
        Fakes fakes;
        MainWindow::Options options = fakes.Options();
        options.elevation = FakeElevation(true);
        // The test requires the mode badge to be visible, so a mode has to be active.
        options.services->currentModeId = [] { return std::string("gaming"); };
        MainWindow window(std::move(options));
        window.resize(1100, 700);
        window.ToggleInspector(true);
        window.show();
        QWidget* bar = window.findChild<QWidget*>("topBar");
        ASSERT_NE(bar, nullptr);
        // The inspector's button has no accessor and is looked up by name; a null from that lookup
        // is caught in the wait below.
        const std::vector<QWidget*> controls = {window.ModeBadge(),   window.ElevationBadge(),
                                                window.TurboButton(), window.OverlayButton(),
                                                window.SearchBox(),   window.findChild<QWidget*>("inspectorButton")};
        const auto rectIn = [&](QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
        ASSERT_TRUE(WaitUntil([&] {
            const QRect barRect = rectIn(bar);
            for (QWidget* c : controls)
                if (!c || !c->isVisible() || !barRect.contains(rectIn(c))) return false;
            return true;
        })) << "scale "
            << scale << [&] {
                   // Evaluated only when the wait has failed: the message then lists the bar's
                   // rectangle and each control's, with "hidden" or "null" where there is nothing
                   // to see.
                   std::string out;
                   auto add = [&](const char* name, const QRect& r) {
                       out += std::string(" ") + name + "=" + std::to_string(r.x()) + "," + std::to_string(r.y()) +
                              " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
                   };
                   add("bar", rectIn(bar));
                   for (QWidget* c : controls)
                       add(c ? (c->isVisible() ? "on" : "hidden") : "null", c ? rectIn(c) : QRect());
                   return out;
               }();
        // Controls may use further lines but not more width: their right edge may not pass that of
        // the page area, even with the inspector open.
        const QRect host = rectIn(window.Host());
        for (QWidget* c : controls) {
            EXPECT_LE(rectIn(c).right(), host.right()) << c->objectName().toStdString() << " at scale " << scale;
            // Each pair is compared, so controls that wrapped onto the same spot are found even
            // though each one lies inside the bar.
            for (QWidget* other : controls)
                if (other != c) {
                    EXPECT_FALSE(rectIn(c).intersects(rectIn(other))) << c->objectName().toStdString();
                }
        }
        // For the look review.
        QDir().mkpath(QStringLiteral(KZ_UI_GALLERY_DIR));
        testing::Render(window).save(QStringLiteral(KZ_UI_GALLERY_DIR "/main-window-1100-text-%1.png").arg(scale));
    }
    // The scale is shared by the whole program, so it is put back for the tests that follow.
    Th::TextScale = 1.0;
}

// A sidebar item's tooltip waits 900 ms of rest: the toolkit's own earlier
// tooltip request is held back until then; leaving the item drops it.
TEST_F(MainWindowTest, NavItemTooltipsWaitNineHundredMilliseconds) {
    Fakes fakes;
    MainWindow window(fakes.Options());
    window.show();
    NavItem* item = window.NavItems["modes"];
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->toolTip().isEmpty());
    // The middle of the item, given to the event in item, window and screen coordinates, as Qt
    // does for a real pointer.
    const QPointF inside(item->width() / 2.0, item->height() / 2.0);
    QEnterEvent enter(inside, item->mapTo(&window, inside), item->mapToGlobal(inside));
    QApplication::sendEvent(item, &enter);
    ASSERT_TRUE(item->ToolTipTimer()->isActive());
    EXPECT_EQ(item->ToolTipTimer()->interval(), 900);
    // Stands for the request that Qt sends on its own once the pointer rests, sooner than the item
    // wants to answer.
    QHelpEvent early(QEvent::ToolTip, inside.toPoint(), item->mapToGlobal(inside.toPoint()));
    EXPECT_TRUE(QApplication::sendEvent(item, &early)) << "taken by the item, not shown by the toolkit";
    // The early request must not end the countdown either, or the tooltip would not appear at all.
    EXPECT_TRUE(item->ToolTipTimer()->isActive());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(item, &leave);
    EXPECT_FALSE(item->ToolTipTimer()->isActive());
}

TEST_F(MainWindowTest, TheInspectorsStatValuesKeepTheStatWeight) {
    Fakes fakes;
    MainWindow window(fakes.Options());
    for (TextBlock* value : {window.CpuText, window.MemoryText, window.GpuText}) {
        ASSERT_NE(value, nullptr);
        // Read from the live widget's font, so a later style that replaces the weight would be
        // noticed.
        EXPECT_EQ(value->font().weight(), QFont::Bold);
    }
}

// The window's backdrop is still: it registers with no animation clock and
// is repainted only when the toolkit redraws it, motion allowed or not.
TEST_F(MainWindowTest, TheWindowsBackdropIsNotAnimated) {
    Fakes fakes;
    // Motion is allowed explicitly, so a still backdrop cannot be put down to the reduced motion
    // setting.
    Th::ReduceMotion = false;
    MainWindow window(fakes.Options());
    auto* backdrop = window.findChild<CyberBackground*>();
    ASSERT_NE(backdrop, nullptr);
    EXPECT_FALSE(backdrop->Animated());
}

TEST_F(MainWindowTest, NavigationSemantics) {
    Fakes fakes;
    MainWindow window(fakes.Options());
    // The constructor shows "overview".
    EXPECT_EQ(window.Current, fakes.overview.get());
    EXPECT_EQ(fakes.overview->builds, 1);
    EXPECT_EQ(fakes.overview->shows, 1);
    EXPECT_EQ(window.Crumb()->text(), "Inicio");

    // An unknown key changes nothing.
    window.Navigate("nope");
    // A raw pointer comparison works here because Fakes keeps the page alive and the window uses
    // that same object.
    EXPECT_EQ(window.Current, fakes.overview.get());
    EXPECT_EQ(window.Crumb()->text(), "Inicio");
    EXPECT_EQ(fakes.overview->shows, 1);
    EXPECT_EQ(fakes.overview->hides, 0);
    EXPECT_TRUE(window.NavItems["overview"]->Active());

    // The same page: shown again, never hidden, built once.
    window.Navigate("overview");
    EXPECT_EQ(fakes.overview->shows, 2);
    EXPECT_EQ(fakes.overview->hides, 0);
    EXPECT_EQ(fakes.overview->builds, 1);

    window.Navigate("modes");
    // Leaving hides the old page once, and the nav items must swap their active state, not just
    // add one.
    EXPECT_EQ(fakes.overview->hides, 1);
    EXPECT_EQ(fakes.modes->shows, 1);
    EXPECT_TRUE(window.NavItems["modes"]->Active());
    EXPECT_FALSE(window.NavItems["overview"]->Active());
    window.Navigate("overview");
    EXPECT_EQ(fakes.overview->builds, 1);  // the view is kept
}

TEST_F(MainWindowTest, AFailingBuildShowsTheErrorAndIsRetried) {
    Fakes fakes;
    // Set before the window exists, although this page is not built until it is first opened.
    fakes.tweaks->throwOnBuild = true;
    MainWindow window(fakes.Options());
    window.Navigate("tweaks");
    EXPECT_EQ(window.Current, fakes.tweaks.get());
    EXPECT_EQ(window.Crumb()->text(), "Optimización");
    // The cast relies on the host using a stacked layout, whose current widget is the view or,
    // after a failure, the error label.
    auto* stack = static_cast<QStackedLayout*>(window.Host()->layout());
    auto* error = qobject_cast<QLabel*>(stack->currentWidget());
    ASSERT_NE(error, nullptr);
    // The fixed beginning is followed by the exception's own text, "sin datos", thrown in
    // CountingPage::Build.
    EXPECT_EQ(error->text().toStdString(), "No se pudo abrir esta sección: sin datos");
    EXPECT_EQ(fakes.tweaks->shows, 1);  // navigation goes on

    fakes.tweaks->throwOnBuild = false;
    // The page is already the current one, so opening it once more has to try the build again
    // rather than treat it as done.
    window.Navigate("tweaks");
    EXPECT_EQ(fakes.tweaks->builds, 2);
    EXPECT_EQ(stack->currentWidget(), fakes.tweaks->View());
    // indexOf gives -1 for a widget that is not in the stack. The error label must be taken out,
    // or each failed attempt would leave one behind.
    EXPECT_EQ(stack->indexOf(error), -1);
}

TEST_F(MainWindowTest, AThrowingOnShowDoesNotStopNavigation) {
    Fakes fakes;
    fakes.modes->throwOnShow = true;
    MainWindow window(fakes.Options());
    // The exception from OnShow has to be caught inside Navigate; the page stays current and its
    // title is set as usual.
    window.Navigate("modes");
    EXPECT_EQ(window.Current, fakes.modes.get());
    EXPECT_EQ(window.Crumb()->text(), "Modos");
    // Leaving the page that failed must work as well, so the failure does not trap the user there.
    window.Navigate("overview");
    EXPECT_EQ(window.Current, fakes.overview.get());
}

TEST_F(MainWindowTest, KeysThroughTheWindow) {
    Fakes fakes;
    MainWindow window(fakes.Options());
    window.show();
    QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(window.Current, fakes.tweaks.get());
    // Ctrl+6 maps to nothing, so the page reached with Ctrl+3 stays.
    QTest::keyClick(&window, Qt::Key_6, Qt::ControlModifier);
    EXPECT_EQ(window.Current, fakes.tweaks.get());
    QTest::keyClick(&window, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(window.Current, fakes.overview.get());

    // Compared with whatever state the window started in, so the test does not depend on how that
    // was decided.
    const bool open = window.InspectorOpen;
    QTest::keyClick(&window, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(window.InspectorOpen, open);
    QTest::keyClick(&window, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(window.InspectorOpen, !open);

    // Ctrl+Shift+K opens nothing; Ctrl+K and Ctrl+P open the palette, and
    // Escape (reaching the window from the palette's text box) closes it.
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(window.Layer()->isHidden());
    EXPECT_EQ(window.ShownPalette(), nullptr);
    // The second round opens the palette after the first one closed it, which also checks that
    // closing leaves the window ready for the next shortcut.
    for (const Qt::Key key : {Qt::Key_K, Qt::Key_P}) {
        QTest::keyClick(&window, key, Qt::ControlModifier);
        CommandPalette* palette = window.ShownPalette();
        ASSERT_NE(palette, nullptr) << key;
        ASSERT_TRUE(WaitUntil([&] { return palette->TextBox()->hasFocus(); }));
        // The key goes to the widget that has the focus, as a real key press would. Sending it
        // straight to the window would skip the way up from the text box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(window.Layer()->isHidden());
        EXPECT_EQ(window.ShownPalette(), nullptr);
    }
    EXPECT_EQ(window.Toasts()->Count(), 0);
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(window.Overlay);
    EXPECT_TRUE(window.Overlay->isVisible());
    // The second press hides the overlay but keeps the object, so it can still be asked whether it
    // is visible.
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(window.Overlay->isVisible());

    // Escape closes an open confirmation, and is left alone otherwise.
    auto answer = window.Layer()->Confirm("T", "B", "OK", false, "Cancelar");
    ASSERT_FALSE(window.Layer()->isHidden());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.Layer()->isHidden());
    // Waits until the answer has arrived, because asking an unfinished future for its result would
    // block the thread that has to deliver it.
    ASSERT_TRUE(WaitUntil([&] { return answer.isFinished(); }));
    // Closing with Escape counts as a refusal, so whatever was to be confirmed does not run.
    EXPECT_FALSE(answer.result());

    // A sidebar item navigates with Enter.
    QTest::keyClick(window.NavItems["modes"], Qt::Key_Return);
    EXPECT_EQ(window.Current, fakes.modes.get());
}

TEST_F(MainWindowTest, TheSearchBoxOpensThePaletteAndTheOverlayButtonTogglesTheOverlay) {
    Fakes fakes;
    MainWindow window(fakes.Options());
    window.show();
    QTest::mouseClick(window.SearchBox(), Qt::LeftButton);
    ASSERT_NE(window.ShownPalette(), nullptr);
    EXPECT_EQ(window.Layer()->Card()->width(), kPaletteWidth);
    // Opening the palette raises no toast, so the single toast counted further down belongs to the
    // overlay.
    EXPECT_EQ(window.Toasts()->Count(), 0);
    window.CloseLayer();
    EXPECT_FALSE(window.Overlay) << "none before the first show";
    // Not elevated: the overlay shows with the warning and its restart.
    QTest::mouseClick(window.OverlayButton(), Qt::LeftButton);
    ASSERT_TRUE(window.Overlay);
    // The plain pointer is kept to prove below that hiding and showing reuse one window instead of
    // making another.
    OverlayWindow* overlay = window.Overlay.get();
    EXPECT_TRUE(overlay->isVisible());
    // The button's kind tells the overlay's state: Primary while it is shown, Ghost while it is
    // hidden.
    EXPECT_EQ(window.OverlayButton()->Kind(), BtnKind::Primary);
    ASSERT_EQ(window.Toasts()->Count(), 1);
    EXPECT_EQ(window.Toasts()->Toasts().back()->Message(), OverlayNotElevatedText());
    EXPECT_EQ(window.Toasts()->Toasts().back()->Kind(), "warn");
    ASSERT_NE(window.Toasts()->Toasts().back()->ActionButton(), nullptr);
    EXPECT_EQ(window.Toasts()->Toasts().back()->ActionButton()->LabelText(), "Reiniciar como administrador");
    QTest::mouseClick(window.OverlayButton(), Qt::LeftButton);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(window.OverlayButton()->Kind(), BtnKind::Ghost);
    // Shown again, it is the same window.
    QTest::mouseClick(window.OverlayButton(), Qt::LeftButton);
    EXPECT_EQ(window.Overlay.get(), overlay);
    EXPECT_TRUE(overlay->isVisible());
}

TEST_F(MainWindowTest, OpeningThePaletteAgainWhileOpenBuildsItsListAnew) {
    Fakes fakes;
    MainWindow window(fakes.Options());
    window.show();
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    CommandPalette* first = window.ShownPalette();
    ASSERT_NE(first, nullptr);
    // Typed text and a result list are put in place first, so that something is there for the
    // second opening to discard.
    QTest::keyClicks(first->TextBox(), "mo");
    ASSERT_FALSE(first->Results().empty());
    // Results holds positions in Entries, not entries, so each lookup takes two steps.
    EXPECT_EQ(first->Entries()[first->Results().front()].title, "Modos");

    // The rename happens while the first palette is open, whose entries were made with the old
    // title.
    fakes.modes->SetTitle("Modos de uso");
    QTest::keyClick(first->TextBox(), Qt::Key_P, Qt::ControlModifier);
    CommandPalette* second = window.ShownPalette();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // A fresh start: no text, the first row selected, the new title listed.
    EXPECT_TRUE(second->TextBox()->text().isEmpty());
    EXPECT_EQ(second->Selected(), 0);
    // An empty query lists pages and actions, and the three fake pages come first, so position 1
    // is "modes".
    ASSERT_EQ(second->Results().size(), 7u);  // the three pages, the four actions
    EXPECT_EQ(second->Entries()[second->Results()[1]].title, "Modos de uso");
}

TEST_F(MainWindowTest, WidthRuleOnResize) {
    Fakes fakes;
    MainWindow window(fakes.Options());
    window.show();
    // Repeats the two sides of the 1320 limit on a real window, to show that a resize applies the
    // rule to both buttons.
    window.resize(1319, 800);
    EXPECT_EQ(window.TurboButton()->LabelText(), "");
    EXPECT_EQ(window.OverlayButton()->LabelText(), "");
    window.resize(1320, 800);
    EXPECT_EQ(window.TurboButton()->LabelText(), "Turbo");
    EXPECT_EQ(window.OverlayButton()->LabelText(), "Overlay");
    { std::ofstream(Turbo::StatePath()) << "{}"; }
    // The braces above close the stream, so the file is complete by now. The resize makes the
    // window work out its labels again and find turbo active.
    window.resize(1400, 800);
    EXPECT_EQ(window.TurboButton()->LabelText(), "Turbo activo");
}

TEST_F(MainWindowTest, InspectorFollowsThePreferenceAndRewritesIt) {
    for (const bool remembered : {true, false}) {
        JsonValue prefs = Preferences::Defaults();
        // The preference is saved, the cache dropped and filled from the file, and the file then
        // deleted. The window therefore still knows the value, while a file found afterwards can
        // only have been written by the window.
        prefs["inspector_open"] = remembered;
        Preferences::Save(prefs);
        ::kz::App::ResetPrefsForTests();
        (void)::kz::App::Prefs();  // read from the file, which then goes
        std::filesystem::remove(Preferences::Path());
        Fakes fakes;
        MainWindow window(fakes.Options());
        EXPECT_EQ(window.InspectorOpen, remembered);
        EXPECT_EQ(window.Inspector()->isHidden(), !remembered);
        // Written at start-up in both cases.
        ASSERT_TRUE(std::filesystem::exists(Preferences::Path()));
        // The fallback is the opposite of the expected value, so a key missing from the file fails
        // the check instead of passing by chance. The check after the toggle does the same.
        EXPECT_EQ(Json::Bool(JsonFile::LoadObject(Preferences::Path()), "inspector_open", !remembered), remembered);
        window.ToggleInspector();
        EXPECT_EQ(Json::Bool(JsonFile::LoadObject(Preferences::Path()), "inspector_open", remembered), !remembered);
    }
}

TEST_F(MainWindowTest, FadeInReachesFullOpacityAndReducedMotionDoesItAtOnce) {
    Fakes fakes;
    MainWindow window(fakes.Options());
    // FadeIn raises the opacity step by step, so the test begins from 0 to have something to
    // watch.
    window.setWindowOpacity(0);
    window.show();
    window.FadeIn();
    ASSERT_TRUE(WaitUntil([&] { return window.windowOpacity() >= 1.0; }));

    // Set before the second window is built, because its constructor already shows a page and
    // would start that page's fade.
    Th::ReduceMotion = true;
    MainWindow still(fakes.Options());
    still.setWindowOpacity(0);
    still.show();
    still.FadeIn();
    // The first tick reaches 1.
    ASSERT_TRUE(WaitUntil([&] { return still.windowOpacity() > 0; }));
    EXPECT_DOUBLE_EQ(still.windowOpacity(), 1.0);
    EXPECT_EQ(still.Host()->graphicsEffect(), nullptr);  // pages appear without a fade
}

// Counts the paint events of the widget it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Only counts; the false below hands the event on, so the watched widget still paints.
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(MainWindowTest, AHiddenWindowPreparedForItsFirstFrameDrawsAheadOnceThePageFadeIsOver) {
    Fakes fakes;
    MainWindow window(fakes.Options());
    // While a page fades in, the host carries a graphics effect, and it is null again when the
    // fade is over. Other tests here use the same sign to wait.
    ASSERT_NE(window.Host()->graphicsEffect(), nullptr) << "the first page fades in";
    PaintCounter counter;
    // The counter is declared after the window and so goes first; Qt drops an event filter when
    // the filter object is destroyed.
    window.Host()->installEventFilter(&counter);
    window.PrepareFirstFrame();
    // Paints on the host of a window that is not visible can come only from the drawing ahead,
    // since the screen asks for none.
    ASSERT_TRUE(WaitUntil([&] { return counter.paints > 0; }));
    EXPECT_EQ(window.Host()->graphicsEffect(), nullptr) << "not drawn through the fade";
    EXPECT_FALSE(window.isVisible());

    // Shown, the window draws only for the screen: nothing is drawn ahead
    // (the first strip would be drawn at once, the fade being over).
    MainWindow shown(fakes.Options());
    shown.show();
    // The fade has to be over first, otherwise it could be the fade and not the visible window
    // that holds the drawing back.
    ASSERT_TRUE(WaitUntil([&] { return shown.Host()->graphicsEffect() == nullptr; }));
    PaintCounter ahead;
    shown.Host()->installEventFilter(&ahead);
    shown.PrepareFirstFrame();
    // No events run between the call and this check, so the count holds just what was drawn inside
    // PrepareFirstFrame itself.
    EXPECT_EQ(ahead.paints, 0);
}

TEST_F(MainWindowTest, EventsSubscribeAndUnsubscribe) {
    Fakes fakes;
    MainWindow window(fakes.Options());
    int seen = 0;
    // Adds up the cores instead of setting them: a second delivery after Unsubscribe would make 12
    // rather than 6.
    const int id = window.SnapshotReady.Subscribe([&](const kz::Snapshot& s) { seen += s.Cores; });
    kz::Snapshot snapshot;
    snapshot.Cores = 6;
    window.SnapshotReady.Raise(snapshot);
    window.SnapshotReady.Unsubscribe(id);
    window.SnapshotReady.Raise(snapshot);
    EXPECT_EQ(seen, 6);
}

TEST_F(MainWindowTest, ElevationBadgeOfAStandardUserAsksToRestart) {
    Fakes fakes;
    MainWindow window(fakes.Options());
    window.show();
    // Fakes reports a user without elevation, so the click has to ask for confirmation and must
    // not restart at once.
    QTest::mouseClick(window.ElevationBadge(), Qt::LeftButton);
    EXPECT_FALSE(window.Layer()->isHidden());
    EXPECT_TRUE(window.Layer()->HasPendingConfirm());
}

// The look review: the window at its start size, for a person to view.
// "netreset" passes the administrator gate, runs the network repair on the
// pool and shows its message as a toast of its outcome's kind.
TEST_F(MainWindowTest, NetResetRunsTheNetworkRepairBehindTheAdminGate) {
    struct Case {
        bool admin;
        ToolResult result;
        const char* kind;  // nullptr: nothing runs, the gate asks
    };
    // The first two rows pair each outcome with its toast kind. The third carries a success that
    // must not appear, because without elevation the job is not started.
    const Case cases[] = {
        {true, {true, "Red restablecida. Reinicia el equipo para terminar."}, "ok"},
        {true, {false, "Algún paso falló. ¿Abriste KORVANE como administrador?"}, "bad"},
        {false, {true, "no debe verse"}, nullptr},
    };
    for (const Case& c : cases) {
        Fakes fakes;
        MainWindow::Options options = fakes.Options();
        options.elevation = FakeElevation(c.admin);
        // The job writes the ids on a pool thread while the test reads them here, so both sides
        // take the lock. Lock and list are declared before the window and therefore outlive it.
        std::mutex lock;
        std::vector<std::string> ids;
        options.services->runFix = [&](const std::string& id) {
            std::lock_guard hold(lock);
            ids.push_back(id);
            return c.result;
        };
        MainWindow window(options);
        window.RunAction(QStringLiteral("netreset"));
        if (!c.kind) {
            // The pending question is left unanswered, and the list of ids has to stay empty as
            // long as nobody agrees.
            EXPECT_TRUE(window.Layer()->HasPendingConfirm());
            QApplication::processEvents();
            std::lock_guard hold(lock);
            EXPECT_TRUE(ids.empty());
            continue;
        }
        // The lock is not held during the wait, since the job needs it to finish and the toast
        // would not come.
        ASSERT_TRUE(WaitUntil([&] { return window.Toasts()->Count() == 1; })) << c.result.Message;
        ToastCard* toast = window.Toasts()->Toasts().front();
        EXPECT_EQ(toast->Message().toStdString(), c.result.Message);
        EXPECT_EQ(toast->Kind(), QString::fromLatin1(c.kind));
        std::lock_guard hold(lock);
        // The word "netreset" reaches the service as the id "network_reset", and exactly once.
        EXPECT_EQ(ids, std::vector<std::string>{"network_reset"});
    }
}

// "dns:<provider>" passes the administrator gate, switches the resolvers on
// the pool and shows the outcome's message as a toast of its kind.
TEST_F(MainWindowTest, DnsWordSwitchesTheResolversBehindTheAdminGate) {
    struct Case {
        bool admin;
        std::pair<bool, std::string> result;
        const char* kind;  // nullptr: nothing runs, the gate asks
    };
    // The same three situations as for the network repair, with the outcome as a pair of success
    // flag and message.
    const Case cases[] = {
        {true, {true, "DNS cambiado a Cloudflare 1.1.1.1."}, "ok"},
        {true, {false, "Windows no permitió cambiar el DNS (¿administrador?)."}, "bad"},
        {false, {true, "no debe verse"}, nullptr},
    };
    for (const Case& c : cases) {
        Fakes fakes;
        MainWindow::Options options = fakes.Options();
        options.elevation = FakeElevation(c.admin);
        std::mutex lock;
        std::vector<std::string> providers;
        // Runs away from the window's thread like the repair above, so the list of providers is
        // guarded in the same way.
        options.services->setDns = [&](const std::string& id) {
            std::lock_guard hold(lock);
            providers.push_back(id);
            return c.result;
        };
        MainWindow window(options);
        // Remembered to show that the word is treated as an action: an unknown word would be taken
        // as a page key instead.
        const QString before = window.Current ? window.Current->Key() : QString();
        window.RunAction(QStringLiteral("dns:cloudflare"));
        if (!c.kind) {
            EXPECT_TRUE(window.Layer()->HasPendingConfirm());
            QApplication::processEvents();
            std::lock_guard hold(lock);
            EXPECT_TRUE(providers.empty());
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return window.Toasts()->Count() == 1; })) << c.result.second;
        ToastCard* toast = window.Toasts()->Toasts().front();
        EXPECT_EQ(toast->Message().toStdString(), c.result.second);
        EXPECT_EQ(toast->Kind(), QString::fromLatin1(c.kind));
        EXPECT_EQ(window.Current ? window.Current->Key() : QString(), before) << "the word navigates nowhere";
        std::lock_guard hold(lock);
        // The service receives just the part after "dns:", once.
        EXPECT_EQ(providers, std::vector<std::string>{"cloudflare"});
    }
}

TEST_F(MainWindowTest, PictureForTheLookReview) {
    // The pictures are worth looking at only with the program's own font, so a failure to load it
    // ends the test here.
    ASSERT_EQ(LoadEmbeddedFonts(), QStringLiteral("Inter"));
    Th::ApplyResources(testing::App());
    MainWindow window(MainWindow::Options{{}, FakeElevation(), BackgroundServices{}, {}});
    window.show();
    // Without this wait the page would be caught half transparent in the middle of its fade.
    ASSERT_TRUE(WaitUntil([&] { return window.Host()->graphicsEffect() == nullptr; }));
    QDir().mkpath(QStringLiteral(KZ_UI_GALLERY_DIR));
    ASSERT_TRUE(window.grab().save(QStringLiteral(KZ_UI_GALLERY_DIR "/main_window.png")));
    // Below 1320 the top bar drops its labels, so this picture shows the narrow look.
    window.resize(1100, 720);
    window.Navigate("tweaks");
    ASSERT_TRUE(WaitUntil([&] { return window.Host()->graphicsEffect() == nullptr; }));
    ASSERT_TRUE(window.grab().save(QStringLiteral(KZ_UI_GALLERY_DIR "/main_window_narrow.png")));
    // The style sheet belongs to the application and not to this window, so it is emptied for the
    // tests that follow.
    testing::App().setStyleSheet({});
}

// The look review of the palette over the window: just opened, with a query
// and a moved selection, and with the catalog's long titles.
TEST_F(MainWindowTest, PalettePicturesForTheLookReview) {
    ASSERT_EQ(LoadEmbeddedFonts(), QStringLiteral("Inter"));
    Th::ApplyResources(testing::App());
    MainWindow window(MainWindow::Options{{}, FakeElevation(), BackgroundServices{}, {}});
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return window.Host()->graphicsEffect() == nullptr; }));
    QDir().mkpath(QStringLiteral(KZ_UI_GALLERY_DIR));
    QTest::mouseClick(window.SearchBox(), Qt::LeftButton);
    CommandPalette* palette = window.ShownPalette();
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return palette->TextBox()->hasFocus(); }));
    // The list as tall as its rows, up to its maximum, once laid out.
    auto settled = [&] {
        // The target is the content's height at the list's current width, limited to the maximum.
        // It is worked out once per call, so settled has to be called again after each change of
        // query or window size.
        BoundedScroll* list = palette->List();
        const int wanted = std::min(list->ContentHeight(list->width()), kPaletteListMaxHeight);
        return WaitUntil([&] { return list->height() == wanted; });
    };
    ASSERT_TRUE(settled());
    ASSERT_TRUE(window.grab().save(QStringLiteral(KZ_UI_GALLERY_DIR "/palette_open.png")));

    // Set in one go, so the list is filtered once for the whole word and not letter by letter.
    palette->TextBox()->setText(QStringLiteral("análisis"));
    QTest::keyClick(palette->TextBox(), Qt::Key_Down);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(window.grab().save(QStringLiteral(KZ_UI_GALLERY_DIR "/palette_query.png")));

    palette->TextBox()->setText(QStringLiteral("servicio"));
    // Twelve steps take the selection well down the list, or to its last row if there are fewer
    // results.
    for (int i = 0; i < 12; ++i) QTest::keyClick(palette->TextBox(), Qt::Key_Down);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(window.grab().save(QStringLiteral(KZ_UI_GALLERY_DIR "/palette_long_titles.png")));
    window.resize(1100, 720);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(window.grab().save(QStringLiteral(KZ_UI_GALLERY_DIR "/palette_narrow.png")));

    // The longest title the palette can show, and a longer one: cut with an
    // ellipsis, the kind whole beside it.
    QString longest;
    // Measured in UTF-16 units, not in pixels, and the first of several equally long titles is
    // kept.
    for (const PaletteEntry& e : palette->Entries())
        if (e.title.size() > longest.size()) longest = e.title;
    for (const QString& title : {longest, longest + longest}) {
        // The query is the beginning of the title, which makes the entry a prefix match and brings
        // it near the top.
        palette->TextBox()->setText(title.left(40));
        ASSERT_TRUE(settled());
        ASSERT_FALSE(palette->Rows().empty());
        Border* row = palette->Rows().front();
        // The doubled title belongs to no entry, so it is written straight into the row's label to
        // see how the row copes.
        if (title != longest) row->findChild<TextBlock*>("paletteTitle")->setText(title);
        ASSERT_TRUE(WaitUntil([&] { return row->findChild<TextBlock*>("paletteTitle")->text() == title; }));
        auto* kind = row->findChild<TextBlock*>("paletteKind");
        const QRect kindBox(kind->mapTo(row, QPoint(0, 0)), kind->size());
        EXPECT_TRUE(row->rect().contains(kindBox)) << title.toStdString();
        // At least its preferred width: a long title may shrink itself but must not squeeze the
        // kind beside it.
        EXPECT_GE(kind->width(), kind->sizeHint().width()) << title.toStdString();
        // The title's length is part of the file name, so the second picture does not overwrite
        // the first.
        ASSERT_TRUE(
            window.grab().save(QStringLiteral(KZ_UI_GALLERY_DIR "/palette_long_title_%1.png").arg(title.size())));
    }
    testing::App().setStyleSheet({});
}

}  // namespace
}  // namespace kz::ui
