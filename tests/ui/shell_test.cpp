/*
 * Drives the page frame, progress strip, toast stack, modal confirmations and administrator gate
 * as live widgets. Tests send input events straight to a widget, then read back public state,
 * children found by object name, or the future a question returned. Some effects must be visible
 * as soon as the call returns, while deletions, layout and continuations need the event loop, so
 * those are polled with WaitUntil. The layer and gate tests share one window and one modal layer
 * from a fixture, and the gate gets fakes that record restarts and toasts. Several tests also save
 * a picture to the gallery folder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include "tests/ui/qt_app.h"
#include "ui/admin_gate.h"
#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/modal_layer.h"
#include "ui/page.h"
#include "ui/progress.h"
#include "ui/shell_rules.h"
#include "ui/toasts.h"
#include "ui/u.h"

#ifndef KZ_UI_GALLERY_DIR
// Fallback for builds that don't define the folder. It must stay a string literal, because Save
// joins it to "/" at compile time inside QStringLiteral.
#define KZ_UI_GALLERY_DIR "ui-gallery"
#endif

namespace kz::ui {
namespace {

using testing::ThemeTest;

// Delivers a press and a release directly with sendEvent, so there is no hit testing and the
// widget's handlers have run when this returns. The assertion on null leaves this function and not
// the calling test, which carries on with the failure recorded.
void Click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    // Dividing by 2.0 keeps the half pixel: a width of 25 gives 12.5.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &press);
    // The changed button is still the left one, but the set of held buttons is empty, as Qt
    // reports a real release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, {}, {});
    QApplication::sendEvent(w, &release);
}

// Writes the widget's picture at ratio 1 over the theme background. mkpath also succeeds when the
// folder exists, and the result of save is dropped, so a picture never decides whether a test
// passes.
void Save(QWidget& w, const QString& name) {
    QDir().mkpath(QStringLiteral(KZ_UI_GALLERY_DIR));
    testing::Render(w, 1.0, Th::Bg).save(QStringLiteral(KZ_UI_GALLERY_DIR "/") + name + ".png");
}

// ---- Page ----

class SamplePage : public Page {
public:
    // Read through Subtitle() when the view is built, so a test sets it before calling View().
    QString subtitle;
    // Parentless widget that waits here for the heading to take it.
    QWidget* actions = nullptr;
    // Counts calls to Build(), which tells a kept view from a rebuilt one.
    int builds = 0;
    QString Key() const override { return "muestra"; }
    QString Title() const override { return "Muestra"; }
    QString Subtitle() const override { return subtitle; }
    QString IconName() const override { return "info"; }
    // Gives the widget away once and leaves null behind, so a second build cannot receive a
    // pointer to a widget that went away with the first view.
    QWidget* HeaderActions() override { return std::exchange(actions, nullptr); }

protected:
    QWidget* Build() override {
        ++builds;
        return U::P("Cuerpo de la página");
    }
};

// Asking twice must return the same pointer with one Build() call. The view itself is the scroll
// area, and the page margins sit on the layout of the widget inside it.
TEST_F(ThemeTest, PageViewIsBuiltOnceAndKept) {
    SamplePage page;
    EXPECT_FALSE(page.HasView());
    QWidget* first = page.View();
    EXPECT_EQ(page.View(), first);
    EXPECT_EQ(page.builds, 1);
    EXPECT_TRUE(first->findChild<QWidget*>("pageTitle"));
    EXPECT_FALSE(first->findChild<QWidget*>("pageSubtitle")) << "an empty subtitle shows none";
    auto* scroll = qobject_cast<QScrollArea*>(first);
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(scroll->widget()->layout()->contentsMargins(), QMargins(32, 26, 32, 40));
}

// DropView must forget the view at once, while the widget itself may be destroyed later from the
// event loop.
TEST_F(ThemeTest, ADroppedViewIsBuiltAgainOnTheNextVisit) {
    SamplePage page;
    // A QPointer turns null when its widget is destroyed, which is how the late deletion is seen.
    QPointer<QWidget> first = page.View();
    page.DropView();
    EXPECT_FALSE(page.HasView());
    QWidget* second = page.View();
    EXPECT_EQ(page.builds, 2);
    // Holds in both cases: the old view is either still alive at another address or already gone,
    // and then first is null.
    EXPECT_NE(second, first.data());
    ASSERT_TRUE(testing::WaitUntil([&] { return first.isNull(); }));
    page.DropView();
    page.DropView();  // nothing to drop: no harm
}

// The subtitle and the button are both set before View(), because the heading is put together
// during that call.
TEST_F(ThemeTest, PageHeadingShowsTheSubtitleAndHeaderActions) {
    SamplePage page;
    page.subtitle = "Una frase que explica la página con bastante detalle para que se vea cómo se ajusta.";
    page.actions = new Btn("Actualizar", {}, BtnKind::Secondary, "refresh-cw", "sm");
    QWidget* view = page.View();
    auto* sub = view->findChild<TextBlock*>("pageSubtitle");
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->wordWrap());
    EXPECT_EQ(sub->maximumWidth(), 860);
    EXPECT_EQ(sub->Color(), Th::Text2);
    EXPECT_TRUE(view->findChild<Btn*>());
    // At 900 wide, the side margins of 32 leave at most 836, less than the subtitle's 860 limit,
    // so here the page and not the limit decides where the text wraps.
    view->resize(900, 300);
    view->show();
    Save(*view, "page-heading");
    view->hide();
}

// ---- Progress ----

TEST_F(ThemeTest, ProgressClampsAndShowsItself) {
    // A new strip starts hidden and the first Set shows it. The cancel button stays out of sight
    // until Cancellable is called.
    Progress strip;
    EXPECT_TRUE(strip.isHidden());
    EXPECT_TRUE(strip.CancelButton->isHidden());
    strip.Set(-0.2, "Preparando");
    EXPECT_FALSE(strip.isHidden());
    EXPECT_EQ(strip.Bar->Value(), 0);
    EXPECT_EQ(strip.Label->text(), "Preparando");
    strip.Set(1.7, "Listo");
    EXPECT_EQ(strip.Bar->Value(), 1);
    // NaN compares false with everything, so a clamp made of plain comparisons could let it
    // through. It must count as 0.
    strip.Set(std::nan(""), "x");
    EXPECT_EQ(strip.Bar->Value(), 0);
    EXPECT_EQ(ShellRules::ClampFraction(0.25), 0.25);
}

// Once cancelling starts, later steps may move the bar but must not overwrite the cancelling text,
// or the user would think the click was lost.
TEST_F(ThemeTest, CancelKeepsItsTextWhileTheBarMoves) {
    Progress strip;
    std::stop_token first = strip.Cancellable();
    // The second call replaces the stop source behind the button. The first token stays valid but
    // is no longer connected to the click.
    std::stop_token second = strip.Cancellable();
    EXPECT_FALSE(strip.CancelButton->isHidden());
    EXPECT_TRUE(strip.CancelButton->isEnabled());
    strip.Set(0.1, "Paso 1");
    strip.resize(500, 60);
    strip.show();
    Click(strip.CancelButton);
    EXPECT_TRUE(second.stop_requested());
    EXPECT_FALSE(first.stop_requested()) << "only the newest source is cancelled";
    EXPECT_FALSE(strip.CancelButton->isEnabled());
    EXPECT_EQ(strip.Label->text(), Progress::kCancellingText);
    strip.Set(0.5, "Paso 2");
    EXPECT_EQ(strip.Bar->Value(), 0.5);
    // Spells the sentence out, so a change to kCancellingText itself also fails here.
    EXPECT_EQ(strip.Label->text(), "Cancelando… se termina el paso en curso y se para.");
    Save(strip, "progress-cancelling");
}

// ---- Toasts ----

TEST_F(ThemeTest, AFifthToastRemovesTheOldest) {
    // Five toasts go in and the limit is four, so "Aviso 1" is dropped and the rest stay in order
    // from oldest to newest.
    ToastStack stack;
    for (int i = 1; i <= 5; ++i) stack.Toast(QString("Aviso %1").arg(i), "info");
    ASSERT_EQ(stack.Count(), 4);
    std::vector<QString> texts;
    for (ToastCard* t : stack.Toasts()) texts.push_back(t->Message());
    EXPECT_EQ(texts, (std::vector<QString>{"Aviso 2", "Aviso 3", "Aviso 4", "Aviso 5"}));
}

// Checks the timers' intervals instead of waiting them out. An action button doubles the time from
// 6 to 12 seconds.
TEST_F(ThemeTest, ToastsLiveSixSecondsOrTwelveWithAButton) {
    ToastStack stack;
    int ran = 0;
    stack.Toast("Sin botón", "ok");
    stack.Toast("Con botón", "warn", ToastAction{"Deshacer", [&] { ++ran; }});
    // auto makes a copy of the list, so toasts[0] still names the first card after the second has
    // left the stack.
    auto toasts = stack.Toasts();
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0]->Lifetime()->interval(), 6000);
    EXPECT_EQ(toasts[1]->Lifetime()->interval(), 12000);
    EXPECT_TRUE(toasts[0]->Lifetime()->isActive());
    EXPECT_TRUE(toasts[0]->Lifetime()->isSingleShot());
    EXPECT_EQ(toasts[0]->ActionButton(), nullptr);
    // The action runs inside the click, so the counter and the stack can be checked straight away.
    Click(toasts[1]->ActionButton());
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(stack.Count(), 1) << "the action removes its toast";
    // Its timer firing removes the other one.
    toasts[0]->Lifetime()->start(1);
    ASSERT_TRUE(testing::WaitUntil([&] { return stack.Count() == 0; })) << stack.Count();
}

// Sets up a race between the close button and the card's own timer. The card must leave the stack
// once, without taking its neighbour along.
TEST_F(ThemeTest, AClosedToastsTimerDoesNotTouchTheStack) {
    ToastStack stack;
    stack.Toast("Primero", "bad");
    stack.Toast("Segundo", "mystery");
    QPointer<ToastCard> first = stack.Toasts()[0];
    // Shortened to 1 ms so that the timer can come due around the time the click closes the card.
    first->Lifetime()->start(1);
    Click(first->CloseButton());
    // The count drops at once, although the card object may live until the event loop deletes it.
    EXPECT_EQ(stack.Count(), 1);
    ASSERT_TRUE(testing::WaitUntil([&] { return first.isNull(); }));
    // Checked again after the card is destroyed: a late timer would have lowered the count to 0.
    EXPECT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.Toasts()[0]->Message(), "Segundo");
}

// Messages can hold text from elsewhere, so markup must appear literally: "<b>" is shown as typed.
// A kind the stack does not know takes the secondary text colour.
TEST_F(ThemeTest, ToastTextIsPlainAndUnknownKindsAreNeutral) {
    ToastStack stack;
    stack.resize(420, 300);
    stack.Toast("<b>negrita</b> & más", "mystery");
    stack.Toast("Se aplicaron 12 ajustes. Reinicia el equipo para que todos surtan efecto.", "ok",
                ToastAction{"Reiniciar", [] {}});
    stack.Toast("No se pudo completar: acceso denegado", "bad");
    auto* text = stack.Toasts()[0]->findChild<TextBlock*>("toastMessage");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    // rgb() leaves the alpha out, so a translucent stroke of the same colour still matches.
    EXPECT_EQ(stack.Toasts()[0]->Stroke().rgb(), Th::Text2.rgb());
    stack.show();
    Save(stack, "toasts");
}

// ---- The modal layer and confirmations ----

class LayerTest : public ThemeTest {
protected:
    // Builds a shown 1000 by 700 window with the layer on it. The base set-up runs first because
    // the resources applied next depend on the theme being ready.
    void SetUp() override {
        ThemeTest::SetUp();
        // As the program does before any window: its pictures show the styled controls.
        Th::ApplyResources(testing::App());
        window_ = std::make_unique<QWidget>();
        window_->resize(1000, 700);
        layer_ = new ModalLayer(window_.get());
        window_->show();
    }
    std::unique_ptr<QWidget> window_;
    // Made with window_ as its parent, so it goes away with the window and is not deleted here.
    ModalLayer* layer_ = nullptr;
};

// The future must be finished as soon as the click returns, and it must carry exactly one result
// even when the layer is closed again afterwards.
TEST_F(LayerTest, OkAnswersTrueOnceAndClosesTheLayer) {
    QFuture<bool> answer = layer_->Confirm("¿Aplicar?", "Se cambiarán 3 ajustes.", "Aplicar", false, "Cancelar");
    EXPECT_TRUE(layer_->isVisible());
    EXPECT_EQ(layer_->geometry(), window_->rect()) << "covers its window";
    EXPECT_TRUE(layer_->HasPendingConfirm());
    EXPECT_FALSE(answer.isFinished());
    Click(layer_->Card()->findChild<Btn*>("confirmOk"));
    ASSERT_TRUE(answer.isFinished());
    EXPECT_TRUE(answer.result());
    EXPECT_FALSE(layer_->isVisible());
    EXPECT_FALSE(layer_->HasPendingConfirm());
    layer_->CloseLayer();  // completing again has no effect
    EXPECT_EQ(answer.results(), QList<bool>{true});
}

// Four ways of not accepting, each ending in false: the cancel button, a click on the scrim,
// Escape, and a newer question taking the place of an open one.
TEST_F(LayerTest, CancelScrimEscapeAndANewConfirmationAnswerFalse) {
    QFuture<bool> byCancel = layer_->Confirm("T", "B", "Sí", true, "No");
    EXPECT_EQ(layer_->Card()->findChild<Btn*>("confirmOk")->Kind(), BtnKind::Danger);
    Click(layer_->Card()->findChild<Btn*>("confirmCancel"));
    // result() blocks until there is an answer, so a question left unanswered would hang here
    // instead of failing.
    EXPECT_FALSE(byCancel.result());

    QFuture<bool> byScrim = layer_->Confirm("T", "B", "Sí", false, "No");
    EXPECT_EQ(layer_->Card()->findChild<Btn*>("confirmOk")->Kind(), BtnKind::Primary);
    Click(layer_->Scrim());
    EXPECT_FALSE(byScrim.result());
    EXPECT_FALSE(layer_->isVisible());

    QFuture<bool> byEscape = layer_->Confirm("T", "B", "Sí", false, "No");
    // Sent to the layer itself, so the check does not depend on which widget has the focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, {});
    QApplication::sendEvent(layer_, &escape);
    EXPECT_FALSE(byEscape.result());

    QFuture<bool> first = layer_->Confirm("Primera", "B", "Sí", false, "No");
    // Opening the second question must settle the first, otherwise whoever waits for the first
    // would wait forever.
    QFuture<bool> second = layer_->Confirm("Segunda", "B", "Sí", false, "No");
    ASSERT_TRUE(first.isFinished()) << "answered at once";
    EXPECT_FALSE(first.result());
    EXPECT_FALSE(second.isFinished());
    EXPECT_TRUE(layer_->isVisible());
    Click(layer_->Card()->findChild<Btn*>("confirmOk"));
    ASSERT_TRUE(testing::WaitUntil([&] { return second.isFinished(); }));
    EXPECT_TRUE(second.result());
    // The second answer was true; the first future must still hold its single false.
    EXPECT_EQ(first.results(), QList<bool>{false});
}

// Replacing the card does not answer the question. It stays open behind the new card until the
// layer closes, and then counts as refused.
TEST_F(LayerTest, AnotherCardReplacesTheConfirmationWhichAnswersFalseWhenClosed) {
    QFuture<bool> answer = layer_->Confirm("T", "B", "Sí", false, "No");
    layer_->ShowLayer(U::P("Paleta de órdenes"), 600);
    EXPECT_FALSE(answer.isFinished());
    ASSERT_TRUE(testing::WaitUntil(
        [&] { return layer_->findChild<Btn*>("confirmOk") == nullptr; }));  // the old card is deleted
    layer_->CloseLayer();
    ASSERT_TRUE(answer.isFinished());
    EXPECT_FALSE(answer.result());
}

// Twenty lines go in and twelve must come out, with their tags shown as typed.
TEST_F(LayerTest, OnlyTheFirstTwelveDetailLinesAreShownAsPlainText) {
    QStringList lines;
    for (int i = 1; i <= 20; ++i) lines << QString("<i>Línea %1</i>").arg(i);
    layer_->Confirm("Se aplicarán estos cambios", "Revisa la lista antes de seguir.", "Aplicar", false, "Cancelar",
                    lines);
    auto* details = layer_->Card()->findChild<QWidget*>("confirmDetails");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->layout()->count(), 12);
    std::vector<QString> texts;
    // The search takes in nested text blocks, which may include more than the lines themselves, so
    // the checks below look for given lines and do not count texts.
    for (TextBlock* t : details->findChildren<TextBlock*>()) {
        EXPECT_EQ(t->textFormat(), Qt::PlainText);
        texts.push_back(t->text());
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "<i>Línea 12</i>"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "<i>Línea 13</i>"), texts.end());
    // No width was passed to Confirm, so this is its default.
    EXPECT_EQ(layer_->Card()->width(), 520);
    // One turn of the event loop lets pending layout and painting settle before the picture.
    QTest::qWait(0);
    Save(*window_, "confirm-details");
}

// A long detail line wraps at the card's width, not in a narrow column.
TEST_F(LayerTest, DetailLinesWrapAtTheCardsWidth) {
    const QString line = QStringLiteral(
        "Desactivar la optimización de entrega de Windows Update: deja de compartir actualizaciones con otros equipos "
        "de la red local y de Internet.");
    layer_->Confirm("Se aplicarán estos cambios", "Revisa la lista antes de seguir.", "Aplicar", false, "Cancelar",
                    {line, QStringLiteral("Corta.")});
    auto* details = layer_->Card()->findChild<QWidget*>("confirmDetails");
    ASSERT_TRUE(details);
    // Widths mean nothing until the layout has run, so wait for a real one.
    ASSERT_TRUE(testing::WaitUntil([&] { return details->width() > 0; }));
    // Filtering by object name leaves out other text blocks in the rows.
    const QList<TextBlock*> texts = details->findChildren<TextBlock*>("confirmDetail");
    ASSERT_EQ(texts.size(), 2);
    // The card is 520 with 24 of padding: the line keeps all but its bullet.
    EXPECT_GE(texts[0]->width(), details->width() - 30) << texts[0]->width() << " of " << details->width();
    // The label must be at least as tall as its wrapped text, or the last line would be cut off.
    EXPECT_GE(texts[0]->height(), texts[0]->heightForWidth(texts[0]->width()));
    // The extra 2 pixels absorb rounding: with a line spacing of 20 the limit is 62.
    EXPECT_LE(texts[0]->heightForWidth(texts[0]->width()), 3 * QFontMetrics(texts[0]->font()).lineSpacing() + 2)
        << "three lines at most at that width";
}

// The limit is the window height less 260, but at least 240: 700 gives 440, 400 would give 140 and
// is raised to 240, and so is the negative value from 0.
TEST_F(LayerTest, ConfirmViewScrollsBeyondTheWindowHeightLessTwoSixtyAndFocusesOk) {
    EXPECT_EQ(ShellRules::ConfirmViewMaxHeight(700), 440);
    EXPECT_EQ(ShellRules::ConfirmViewMaxHeight(400), 240);
    EXPECT_EQ(ShellRules::ConfirmViewMaxHeight(0), 240);

    // Far taller than any limit here, so the scroll area has to cap it.
    auto* tall = new QWidget;
    tall->setMinimumHeight(2000);
    layer_->ConfirmView("Revisar", tall, "Seguir", false, "Volver", 640);
    auto* scroll = layer_->Card()->findChild<QScrollArea*>("confirmScroll");
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->maximumHeight(), 440);
    EXPECT_EQ(layer_->Card()->width(), 640);
    Btn* ok = layer_->Card()->findChild<Btn*>("confirmOk");
    // Asks the window for its focus child, which is set even when the window is not the active one
    // on the desktop.
    ASSERT_TRUE(testing::WaitUntil([&] { return window_->focusWidget() == static_cast<QWidget*>(ok); }))
        << window_->focusWidget();
    ASSERT_TRUE(testing::WaitUntil([&] { return scroll->height() > 0; }));
    EXPECT_LE(scroll->height(), 440);
    Save(*window_, "confirm-view");

    // Resized before the next question, whose limit is worked out from the window height: 400
    // gives the floor of 240.
    window_->resize(1000, 400);
    // The search starts at Card(), the new one, since the replaced card may not have been deleted
    // yet.
    layer_->ConfirmView("Revisar", new QWidget, "Seguir", false, "Volver", 640);
    EXPECT_EQ(layer_->Card()->findChild<QScrollArea*>("confirmScroll")->maximumHeight(), 240);
}

// ---- The administrator gate ----

class GateTest : public LayerTest {
protected:
    // Makes a gate on the fixture's layer with a fixed elevation answer and a relaunch that
    // succeeds or fails as asked. The callbacks capture this, so the gate must not outlive the
    // fixture.
    AdminGate Gate(bool admin, bool relaunchWorks) {
        ElevationService fake{[admin] { return admin; },
                              [this, relaunchWorks](std::string_view args) {
                                  // Copied into a string, because the view may point at text that
                                  // ends with the call.
                                  relaunches_.emplace_back(args);
                                  return relaunchWorks;
                              }};
        return AdminGate(
            *layer_, [this](const QString& m, const QString& k) { toasts_.push_back(m + "|" + k); },
            [this] { ++restarts_; }, fake);
    }
    // Gains an entry for each relaunch attempt, including those that report failure.
    std::vector<std::string> relaunches_;
    // Holds message and kind joined by "|", so one comparison covers both.
    std::vector<QString> toasts_;
    int restarts_ = 0;
};

// An elevated program must run the action inside the call, with no question and no relaunch.
// Leaving the action out is allowed too.
TEST_F(GateTest, ElevatedRunsTheActionAtOnceWithoutAsking) {
    AdminGate gate = Gate(true, true);
    EXPECT_TRUE(gate.IsElevated());
    int ran = 0;
    gate.RequireAdmin("Cambiar el DNS", [&] { ++ran; });
    EXPECT_EQ(ran, 1);
    gate.RequireAdmin("Cambiar el DNS");
    EXPECT_FALSE(layer_->isVisible());
    EXPECT_TRUE(relaunches_.empty());
}

// Accepting starts a new elevated process and ends this one, so the action must not run here. The
// question tells the user to repeat it after the restart.
TEST_F(GateTest, AcceptingRestartsElevatedWithoutRunningTheAction) {
    AdminGate gate = Gate(false, true);
    EXPECT_FALSE(gate.IsElevated());
    int ran = 0;
    gate.RequireAdmin("Restablecer la red", [&] { ++ran; });
    ASSERT_TRUE(layer_->HasPendingConfirm());
    EXPECT_EQ(layer_->Card()->findChild<TextBlock*>("confirmTitle")->text(), "Se necesitan permisos de administrador");
    EXPECT_EQ(layer_->Card()->findChild<TextBlock*>("confirmBody")->text(),
              "«Restablecer la red» cambia la configuración de Windows. KORVANE se reiniciará como administrador "
              "(Windows te lo preguntará) y podrás repetir la acción.");
    Btn* ok = layer_->Card()->findChild<Btn*>("confirmOk");
    EXPECT_EQ(ok->LabelText(), "Reiniciar como administrador");
    Save(*window_, "admin-gate");
    Click(ok);
    // The answer is handled from the event loop and not inside the click, hence the wait.
    ASSERT_TRUE(testing::WaitUntil([&] { return restarts_ == 1; })) << restarts_;
    EXPECT_EQ(relaunches_, std::vector<std::string>{""});
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(toasts_.empty());
}

// Two refusals that must differ: saying no to the question is silent, while saying yes and then
// failing to relaunch gives one warning. Neither may restart the program.
TEST_F(GateTest, RefusingTheQuestionDoesNothingAndARefusedPromptWarns) {
    AdminGate gate = Gate(false, false);
    gate.RequireAdmin("Activar el Modo Juego Turbo", [] {});
    Click(layer_->Card()->findChild<Btn*>("confirmCancel"));
    QTest::qWait(0);  // let the answer's continuation run
    QCoreApplication::processEvents();
    EXPECT_TRUE(relaunches_.empty());
    EXPECT_TRUE(toasts_.empty());

    gate.RequireAdmin("Activar el Modo Juego Turbo", [] {});
    Click(layer_->Card()->findChild<Btn*>("confirmOk"));
    ASSERT_TRUE(testing::WaitUntil([&] { return toasts_.size() == 1u; })) << toasts_.size();
    EXPECT_EQ(toasts_[0], "Windows canceló el permiso de administrador.|warn");
    EXPECT_EQ(restarts_, 0);
}

}  // namespace
}  // namespace kz::ui
