// The command palette in the program's own window on a fresh simulated
// machine, opened and driven from the keyboard and the pointer as a user
// does: what an empty and a typed query list, the selection's bounds, and
// what running a page, a mode, a window action and a tweak does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/catalog.h"
#include "core/engine/modes.h"
#include "tests/ui/real_window_sim.h"
#include "ui/admin_gate.h"
#include "ui/border.h"
#include "ui/bounded_scroll.h"
#include "ui/command_palette.h"
#include "ui/main_window_rules.h"
#include "ui/modal_layer.h"
#include "ui/overlay_window.h"
#include "ui/pages/optimization/modes_page.h"
#include "ui/pages/optimization/tweaks_page.h"
#include "ui/text_block.h"
#include "ui/theme.h"

namespace kz::ui {
namespace {

using testing::WaitUntil;

// Drives the command palette inside the real window and checks what it lists and what running an
// entry changes. The usual path through a test is Open, OpenPalette, Type to filter, then Press or
// a click to run, with results read from the labels on the rows and from the window's state.
// OpenPalette has to follow Open and return before Type is called, because keys go to whichever
// control of the window holds the focus at that moment. Rows, titles and kinds share one index,
// which the click test relies on.
class PaletteSim : public testing::RealWindow {
protected:
    // Where a user's key goes: the focused control, else the window.
    QWidget* KeyTarget() const {
        // Focus held by another top-level window, such as the overlay, is passed over. With
        // nothing focused the window itself gets the key, which is how Ctrl+K works before any
        // control has been clicked.
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->window() == window_.get() ? focus : window_.get();
    }
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(KeyTarget(), key, modifiers);
    }
    // The target is looked up once for the whole text, so a focus change halfway through would not
    // redirect the remaining characters.
    void Type(const QString& text) { QTest::keyClicks(KeyTarget(), text); }

    // Ctrl+K, and the palette once its text box has the focus.
    CommandPalette* OpenPalette() {
        Press(Qt::Key_K, Qt::ControlModifier);
        CommandPalette* palette = window_->ShownPalette();
        // An ASSERT cannot be used in a function that returns a value, so a missing palette is
        // recorded here and returned as null; callers assert on the result before using it.
        EXPECT_NE(palette, nullptr);
        if (!palette) return nullptr;
        // Without this wait the first typed characters could go to the control that had the focus
        // before. A timeout records a failure but still returns the palette.
        EXPECT_TRUE(WaitUntil([&] { return palette->TextBox()->hasFocus(); })) << "the text box gets the focus";
        return palette;
    }

    // What the rows show, in order: the titles and the kinds.
    static QStringList Titles(const CommandPalette* palette) {
        QStringList out;
        for (Border* row : palette->Rows()) out << row->findChild<TextBlock*>("paletteTitle")->text();
        return out;
    }
    static QStringList Kinds(const CommandPalette* palette) {
        QStringList out;
        for (Border* row : palette->Rows()) out << row->findChild<TextBlock*>("paletteKind")->text();
        return out;
    }
    static QString PlainTitle(const Tweak& tweak) { return QString::fromStdString(Catalog::DisplayTitle(tweak)); }
    static QString ModeName(const UsageMode& mode) {
        // The length is passed with the pointer, so the conversion does not depend on a
        // terminating zero.
        return QString::fromUtf8(mode.Name.data(), static_cast<qsizetype>(mode.Name.size()));
    }
};

// The rows and the entries behind them differ from index 29 on: the 30th row is the first action,
// while entry 29 is the first mode. An empty query therefore leaves the modes out instead of
// showing the first 30 entries.
TEST_F(PaletteSim, AnEmptyQueryListsThePagesInTheirOrderThenTheFirstAction) {
    Open();
    CommandPalette* palette = OpenPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->TextBox()->placeholderText(), "Busca una sección, un ajuste o una acción…");
    EXPECT_EQ(palette->TextBox()->height(), 40);
    EXPECT_DOUBLE_EQ(palette->TextBox()->font().pointSizeF(), Th::Font(Th::Sans, 14).pointSizeF());
    EXPECT_EQ(window_->Layer()->Card()->width(), 620);
    EXPECT_EQ(palette->List()->maximumHeight(), 380);
    QStringList hints;
    for (TextBlock* t : palette->findChild<QWidget*>("paletteHints")->findChildren<TextBlock*>()) hints << t->text();
    EXPECT_EQ(hints, (QStringList{"↑↓ elegir", "Enter ejecutar", "Esc cerrar"}));

    QStringList expected;
    for (const auto& page : MainWindowRules::PageTable()) expected << page.title;
    // The offsets below are built on this count, so a page added to the table also moves the 29s
    // and 33s in this test.
    ASSERT_EQ(expected.size(), 29);
    expected << "Overlay en juego";
    EXPECT_EQ(Titles(palette), expected);
    QStringList kinds(29, "Ir a");
    kinds << "Acción";
    EXPECT_EQ(Kinds(palette), kinds);
    EXPECT_EQ(palette->Selected(), 0);

    // Behind them, in order: every mode, the four actions, every tweak.
    const std::vector<PaletteEntry>& entries = palette->Entries();
    const std::size_t modes = Modes::All().size();
    // Stops the test before the indexing below could run past the end. Pages fill 0 to 28, modes
    // start at 29, actions at 29 + modes and tweaks at 33 + modes: with 5 modes, for example, the
    // actions would be 34 to 37 and the first tweak 38.
    ASSERT_EQ(entries.size(), 29 + modes + 4 + Catalog::All().size());
    EXPECT_EQ(entries[29].title, "Modo " + ModeName(Modes::All().front()));
    EXPECT_EQ(entries[29].kind, "Modo");
    QStringList actions;
    for (std::size_t i = 29 + modes; i < 33 + modes; ++i) actions << entries[i].title;
    EXPECT_EQ(actions, (QStringList{"Overlay en juego", "Turbo", "Mostrar u ocultar el inspector",
                                    "Reiniciar como administrador"}));
    EXPECT_EQ(entries[33 + modes].title, PlainTitle(Catalog::All().front()));
    EXPECT_EQ(entries.back().title, PlainTitle(Catalog::All().back()));
    EXPECT_EQ(entries.back().kind, "Ajuste");

    // Escape, pressed in the text box, reaches the window and closes it.
    Press(Qt::Key_Escape);
    EXPECT_TRUE(window_->Layer()->isHidden());
    EXPECT_EQ(window_->ShownPalette(), nullptr);
}

TEST_F(PaletteSim, AccentsAndCaseAreIgnoredAndPrefixMatchesComeFirst) {
    Open();
    CommandPalette* palette = OpenPalette();
    ASSERT_NE(palette, nullptr);
    Type("analisis");
    const QStringList plain = Titles(palette);
    ASSERT_GE(plain.size(), 2);
    // Both titles start with the query, so length decides between them: 15 characters against 17.
    EXPECT_EQ(plain.mid(0, 2), (QStringList{"Análisis del PC", "Análisis de juego"}));  // shorter first
    // Then titles holding it only as a later word or inside.
    for (const QString& title : plain.mid(2)) EXPECT_FALSE(title.startsWith("Análisis")) << title.toStdString();

    palette->TextBox()->clear();
    Type("ANÁLISIS");
    // Confirms that the accented capitals arrived as typed; otherwise the comparison below would
    // be testing some other query.
    ASSERT_EQ(palette->TextBox()->text(), "ANÁLISIS");
    EXPECT_EQ(Titles(palette), plain);
}

// A lone space counts as a query and is not trimmed to an empty one, which would list the pages in
// table order instead.
TEST_F(PaletteSim, OneSpaceListsTheTitlesHoldingASpaceShortestFirst) {
    Open();
    CommandPalette* palette = OpenPalette();
    ASSERT_NE(palette, nullptr);
    Type(" ");
    const QStringList titles = Titles(palette);
    ASSERT_EQ(titles.size(), 30);
    int longest = 0;
    for (const QString& title : titles) {
        EXPECT_TRUE(title.contains(' ')) << title.toStdString();
        // Length is measured on the normalized title, not on the text shown.
        const int length = static_cast<int>(MainWindowRules::Normalize(title).size());
        // Equal lengths may follow each other; only a shorter title after a longer one fails.
        EXPECT_GE(length, longest) << title.toStdString();
        longest = length;
    }
    // None with a space left out is shorter than the longest listed.
    for (const PaletteEntry& e : palette->Entries()) {
        if (e.title.contains(' ') && !titles.contains(e.title)) {
            EXPECT_GE(MainWindowRules::Normalize(e.title).size(), longest) << e.title.toStdString();
        }
    }
}

TEST_F(PaletteSim, TheSelectionStaysWithinTheRowsAndInView) {
    Open();
    CommandPalette* palette = OpenPalette();
    ASSERT_NE(palette, nullptr);
    Press(Qt::Key_Up);
    EXPECT_EQ(palette->Selected(), 0);
    // From row 0, 29 presses reach the last of the 30 rows; the other 4 must leave the selection
    // there rather than wrap round or run past the end.
    for (int i = 0; i < 33; ++i) Press(Qt::Key_Down);
    EXPECT_EQ(palette->Selected(), 29);
    Border* last = palette->Rows().back();
    EXPECT_EQ(last->Fill(), Th::WithAlpha(Th::Accent, .12));
    // The list scrolled to it.
    ASSERT_TRUE(WaitUntil([&] {
        const QRect shown = palette->List()->rect();
        // The row's corner is mapped into the list's coordinates so that both rectangles can be
        // compared; a row cut off at an edge does not count as in view.
        const QRect row(last->mapTo(palette->List(), QPoint(0, 0)), last->size());
        return shown.contains(row);
    }));
    Press(Qt::Key_Up);
    // One step up from 29 gives 28, so the surplus presses were not stored up.
    EXPECT_EQ(palette->Selected(), 28);

    // Nothing found: Enter leaves the palette open.
    Type("zzqxw");
    EXPECT_TRUE(palette->Results().empty());
    // The index falls back to 0 even though no row exists, so 0 is a valid row only when the
    // results are not empty.
    EXPECT_EQ(palette->Selected(), 0);
    Press(Qt::Key_Return);
    EXPECT_EQ(window_->ShownPalette(), palette);
}

TEST_F(PaletteSim, EnterAndAClickRunAPageAfterTheLayerCloses) {
    Open();
    CommandPalette* palette = OpenPalette();
    ASSERT_NE(palette, nullptr);
    Type("red y");
    ASSERT_FALSE(Titles(palette).isEmpty());
    EXPECT_EQ(Titles(palette).front(), "Red y ping");
    Press(Qt::Key_Return);
    // Checked without waiting: the layer has closed and the page has changed by the time the key
    // press returns.
    EXPECT_TRUE(window_->Layer()->isHidden());
    EXPECT_EQ(window_->Current->Key(), "network");

    // A click on a row that is not the selected one runs that row.
    palette = OpenPalette();
    ASSERT_NE(palette, nullptr);
    Type("ajustes");
    const QStringList titles = Titles(palette);
    const auto at = titles.indexOf("Ajustes");
    // indexOf gives -1 for a missing title, which the cast below would turn into a huge index.
    ASSERT_GE(at, 0);
    testing::Click(palette->Rows()[static_cast<std::size_t>(at)]);
    EXPECT_TRUE(window_->Layer()->isHidden());
    EXPECT_EQ(window_->Current->Key(), "settings");
}

TEST_F(PaletteSim, ATweakOpensItsSectionWithTheRowHighlightedAlsoOnTheFirstVisit) {
    const Tweak* tweak = Catalog::ById("lat_nagle");
    ASSERT_NE(tweak, nullptr);
    // If the tweak lived in the section shown by default, the section checks below would pass even
    // if the palette had not moved the page.
    ASSERT_NE(tweak->Sec, "rendimiento") << "the tweaks page opens on another section";
    Open();
    CommandPalette* palette = OpenPalette();
    ASSERT_NE(palette, nullptr);
    Type(PlainTitle(*tweak));
    ASSERT_FALSE(Titles(palette).isEmpty());
    ASSERT_EQ(Titles(palette).front(), PlainTitle(*tweak));
    Press(Qt::Key_Return);

    auto* page = dynamic_cast<TweaksPage*>(window_->Current);
    ASSERT_NE(page, nullptr);
    // Section and focus are checked first while the check is running, then the section again once
    // it is done, so that finishing the check may not undo what the palette chose.
    EXPECT_FALSE(page->PreCheckDone()) << "the first visit's check is still running";
    EXPECT_EQ(page->CurrentSection(), tweak->Sec);
    EXPECT_EQ(page->FocusedId(), std::optional<std::string>(tweak->Id));
    ASSERT_TRUE(WaitUntil([&] { return page->PreCheckDone(); }));
    EXPECT_EQ(page->CurrentSection(), tweak->Sec);
    auto* row = qobject_cast<Border*>(page->RowOf(tweak->Id));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Stroke(), Th::Accent);
}

TEST_F(PaletteSim, AModeOpensTheModesPageAndItsActivationQuestion) {
    const QString name = ModeName(Modes::All().back());
    Open();
    CommandPalette* palette = OpenPalette();
    ASSERT_NE(palette, nullptr);
    Type("Modo " + name);
    ASSERT_FALSE(Titles(palette).isEmpty());
    ASSERT_EQ(Titles(palette).front(), "Modo " + name);
    EXPECT_EQ(Kinds(palette).front(), "Modo");
    Press(Qt::Key_Return);
    EXPECT_NE(dynamic_cast<ModesPage*>(window_->Current), nullptr);
    // The question found the layer free: the palette closed before it asked.
    ASSERT_NE(WaitForConfirmation(), nullptr);
    EXPECT_EQ(ShownConfirmation().title, "Activar el modo " + name);
    EXPECT_EQ(window_->ShownPalette(), nullptr);
    CancelWithClick();
}

TEST_F(PaletteSim, RestartingAsAdministratorAsksOnlyWhenNotElevated) {
    for (const bool admin : {true, false}) {
        // Set before Open, so the window opens in each pass with the elevation being tested.
        admin_ = admin;
        Open();
        CommandPalette* palette = OpenPalette();
        ASSERT_NE(palette, nullptr);
        Type("reiniciar como");
        ASSERT_FALSE(Titles(palette).isEmpty());
        ASSERT_EQ(Titles(palette).front(), "Reiniciar como administrador");
        Press(Qt::Key_Return);
        if (admin) {
            EXPECT_TRUE(window_->Layer()->isHidden()) << "nothing to do when elevated";
            continue;
        }
        ASSERT_NE(WaitForConfirmation(), nullptr);
        EXPECT_EQ(ShownConfirmation().title, "Se necesitan permisos de administrador");
        EXPECT_EQ(ShownConfirmation().body, AdminGate::QuestionBody("Reiniciar como administrador"));
        CancelWithClick();
        // Declining the question must not restart the program.
        EXPECT_EQ(relaunches_, 0);
    }
}

TEST_F(PaletteSim, TheOverlayTurboAndInspectorActionsRunFromThePalette) {
    Open();
    // An ASSERT inside this lambda leaves only the lambda; the test records the failure and
    // carries on with the line after the call.
    auto run = [&](const QString& typed, const QString& title) {
        CommandPalette* palette = OpenPalette();
        ASSERT_NE(palette, nullptr);
        Type(typed);
        ASSERT_FALSE(Titles(palette).isEmpty()) << typed.toStdString();
        ASSERT_EQ(Titles(palette).front(), title);
        Press(Qt::Key_Return);
        EXPECT_TRUE(window_->Layer()->isHidden()) << title.toStdString();
    };
    // The overlay shows, and hides again (elevated: no warning).
    run("overlay", "Overlay en juego");
    ASSERT_TRUE(window_->Overlay);
    EXPECT_TRUE(window_->Overlay->isVisible());
    // The offscreen platform activates every window it shows (Windows does
    // not activate the overlay): the main window takes the focus back.
    window_->activateWindow();
    run("overlay", "Overlay en juego");
    EXPECT_FALSE(window_->Overlay->isVisible());

    // The starting state is read rather than assumed, so the check holds whether the inspector
    // begins open or closed.
    const bool open = window_->InspectorOpen;
    run("inspector", "Mostrar u ocultar el inspector");
    EXPECT_EQ(window_->InspectorOpen, !open);

    // Elevated: the turbo starts on the machine at once.
    run("turbo", "Turbo");
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_TRUE(Seen().back().message.startsWith("Turbo activo.")) << Seen().back().message.toStdString();
    EXPECT_TRUE(NoFailureToast());
}

TEST_F(PaletteSim, OpeningOverAConfirmationReplacesItsCardAndClosingAnswersNo) {
    Open();
    QFuture<bool> answer = window_->Layer()->Confirm("¿Seguro?", "Una pregunta abierta.", "Sí", false, "No");
    // Kept only to compare with the card shown once the palette is open.
    QWidget* question = window_->Layer()->Card();
    ASSERT_NE(question, nullptr);
    CommandPalette* palette = OpenPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_NE(window_->Layer()->Card(), question);
    EXPECT_FALSE(answer.isFinished()) << "answered when the palette closes";
    // A single Escape both closes the palette and settles the question it had covered, with the
    // same result as pressing "No".
    Press(Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return answer.isFinished(); }));
    EXPECT_FALSE(answer.result());
}

}  // namespace
}  // namespace kz::ui
