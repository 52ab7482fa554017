// The modes and history pages inside the program's own window on a fresh
// simulated machine, driven through their buttons: switching modes, undoing a
// batch or one tweak (through the real preview), the try-out card and its
// races with the tick's rollback, restoring everything with the interrupt
// settings, and the administrator gate in front of each of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/apply_work.h"
#include "core/engine/catalog.h"
#include "core/engine/engine.h"
#include "core/engine/modes.h"
#include "core/engine/msi_irq.h"
#include "core/engine/timer_resolution.h"
#include "core/platform/clock.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/engine/state_slots.h"
#include "tests/ui/real_window_sim.h"
#include "ui/admin_gate.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/expander.h"
#include "ui/live_rules.h"
#include "ui/modal_layer.h"
#include "ui/pages/optimization/history_page.h"
#include "ui/pages/optimization/modes_page.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

#ifndef KZ_UI_GALLERY_DIR
// These tests put the engine and the simulated machine into a known state, open the real window,
// press its buttons and compare what came out. They check the toasts seen since opening, the
// engine's own records and the difference between two states of the machine. Tweaks come from
// CleanTweaks, which picks ones that revert without a trace, so an undo can be checked by asking
// for no difference at all. The state to compare with has to be taken after that call, because
// trying tweaks out may leave something behind. Pages repaint after a change, so widgets are
// looked up again by object name instead of being kept.
#define KZ_UI_GALLERY_DIR "ui-gallery"
#endif

namespace kz::ui {
namespace {

using testing::Applied;
using testing::ButtonIn;
using testing::Click;
using testing::Confirmation;
using testing::ToastSeen;
using testing::WaitUntil;

// The name the window's mode code holds the timer under. The tests ask about this owner, so a hold
// by anybody else does not count.
constexpr const char* kModeOwner = "mode";
const QString kGateTitle = QStringLiteral("Se necesitan permisos de administrador");

// Matches the exact label at any depth, hidden buttons included. A null root gives an empty list,
// so a missing card shows up as a wrong count.
std::vector<Btn*> Buttons(QWidget* root, const QString& label) {
    std::vector<Btn*> out;
    if (!root) return out;
    for (Btn* b : root->findChildren<Btn*>())
        if (b->LabelText() == label) out.push_back(b);
    return out;
}

Btn* FirstButton(QWidget* root, const QString& label) {
    const std::vector<Btn*> found = Buttons(root, label);
    return found.empty() ? nullptr : found.front();
}

QStringList Texts(QWidget* root) {
    QStringList out;
    if (!root) return out;
    for (TextBlock* t : root->findChildren<TextBlock*>()) out << t->text();
    return out;
}

// Passes a null root on as null, so that lookups can be nested, such as an item inside a batch
// inside the view.
QWidget* Child(QWidget* root, const QString& name) {
    return root ? root->findChild<QWidget*>(name) : nullptr;
}

// Registry and services as the tweaks see them; a key an apply created and
// a revert emptied stays behind on Windows too, so an added empty key is no change.
std::vector<std::string> Changes(const JsonValue& before, const JsonValue& after) {
    std::vector<std::string> out;
    for (const JsonValue& op : JsonValue::diff(before, after)) {
        const std::string path = op.value("path", "");
        // Other parts of the machine's state may move without a tweak being behind it, so just
        // these two are compared.
        if (!path.starts_with("/registry/") && !path.starts_with("/services/")) continue;
        // A "remove" operation carries no value. The null default keeps it from being taken for an
        // empty key below, so it is reported as a change.
        const JsonValue value = op.value("value", JsonValue());
        // An "add" of {} is skipped, while an "add" of {"x": 1} or a removal of the same path
        // counts.
        if (op.value("op", "") == "add" && value.is_object() && value.empty()) continue;
        // Kept as text, so a failed comparison prints the operations themselves.
        out.push_back(op.dump());
    }
    return out;
}

// Calls `shown` each time `widget` is shown, from inside the show.
class OnShown : public QObject {
public:
    OnShown(QWidget* widget, std::function<void()> shown) : widget_(widget), shown_(std::move(shown)) {
        widget_->installEventFilter(this);
    }
    ~OnShown() override {
        if (widget_) widget_->removeEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter runs before the widget handles the event, so the callback acts in the middle
        // of whatever showed it.
        if (watched == widget_ && event->type() == QEvent::Show) shown_();
        // False lets the show event go on to the widget, which must still appear as usual.
        return false;
    }

private:
    // Turns null when the widget is destroyed first, which the destructor checks before it touches
    // it.
    QPointer<QWidget> widget_;
    std::function<void()> shown_;
};

// The desktop's opener, stood in for on the search path: it notes each
// target it is asked to open in a file, one a line.
class FakeOpener {
public:
    FakeOpener() : path_(qgetenv("PATH")) {
        QFile script(dir_.filePath("xdg-open"));
        // If the script cannot be written the search path stays as it was, and a test waiting for
        // an opened target then fails.
        if (!script.open(QIODevice::WriteOnly)) return;
        // The script finds its own folder through $0, so the notes land next to it whatever
        // directory it is started in. It appends, so several calls add up.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened.txt\"\n");
        script.close();
        // Without the execute bit the search would pass this script over.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Put in front, so this script is found before an opener that the system may have.
        qputenv("PATH", dir_.path().toLocal8Bit() + ":" + path_);
    }
    // Runs before the temporary folder is removed, so the search path does not keep pointing at a
    // folder that is gone.
    ~FakeOpener() { qputenv("PATH", path_); }
    QStringList Opened() const {
        QFile file(dir_.filePath("opened.txt"));
        // The file appears with the first opened target, so until then the list is empty.
        if (!file.open(QIODevice::ReadOnly)) return {};
        // With "a\n" the last break is cut off and the list is one entry, "a", without an empty
        // one after it. With "a" alone the script is still writing, so the list stays empty and a
        // waiting test asks again.
        const QString text = QString::fromLocal8Bit(file.readAll());
        // A line is whole once its end came.
        return text.endsWith('\n') ? text.chopped(1).split('\n') : QStringList{};
    }

private:
    QTemporaryDir dir_;
    QByteArray path_;
};

// The visible page of the view as the look review sees it: its whole column,
// cut below the last control.
void Picture(QWidget* view, const QString& name) {
    auto* scroll = qobject_cast<QScrollArea*>(view);
    ASSERT_TRUE(scroll && scroll->widget()) << name.toStdString();
    QWidget* column = scroll->widget();
    // Lets pending layout work finish, because the size is measured next.
    QApplication::processEvents();
    // A focused control would draw its focus mark into the picture.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    const QString dir = QStringLiteral(KZ_UI_GALLERY_DIR) + "/pages";
    QDir().mkpath(dir);
    // QRect's bottom is its last row, so adding 41 leaves 40 rows below the last control. With a
    // bottom of 599 the cut is at 640, unless the column is shorter, say 620, which then wins.
    const int used = std::min(column->height(), column->childrenRect().bottom() + 41);
    const QImage image = testing::Render(*column, 1.0, Th::Bg).copy(0, 0, column->width(), used);
    EXPECT_TRUE(image.save(dir + "/" + name + ".png")) << name.toStdString();
}

class PagesSim : public testing::RealWindow {
protected:
    // The window with its first inventory in: the mode cards and the switch
    // count the tweaks against it.
    MainWindow& OpenSettled() {
        MainWindow& window = Open();
        EXPECT_TRUE(WaitUntil([&] { return !window.SnapshotLoading; }));
        return window;
    }
    // Null until a collection came in. The pointer aims into the window's own snapshot, so it
    // should be used at once and not kept across a new collection.
    const Snapshot* Inventory() const { return window_->Snapshot ? &*window_->Snapshot : nullptr; }

    // Tweaks of the "work" mode whose apply and revert leave the machine exactly as it was.
    std::vector<const Tweak*> CleanTweaks(std::size_t count) {
        std::vector<const Tweak*> out;
        // Asked without an inventory, because no window is open yet to have collected one.
        for (const std::string& id : Modes::TweakIds("work", nullptr)) {
            const Tweak* t = Catalog::ById(id);
            if (!t || t->Manual) continue;
            // Taken anew for each tweak, so what a rejected one left behind is not blamed on the
            // next.
            const JsonValue before = machine_.State();
            // Both directions must report a change: a tweak that was already on or cannot be
            // reverted is of no use for testing an undo.
            if (!Engine::Change(*t, true).Changed() || !Engine::Change(*t, false).Changed()) continue;
            if (Changes(before, machine_.State()).empty()) out.push_back(t);
            // When the mode runs out of candidates the list is shorter than asked for, so each
            // caller checks its size first.
            if (out.size() == count) break;
        }
        // The trial runs above left records in the program's state. Dropping them lets a test
        // begin with nothing applied.
        test::ForgetState();
        return out;
    }

    // Waits until everything queued so far (the answer's continuation too) has run.
    static void Drain() {
        // Posts a marker behind what is already queued and waits for it. Tests use this before
        // checking that something did not happen, since there is no event to wait for in that
        // case.
        bool reached = false;
        U::Post([&reached] { reached = true; });
        ASSERT_TRUE(WaitUntil([&reached] { return reached; }));
    }

    // Waits until the jobs a tick started have all come back.
    void SettleTick() const {
        // Includes the watcher's job, so after this no result of the tick is still on its way to
        // the page.
        MainWindow& w = *window_;
        ASSERT_TRUE(WaitUntil(
            [&w] { return !w.TrialBusy && !w.SampleBusy && !w.PingBusy && !w.AlertsBusy && !w.WatcherBusy; }));
    }

    // The first toast since Open whose message is `message`.
    const ToastSeen* SeenToast(const QString& message) const {
        for (const ToastSeen& t : Seen())
            if (t.message == message) return &t;
        return nullptr;
    }

    // The mode pill of the top bar ("" while it is hidden).
    QString ModeBadgeText() const {
        if (window_->ModeBadge()->isHidden()) return {};
        QWidget* pill = window_->ModeBadge()->findChild<QWidget*>("modeBadgePill");
        TextBlock* text = pill ? pill->findChild<TextBlock*>() : nullptr;
        // A marker of its own, so a badge that shows without text is not mistaken for a hidden
        // one.
        return text ? text->text() : QStringLiteral("(sin texto)");
    }

    // The gate's question for `what`, answered with "Cancelar".
    void ExpectTheGateAsksFor(const QString& what) {
        ASSERT_NE(WaitForConfirmation(), nullptr) << what.toStdString();
        const Confirmation asked = ShownConfirmation();
        EXPECT_EQ(asked.title, kGateTitle);
        EXPECT_EQ(asked.body, AdminGate::QuestionBody(what));
        EXPECT_EQ(asked.ok, "Reiniciar como administrador");
        // Cancelling must end the matter: once the queue has drained, the layer is gone and no
        // second question has taken its place.
        CancelWithClick();
        Drain();
        EXPECT_FALSE(window_->Layer()->isVisible());
    }
};

// ---- Modes ----

TEST_F(PagesSim, WithNoModeRecordedNormalIsActiveAndTheCardsShowTheirCounts) {
    OpenSettled();
    auto* page = Show<ModesPage>("modes");
    ASSERT_NE(page, nullptr);
    QWidget* view = page->View();
    QWidget* normal = Child(view, "mode:normal");
    ASSERT_NE(normal, nullptr);
    ASSERT_EQ(Buttons(normal, "Activo").size(), 1u);
    EXPECT_FALSE(Buttons(normal, "Activo")[0]->isEnabled());
    EXPECT_TRUE(Buttons(normal, "Activar").empty());
    EXPECT_TRUE(Texts(normal).contains("Deshace los modos"));
    for (const UsageMode& mode : Modes::All()) {
        if (mode.Id == "normal") continue;
        // The id is converted with its explicit length, so nothing depends on a terminating zero
        // after it.
        QWidget* card = Child(view, QStringLiteral("mode:") + QString::fromUtf8(mode.Id.data(), mode.Id.size()));
        ASSERT_NE(card, nullptr) << mode.Id;
        const auto activate = Buttons(card, "Activar");
        ASSERT_EQ(activate.size(), 1u) << mode.Id;
        EXPECT_EQ(activate[0]->Kind(), mode.Risk == "Avanzado" ? BtnKind::Secondary : BtnKind::Primary) << mode.Id;
        // Counted against the inventory the page uses, which is why the window must have settled
        // first. A different inventory could give a different number.
        EXPECT_TRUE(Texts(card).contains(QString::number(Modes::TweakIds(mode.Id, Inventory()).size()) + " ajustes"))
            << mode.Id;
    }
    EXPECT_EQ(ModeBadgeText(), "");
}

TEST_F(PagesSim, SwitchingModesThroughThePage) {
    MainWindow& window = OpenSettled();
    auto* page = Show<ModesPage>("modes");
    ASSERT_NE(page, nullptr);
    QWidget* view = page->View();
    // Taken before the switch. Nothing is applied yet, so every one of these tweaks is still new
    // to the machine.
    const auto ids = Modes::TweakIds("gaming", Inventory());
    ASSERT_FALSE(ids.empty());
    // A second switch asked for while the first runs is refused: "Activar"
    // on another card, clicked as soon as the switch's strip shows.
    bool clickedAgain = false, wasSwitching = false;
    OnShown second(page->Strip(), [&] {
        // The strip can be shown more than once, and just the first time counts. The flag is set
        // before the click, so the click cannot bring the callback round again.
        if (std::exchange(clickedAgain, true)) return;
        // Noted here and checked later, because the event filter is no place to end the test from.
        wasSwitching = page->Switching();
        Click(ButtonIn(Child(view, "mode:work"), "Activar"));
    });
    Click(ButtonIn(Child(view, "mode:gaming"), "Activar"));
    ASSERT_NE(WaitForConfirmation(), nullptr);
    const Confirmation asked = ShownConfirmation();
    EXPECT_EQ(asked.title, "Activar el modo Gaming");
    EXPECT_EQ(asked.ok, "Activar");
    EXPECT_FALSE(asked.danger);
    // Both %1 take the same number: with 12 tweaks in the mode and none applied yet, it reads 12
    // new of 12.
    EXPECT_EQ(asked.details.value(0),
              QStringLiteral("%1 ajustes nuevos (de %1 del modo); el resto ya los tienes.").arg(ids.size()));
    EXPECT_EQ(asked.details.value(1), "Plan de alto rendimiento.");
    ConfirmWithClick();

    // The refusal comes while the switch is still running, so it is the first toast and the
    // switch's own result is the second.
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_TRUE(clickedAgain);
    EXPECT_TRUE(wasSwitching);
    EXPECT_EQ(Seen()[0].message, "Espera a que termine el cambio de modo en curso.");
    EXPECT_EQ(Seen()[0].kind, "info");

    ASSERT_TRUE(WaitUntil([&] { return !page->Switching(); }));
    EXPECT_EQ(Modes::CurrentId(), "gaming");
    ASSERT_GE(Seen().size(), 2u);
    EXPECT_TRUE(Seen()[1].message.startsWith("Modo Gaming activo. ")) << Seen()[1].message.toStdString();
    EXPECT_TRUE(Seen()[1].kind == "ok" || Seen()[1].kind == "warn");
    EXPECT_TRUE(NoFailureToast());
    // The window took the new mode's run-time settings (Gaming holds the
    // timer) and shows its badge.
    EXPECT_TRUE(TimerResolution::Held(kModeOwner));
    EXPECT_EQ(ModeBadgeText(), "Modo Gaming");
    EXPECT_FALSE(page->Strip()->isVisible());
    // The cards are repainted after the switch has ended, so the new button may come a little
    // later than the flag falls.
    ASSERT_TRUE(WaitUntil([&] { return Buttons(Child(view, "mode:gaming"), "Activo").size() == 1u; }));
    EXPECT_EQ(Buttons(Child(view, "mode:normal"), "Activar").size(), 1u);
    EXPECT_FALSE(window.Layer()->isVisible()) << "the refused second switch asked nothing";

    // An unknown id (from the palette) is "normal", which undoes the mode.
    page->Activate("desconocido");
    ASSERT_NE(WaitForConfirmation(), nullptr);
    const Confirmation back = ShownConfirmation();
    EXPECT_EQ(back.title, "Activar el modo Normal");
    EXPECT_EQ(back.details.value(0),
              "Se deshacen los ajustes que activaron los modos y vuelve tu plan de energía original.");
    ConfirmWithClick();
    // The recorded mode stays "gaming" until the way back is complete, so this wait cannot end
    // before the second switch has begun.
    ASSERT_TRUE(WaitUntil([&] { return !page->Switching() && Modes::CurrentId().empty(); }));
    // Going back to normal must take off each tweak the mode had brought, not just clear the
    // recorded mode.
    for (const std::string& id : ids) EXPECT_FALSE(Applied(id)) << id;
    ASSERT_TRUE(WaitUntil([&] { return Buttons(Child(view, "mode:normal"), "Activo").size() == 1u; }));
    EXPECT_FALSE(TimerResolution::Held(kModeOwner));
    EXPECT_EQ(ModeBadgeText(), "");
}

TEST_F(PagesSim, DecliningTheConfirmationChangesNothing) {
    // Not elevated: had the answer been taken for a yes, the gate would ask.
    admin_ = false;
    OpenSettled();
    auto* page = Show<ModesPage>("modes");
    ASSERT_NE(page, nullptr);
    Click(ButtonIn(Child(page->View(), "mode:gaming"), "Activar"));
    CancelWithClick();
    // Gives a wrong continuation the chance to run, so the checks below do not pass merely because
    // they came too early.
    Drain();
    EXPECT_FALSE(window_->Layer()->isVisible());
    EXPECT_TRUE(Seen().empty());
    EXPECT_FALSE(page->Switching());
    EXPECT_EQ(Modes::CurrentId(), "");
    EXPECT_TRUE(State::AppliedIds().empty());
    EXPECT_EQ(relaunches_, 0);
}

// ---- History ----

TEST_F(PagesSim, AnEmptyHistoryShowsOnlyItsSentence) {
    // Has to be in place before the click, since the search path decides which opener is started.
    FakeOpener opener;
    Open();
    auto* page = Show<HistoryPage>("backup");
    ASSERT_NE(page, nullptr);
    QWidget* view = page->View();
    ASSERT_NE(Child(view, "historyEmpty"), nullptr);
    // Direct children alone are counted, so widgets inside the sentence's own box do not matter.
    EXPECT_EQ(page->BatchList()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_EQ(Buttons(view, "Restaurar todo lo de KORVANE").size(), 1u);
    Click(FirstButton(view, "Abrir registro de actividad"));
    // The opener is a separate process, so its note arrives some time after the click.
    EXPECT_TRUE(WaitUntil([&] { return !opener.Opened().isEmpty(); }));
    EXPECT_EQ(opener.Opened(), QStringList{QString::fromStdString(Paths::LogFile().string())});
}

TEST_F(PagesSim, BatchesShowTheirItemsAndTheUndoButtonsThatStillApply) {
    const auto tweaks = CleanTweaks(2);
    ASSERT_EQ(tweaks.size(), 2u);
    // The second argument holds what was switched on and the third what was switched off, hence "2
    // activados · 0 desactivados" on the card.
    Engine::RecordBatch("Prueba", Engine::ChangeMany(tweaks, true), {});
    // Switched off elsewhere since: no "Deshacer" for it any more.
    ASSERT_TRUE(Engine::Change(*tweaks[1], false).Changed());

    Open();
    auto* page = Show<HistoryPage>("backup");
    ASSERT_NE(page, nullptr);
    QWidget* view = page->View();
    // New batches go to the end of the history, so the last entry is the one just recorded.
    const std::string id = Json::Str(Engine::History().back(), "id");
    QWidget* card = Child(view, QString::fromStdString("batch:" + id));
    ASSERT_NE(card, nullptr);
    const QStringList texts = Texts(card);
    EXPECT_TRUE(texts.contains("Prueba"));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) {
        return t.endsWith(" · 2 activados · 0 desactivados");
    })) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Ver los 2 ajustes"));
    EXPECT_EQ(Buttons(card, "Deshacer todo el bloque").size(), 1u);
    QWidget* first = Child(card, QString::fromStdString("item:" + tweaks[0]->Id));
    QWidget* second = Child(card, QString::fromStdString("item:" + tweaks[1]->Id));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(Texts(first).contains("Activado"));
    EXPECT_TRUE(Texts(first).contains(QString::fromStdString(Catalog::DisplayTitle(*tweaks[0]))));
    EXPECT_EQ(Buttons(first, "Deshacer").size(), 1u);
    // The item still tells what the batch did at the time. The present state decides just whether
    // an undo is offered.
    EXPECT_TRUE(Texts(second).contains("Activado"));
    EXPECT_TRUE(Buttons(second, "Deshacer").empty());
    // The items are found although the expander is closed: a lookup by name does not depend on
    // what is visible.
    EXPECT_FALSE(card->findChild<Expander*>()->Expanded());
}

TEST_F(PagesSim, UndoingABatchRestoresTheMachineAndMarksItUndone) {
    const auto tweaks = CleanTweaks(2);
    ASSERT_EQ(tweaks.size(), 2u);
    const JsonValue before = machine_.State();
    Engine::RecordBatch("Prueba", Engine::ChangeMany(tweaks, true), {});
    // Makes sure the batch did change the machine. Otherwise the comparison after the undo would
    // hold even if the undo did nothing.
    ASSERT_FALSE(Changes(before, machine_.State()).empty());
    const std::string id = Json::Str(Engine::History().back(), "id");

    Open();
    auto* page = Show<HistoryPage>("backup");
    ASSERT_NE(page, nullptr);
    QWidget* view = page->View();
    // Undoing a batch asks for no confirmation, so the result toast is the next thing to wait for.
    Click(FirstButton(Child(view, QString::fromStdString("batch:" + id)), "Deshacer todo el bloque"));
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(Seen()[0].kind, "ok") << Seen()[0].message.toStdString();
    // The expected text is built from two made-up successes, so it depends on the number and the
    // outcomes and not on which tweaks were picked.
    EXPECT_EQ(Seen()[0].message.toStdString(),
              Engine::Summary({ChangeResult{"a", "a", Outcome::Ok, ""}, ChangeResult{"b", "b", Outcome::Ok, ""}}).Text);
    EXPECT_FALSE(page->Strip()->isVisible());
    EXPECT_TRUE(State::AppliedIds().empty());
    EXPECT_EQ(Changes(before, machine_.State()), std::vector<std::string>{});

    // Looked up again, because the page was repainted and the earlier card may be gone.
    QWidget* card = Child(view, QString::fromStdString("batch:" + id));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(Buttons(card, "Deshacer todo el bloque").empty());
    const QStringList texts = Texts(card);
    EXPECT_TRUE(
        std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.endsWith(" · bloque deshecho"); }));
}

TEST_F(PagesSim, UndoingOneItemGoesThroughTheApplyFlowAndRestoresIt) {
    const auto tweaks = CleanTweaks(2);
    ASSERT_EQ(tweaks.size(), 2u);
    const JsonValue before = machine_.State();
    // One batch with both directions. The second tweak was already off, so recording it as
    // switched off leaves the machine alone and gives the test an item whose undo means switching
    // on.
    Engine::RecordBatch("Prueba", Engine::ChangeMany({tweaks[0]}, true), Engine::ChangeMany({tweaks[1]}, false));
    const std::string id = Json::Str(Engine::History().back(), "id");

    Open();
    auto* page = Show<HistoryPage>("backup");
    ASSERT_NE(page, nullptr);
    QWidget* view = page->View();
    const QString batch = QString::fromStdString("batch:" + id);
    // Searches afresh at each call, as the list is rebuilt after an undo.
    auto undoOf = [&](const Tweak* t) {
        return FirstButton(Child(Child(view, batch), QString::fromStdString("item:" + t->Id)), "Deshacer");
    };
    // The apply flow's preview names the one change and the run's label.
    auto expectPreview = [&](const std::string& label, const QString& change) {
        ASSERT_NE(WaitForConfirmation(), nullptr);
        EXPECT_EQ(ShownConfirmation().title.toStdString(), ApplyWork::ConfirmTitle(label, 1));
        QStringList cards;
        for (TextBlock* t : window_->Layer()->Card()->findChildren<TextBlock*>("applyPreviewTitle")) cards << t->text();
        EXPECT_EQ(cards, QStringList{change});
    };

    const std::string firstLabel = "Deshacer: " + Catalog::DisplayTitle(*tweaks[0]);
    Click(undoOf(tweaks[0]));
    // The batch switched this tweak on, so undoing it is announced as switching it off.
    expectPreview(firstLabel, QString::fromStdString("Desactivar: " + Catalog::DisplayTitle(*tweaks[0])));
    ConfirmWithEnter();
    // The undo is recorded as a batch of its own, which takes the history from one entry to two.
    ASSERT_TRUE(WaitUntil([&] { return !Applied(tweaks[0]->Id) && Engine::History().size() == 2u; }));
    EXPECT_EQ(Json::Str(Engine::History().back(), "label"), firstLabel);
    // The second tweak is still off at this point, so undoing the first is enough to bring the
    // machine back.
    EXPECT_EQ(Changes(before, machine_.State()), std::vector<std::string>{});
    // One summary toast, without the try-out offer.
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_TRUE(Seen()[0].message.startsWith("1 correctos.")) << Seen()[0].message.toStdString();
    EXPECT_FALSE(Seen()[0].button);
    // Repainted: the item no longer offers its undo.
    ASSERT_TRUE(WaitUntil([&] {
        QWidget* item = Child(Child(view, batch), QString::fromStdString("item:" + tweaks[0]->Id));
        return item && Buttons(item, "Deshacer").empty();
    }));

    // A tweak the batch switched off and that is still off is switched on again.
    const std::string secondLabel = "Deshacer: " + Catalog::DisplayTitle(*tweaks[1]);
    Click(undoOf(tweaks[1]));
    expectPreview(secondLabel, QString::fromStdString("Activar: " + Catalog::DisplayTitle(*tweaks[1])));
    ConfirmWithEnter();
    ASSERT_TRUE(WaitUntil([&] { return Applied(tweaks[1]->Id) && Engine::History().size() == 3u; }));
    EXPECT_EQ(Json::Str(Engine::History().back(), "label"), secondLabel);
    EXPECT_TRUE(NoFailureToast());
}

TEST_F(PagesSim, TheTryOutCardCountsMinutesAndIsKept) {
    const auto tweaks = CleanTweaks(1);
    ASSERT_EQ(tweaks.size(), 1u);
    // Time stands still until the test advances it, so the minutes on the card do not depend on
    // how fast the test runs.
    ScopedManualClock clock;
    const JsonValue batch = Engine::RecordBatch("Optimización manual", Engine::ChangeMany(tweaks, true), {});
    Engine::StartTrial(batch, 5);
    // Advances 300 - 90 = 210 seconds, which leaves a minute and a half. The card must say 2
    // minutes; cutting the fraction off would give 1.
    clock->Advance(std::chrono::seconds(5 * 60 - 90));

    MainWindow& window = Open();
    auto* page = Show<HistoryPage>("backup");
    ASSERT_NE(page, nullptr);
    QWidget* view = page->View();
    QWidget* card = Child(view, "trialCard");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(Texts(card).contains("MODO «PROBAR» ACTIVO"));
    EXPECT_TRUE(Texts(card).contains("Optimización manual"));
    EXPECT_TRUE(Texts(card).contains("Se deshace solo en 2 minutos si no lo confirmas."));
    // Now 30 seconds past the deadline. The card must stop at 0 and not count below it.
    clock->Advance(std::chrono::seconds(120));
    // Shown again from the sidebar: painted afresh.
    window.Navigate("backup");
    EXPECT_TRUE(Texts(Child(view, "trialCard")).contains("Se deshace solo en 0 minutos si no lo confirmas."));

    Click(FirstButton(Child(view, "trialCard"), "Conservar"));
    // Held while keeping too, so that the tick starts no rollback meanwhile.
    EXPECT_TRUE(window.TrialBusy);
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(Seen()[0].message, "Cambios conservados.");
    EXPECT_EQ(Seen()[0].kind, "ok");
    // Released by the time the toast is out, so ticks can look after try-outs again.
    EXPECT_FALSE(window.TrialBusy);
    EXPECT_FALSE(Engine::CurrentTrial().has_value());
    EXPECT_EQ(Child(view, "trialCard"), nullptr);
    // Keeping ends the try-out but leaves its tweak switched on.
    EXPECT_TRUE(Applied(tweaks[0]->Id));
}

TEST_F(PagesSim, TryOutButtonsWaitForTheTicksRollbackAndUndoNowHoldsTheFlag) {
    const auto tweaks = CleanTweaks(2);
    ASSERT_EQ(tweaks.size(), 2u);
    ScopedManualClock clock;
    const JsonValue before = machine_.State();
    Engine::StartTrial(Engine::RecordBatch("Optimización manual", Engine::ChangeMany(tweaks, true), {}), 5);

    MainWindow& window = Open();
    auto* page = Show<HistoryPage>("backup");
    ASSERT_NE(page, nullptr);
    QWidget* view = page->View();
    ASSERT_NE(Child(view, "trialCard"), nullptr);
    // The try-out runs out and the tick starts its rollback; the card's
    // buttons, clicked before that rollback comes back, wait for it.
    clock->Advance(std::chrono::minutes(5) + std::chrono::seconds(1));
    window.Tick();
    // The event loop has not run since the tick, so the rollback's result cannot have been handled
    // yet, however quickly the job finished.
    ASSERT_TRUE(window.TrialBusy);
    Click(FirstButton(Child(view, "trialCard"), "Conservar"));
    Click(FirstButton(Child(view, "trialCard"), "Deshacer ahora"));
    // Both refusals are out without a wait, as they are given inside the clicks themselves.
    ASSERT_EQ(Seen().size(), 2u);
    for (const ToastSeen& t : Seen()) {
        EXPECT_EQ(t.kind, "info");
        EXPECT_EQ(t.message, "El modo «probar» se está deshaciendo; espera a que termine.");
    }
    SettleTick();
    ASSERT_NE(SeenToast(LiveRules::TrialRolledBackText(2)), nullptr);
    // The tick reports its rollback as information, while the undo pressed on the card further
    // down reports "ok".
    EXPECT_EQ(SeenToast(LiveRules::TrialRolledBackText(2))->kind, "info");
    EXPECT_FALSE(Engine::CurrentTrial().has_value());
    EXPECT_EQ(Changes(before, machine_.State()), std::vector<std::string>{});

    // A new try-out: "Deshacer ahora" holds the flag while its rollback runs.
    Engine::StartTrial(Engine::RecordBatch("Optimización manual", Engine::ChangeMany(tweaks, true), {}), 5);
    // Navigating to the page again repaints it, which is what brings up the card of the new
    // try-out.
    window.Navigate("backup");
    ASSERT_NE(Child(view, "trialCard"), nullptr);
    Click(FirstButton(Child(view, "trialCard"), "Deshacer ahora"));
    EXPECT_TRUE(window.TrialBusy) << "held while the rollback runs";
    ASSERT_TRUE(WaitUntil([&] { return SeenToast("2 cambios deshechos.") != nullptr; }));
    EXPECT_EQ(SeenToast("2 cambios deshechos.")->kind, "ok");
    // The flag must be free again by the time the toast shows. If it stayed set, later ticks would
    // take a rollback to be still running.
    EXPECT_FALSE(window.TrialBusy);
    EXPECT_FALSE(Engine::CurrentTrial().has_value());
    EXPECT_EQ(Child(view, "trialCard"), nullptr);
    EXPECT_EQ(Changes(before, machine_.State()), std::vector<std::string>{});
    EXPECT_TRUE(NoFailureToast());
}

TEST_F(PagesSim, KeepingATryOutThatWasRolledBackMeanwhileSaysSo) {
    const auto tweaks = CleanTweaks(1);
    ASSERT_EQ(tweaks.size(), 1u);
    ScopedManualClock clock;
    Engine::StartTrial(Engine::RecordBatch("Optimización manual", Engine::ChangeMany(tweaks, true), {}), 5);
    MainWindow& window = Open();
    auto* page = Show<HistoryPage>("backup");
    ASSERT_NE(page, nullptr);
    QWidget* view = page->View();
    ASSERT_NE(Child(view, "trialCard"), nullptr);
    // The tick gets there first; the card still shows.
    clock->Advance(std::chrono::minutes(5) + std::chrono::seconds(1));
    window.Tick();
    SettleTick();
    ASSERT_FALSE(Engine::CurrentTrial().has_value());
    // The tick's rollback may have shown toasts of its own. The answer to the click is the one at
    // this index.
    const std::size_t shown = Seen().size();
    // The page was not repainted after the rollback, so the button still belongs to a try-out that
    // no longer exists.
    Click(FirstButton(Child(view, "trialCard"), "Conservar"));
    ASSERT_TRUE(ToastArrived(shown + 1));
    EXPECT_EQ(Seen()[shown].kind, "warn") << Seen()[shown].message.toStdString();
    EXPECT_NE(Seen()[shown].message, "Cambios conservados.");
    // The failed attempt also repaints the page, so the outdated card cannot be pressed again.
    EXPECT_EQ(Child(view, "trialCard"), nullptr);
    EXPECT_FALSE(Applied(tweaks[0]->Id));
}

TEST_F(PagesSim, RestoreAllBringsEveryTweakAndInterruptSettingBack) {
    const auto tweaks = CleanTweaks(2);
    ASSERT_EQ(tweaks.size(), 2u);
    // Listed before anything is altered, to compare with the list after the restore.
    const std::vector<MsiDevice> devices = MsiIrq::List();
    ASSERT_FALSE(devices.empty());
    const JsonValue before = machine_.State();
    Engine::RecordBatch("Prueba", Engine::ChangeMany(tweaks, true), {});
    // Flips the first device to the opposite of its present setting, so this is a change whichever
    // way the device started.
    ASSERT_TRUE(MsiIrq::SetMsi(devices.front(), !devices.front().MsiEnabled));

    Open();
    auto* page = Show<HistoryPage>("backup");
    ASSERT_NE(page, nullptr);
    Click(FirstButton(page->View(), "Restaurar todo lo de KORVANE"));
    ASSERT_NE(WaitForConfirmation(), nullptr);
    const Confirmation asked = ShownConfirmation();
    EXPECT_EQ(asked.title, "Restaurar todo");
    // The count covers the tweaks alone: the interrupt setting is restored too but does not make
    // it 3.
    EXPECT_EQ(asked.body, "Se revierten los 2 ajustes que KORVANE aplicó. Lo que no cambió KORVANE no se toca.");
    EXPECT_EQ(asked.ok, "Restaurar todo");
    EXPECT_TRUE(asked.danger);
    EXPECT_TRUE(asked.details.isEmpty());
    ConfirmWithClick();
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_TRUE(Seen()[0].message.endsWith(". Reinicia Windows para terminar.")) << Seen()[0].message.toStdString();
    EXPECT_TRUE(State::AppliedIds().empty());
    EXPECT_EQ(Engine::History().back()["label"], "Restaurar todo");
    // The devices must match the first list and also no longer be marked as changed by the
    // program.
    for (const MsiDevice& d : MsiIrq::List()) EXPECT_FALSE(d.Changed) << d.Name;
    EXPECT_EQ(MsiIrq::List(), devices);
    EXPECT_EQ(Changes(before, machine_.State()), std::vector<std::string>{});
}

TEST_F(PagesSim, RestoreAllWithNothingAppliedStillAsksAndRecordsNoBatch) {
    Open();
    auto* page = Show<HistoryPage>("backup");
    ASSERT_NE(page, nullptr);
    Click(FirstButton(page->View(), "Restaurar todo lo de KORVANE"));
    ASSERT_NE(WaitForConfirmation(), nullptr);
    EXPECT_EQ(ShownConfirmation().body,
              "Se revierten los 0 ajustes que KORVANE aplicó. Lo que no cambió KORVANE no se toca.");
    ConfirmWithClick();
    ASSERT_TRUE(ToastArrived(1));
    // The summary of an empty list is followed by the restart sentence, since the restore ran even
    // though there was nothing to revert.
    EXPECT_EQ(Seen()[0].message.toStdString(), Engine::Summary({}).Text + " Reinicia Windows para terminar.");
    EXPECT_EQ(Seen()[0].kind, "ok");
    // A restore that reverted no tweak leaves no entry, so the page goes on showing its empty
    // sentence.
    EXPECT_TRUE(Engine::History().empty());
    ASSERT_NE(Child(page->View(), "historyEmpty"), nullptr);
}

TEST_F(PagesSim, DecliningRestoreAllChangesNothing) {
    const auto tweaks = CleanTweaks(1);
    ASSERT_EQ(tweaks.size(), 1u);
    // Applied without being recorded as a batch: the restore works from what is applied, and this
    // test has no use for the history.
    Engine::ChangeMany(tweaks, true);
    // Not elevated: had the answer been taken for a yes, the gate would ask.
    admin_ = false;
    Open();
    auto* page = Show<HistoryPage>("backup");
    ASSERT_NE(page, nullptr);
    Click(FirstButton(page->View(), "Restaurar todo lo de KORVANE"));
    CancelWithClick();
    Drain();
    EXPECT_FALSE(window_->Layer()->isVisible());
    EXPECT_TRUE(Seen().empty());
    EXPECT_TRUE(Applied(tweaks[0]->Id));
    EXPECT_EQ(relaunches_, 0);
}

// ---- The administrator gate ----

// Not elevated, each system-changing button asks the gate with its own
// reason after its confirmation (the undo of a batch has none), and
// "Cancelar" there leaves the machine as it was.
TEST_F(PagesSim, EachChangeAsksTheGateForItsReasonWhenNotElevated) {
    const auto tweaks = CleanTweaks(1);
    ASSERT_EQ(tweaks.size(), 1u);
    // Calling the engine directly does not pass the gate, which sits in front of the buttons, so
    // the set-up works for either kind of user.
    Engine::RecordBatch("Prueba", Engine::ChangeMany(tweaks, true), {});
    const std::string batchId = Json::Str(Engine::History().back(), "id");
    admin_ = false;
    OpenSettled();

    auto* modes = Show<ModesPage>("modes");
    ASSERT_NE(modes, nullptr);
    Click(ButtonIn(Child(modes->View(), "mode:gaming"), "Activar"));
    ConfirmWithClick();
    ExpectTheGateAsksFor("Activar el modo Gaming");
    EXPECT_FALSE(modes->Switching());
    EXPECT_EQ(Modes::CurrentId(), "");

    auto* history = Show<HistoryPage>("backup");
    ASSERT_NE(history, nullptr);
    // No confirmation is answered here: the gate's question is the first one to appear.
    Click(FirstButton(Child(history->View(), QString::fromStdString("batch:" + batchId)), "Deshacer todo el bloque"));
    ExpectTheGateAsksFor("Deshacer cambios");

    Click(FirstButton(history->View(), "Restaurar todo lo de KORVANE"));
    ConfirmWithClick();
    ExpectTheGateAsksFor("Restaurar todo");

    EXPECT_TRUE(Applied(tweaks[0]->Id));
    // Just the batch from the set-up: neither the cancelled undo nor the cancelled restore was
    // recorded.
    EXPECT_EQ(Engine::History().size(), 1u);
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(relaunches_, 0);
}

// The look review: both pages in their main states, as PNG files under the
// build folder (nothing is compared).
TEST_F(PagesSim, PicturesForTheLookReview) {
    const auto tweaks = CleanTweaks(3);
    ASSERT_EQ(tweaks.size(), 3u);
    MainWindow& window = Open();
    auto* history = Show<HistoryPage>("backup");
    ASSERT_NE(history, nullptr);
    // Taken before anything is recorded, as the empty state cannot be reached again later in this
    // test.
    Picture(history->View(), "history-empty");

    Engine::RecordBatch("Optimización manual", Engine::ChangeMany({tweaks[0], tweaks[1]}, true), {});
    // A batch with one success and one failure, so the picture also shows how a failed item looks.
    // It is undone right after, which adds the undone state.
    const JsonValue undone = Engine::RecordBatch("Modo Trabajo", Engine::ChangeMany({tweaks[2]}, true),
                                                 {ChangeResult{tweaks[0]->Id, "", Outcome::Failed, "no"}});
    Engine::UndoBatch(Json::Str(undone, "id"));
    // The front of the history is its oldest entry, here "Optimización manual", which has not been
    // undone and so can stand as a running try-out.
    Engine::StartTrial(Engine::History().front(), 10);
    window.Navigate("backup");
    QWidget* view = history->View();
    for (Expander* e : view->findChildren<Expander*>()) e->SetExpanded(true);
    // No job is running: the strip is set by hand, with a text long enough to show how it copes
    // with little room.
    history->Strip()->Set(0.4, "Deshaciendo: un ajuste con un nombre bastante largo…");
    Picture(view, "history");

    ASSERT_TRUE(State::Update([](JsonValue& doc) {
        // Writes the mode straight into the stored state, so the page draws Gaming as active
        // without a switch being carried out.
        doc[std::string(Modes::kStateKey)] = JsonValue{{"id", "gaming"}};
    }));
    auto* modes = Show<ModesPage>("modes");
    ASSERT_NE(modes, nullptr);
    Picture(modes->View(), "modes");
}

}  // namespace
}  // namespace kz::ui
