// The modes and history pages on the simulated machine, driven through their
// buttons with a stand-in for the main window's services: switching modes,
// undoing a batch or one tweak, the try-out card and its races with the
// tick's rollback, and restoring everything with the interrupt settings.
#include <gtest/gtest.h>

#include <QDir>
#include <QPromise>
#include <QTest>

#include <filesystem>
#include <optional>
#include <utility>

#include "core/engine/catalog.h"
#include "core/engine/engine.h"
#include "core/engine/modes.h"
#include "core/engine/msi_irq.h"
#include "core/engine/turbo.h"
#include "core/platform/clock.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "tests/engine/state_slots.h"
#include "tests/support/sim_machine.h"
#include "tests/ui/qt_app.h"
#include "ui/btn.h"
#include "ui/expander.h"
#include "ui/pages/optimization/history_page.h"
#include "ui/pages/optimization/modes_page.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using testing::WaitUntil;

struct ToastSeen {
    QString message;
    QString kind;
};

struct ConfirmSeen {
    QString title, body, ok;
    bool danger = false;
    QStringList details;
};

struct FlowSeen {
    std::vector<std::string> enable, disable;
    QString label;
};

std::vector<Btn*> Buttons(QWidget* root, const QString& label) {
    std::vector<Btn*> out;
    for (Btn* b : root->findChildren<Btn*>())
        if (b->LabelText() == label) out.push_back(b);
    return out;
}

QStringList Texts(QWidget* root) {
    QStringList out;
    for (TextBlock* t : root->findChildren<TextBlock*>()) out << t->text();
    return out;
}

QWidget* Child(QWidget* root, const QString& name) {
    return root->findChild<QWidget*>(name);
}

void Click(Btn* b) {
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
}

bool Applied(const std::string& id) {
    const auto ids = State::AppliedIds();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Registry and services as the tweaks see them; a key an apply created and
// a revert emptied stays behind on Windows too, so an added empty key is no change.
std::vector<std::string> Changes(const JsonValue& before, const JsonValue& after) {
    std::vector<std::string> out;
    for (const JsonValue& op : JsonValue::diff(before, after)) {
        const std::string path = op.value("path", "");
        if (!path.starts_with("/registry/") && !path.starts_with("/services/")) continue;
        const JsonValue value = op.value("value", JsonValue());
        if (op.value("op", "") == "add" && value.is_object() && value.empty()) continue;
        out.push_back(op.dump());
    }
    return out;
}

class PagesSim : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        test::ForgetState();
        std::filesystem::remove(Turbo::StatePath());
        U::SetMainWindowToast([this](const QString& m, const QString& k) { toasts_.push_back({m, k}); });
    }
    void TearDown() override {
        U::SetMainWindowToast({});
        test::ForgetState();
        std::filesystem::remove(Turbo::StatePath());
        ThemeTest::TearDown();
    }

    WindowServices Services() {
        WindowServices s;
        s.Toast = [this](const QString& m, const QString& k) { toasts_.push_back({m, k}); };
        s.Confirm = [this](const QString& title, const QString& body, const QString& ok, bool danger, const QString&,
                           const QStringList& details) {
            confirms_.push_back({title, body, ok, danger, details});
            QPromise<bool> answer;
            answer.start();
            answer.addResult(answer_);
            answer.finish();
            return answer.future();
        };
        s.RequireAdmin = [this](const QString& reason, std::function<void()> action) {
            events_.push_back("admin:" + reason.toStdString());
            if (action) action();
            if (afterAdmin_) std::exchange(afterAdmin_, {})();
        };
        s.ApplyModeRuntime = [this] { events_.push_back("runtime"); };
        s.RefreshBadges = [this] { events_.push_back("badges"); };
        s.TrialBusy = [this] { return trialBusy_; };
        s.SetTrialBusy = [this](bool busy) {
            trialBusy_ = busy;
            busyLog_.push_back(busy);
        };
        // What the shared apply flow does once confirmed, without its preview.
        s.ApplyFlow = [this](Progress*, std::vector<const Tweak*> enable, std::vector<const Tweak*> disable,
                             const QString& label, std::function<void()> done) {
            FlowSeen seen{{}, {}, label};
            for (const Tweak* t : enable) seen.enable.push_back(t->Id);
            for (const Tweak* t : disable) seen.disable.push_back(t->Id);
            flows_.push_back(seen);
            const std::string batch = label.toStdString();
            U::Run(
                [enable, disable, batch] {
                    auto off = Engine::ChangeMany(disable, false);
                    auto on = Engine::ChangeMany(enable, true);
                    Engine::RecordBatch(batch, on, off);
                    return 0;
                },
                [done](int) {
                    if (done) done();
                });
        };
        s.OpenFile = [this](const std::string& path) { opened_.push_back(path); };
        return s;
    }

    // Tweaks of the "work" mode whose apply and revert leave the machine exactly as it was.
    std::vector<const Tweak*> CleanTweaks(std::size_t count) {
        std::vector<const Tweak*> out;
        for (const std::string& id : Modes::TweakIds("work", nullptr)) {
            const Tweak* t = Catalog::ById(id);
            if (!t || t->Manual) continue;
            const JsonValue before = machine_.State();
            if (!Engine::Change(*t, true).Changed() || !Engine::Change(*t, false).Changed()) continue;
            if (Changes(before, machine_.State()).empty()) out.push_back(t);
            if (out.size() == count) break;
        }
        test::ForgetState();
        return out;
    }

    // Waits until everything queued so far (the answer's continuation too) has run.
    static void Drain() {
        bool reached = false;
        U::Post([&reached] { reached = true; });
        ASSERT_TRUE(WaitUntil([&] { return reached; }));
    }

    bool ToastArrived(std::size_t count) {
        return WaitUntil([&] { return toasts_.size() >= count; });
    }

    sim::testing::FreshMachine machine_;
    std::vector<ToastSeen> toasts_;
    std::vector<ConfirmSeen> confirms_;
    std::vector<std::string> events_;
    std::vector<FlowSeen> flows_;
    std::vector<std::string> opened_;
    std::vector<bool> busyLog_;
    std::function<void()> afterAdmin_;
    bool answer_ = true;
    bool trialBusy_ = false;
};

// ---- Modes ----

TEST_F(PagesSim, WithNoModeRecordedNormalIsActiveAndTheCardsShowTheirCounts) {
    ModesPage page(Services());
    QWidget* view = page.View();
    QWidget* normal = Child(view, "mode:normal");
    ASSERT_NE(normal, nullptr);
    ASSERT_EQ(Buttons(normal, "Activo").size(), 1u);
    EXPECT_FALSE(Buttons(normal, "Activo")[0]->isEnabled());
    EXPECT_TRUE(Buttons(normal, "Activar").empty());
    EXPECT_TRUE(Texts(normal).contains("Deshace los modos"));
    for (const UsageMode& mode : Modes::All()) {
        if (mode.Id == "normal") continue;
        QWidget* card = Child(view, QStringLiteral("mode:") + QString::fromUtf8(mode.Id.data(), mode.Id.size()));
        ASSERT_NE(card, nullptr) << mode.Id;
        const auto activate = Buttons(card, "Activar");
        ASSERT_EQ(activate.size(), 1u) << mode.Id;
        EXPECT_EQ(activate[0]->Kind(), mode.Risk == "Avanzado" ? BtnKind::Secondary : BtnKind::Primary) << mode.Id;
        EXPECT_TRUE(Texts(card).contains(QString::number(Modes::TweakIds(mode.Id, nullptr).size()) + " ajustes"))
            << mode.Id;
    }
}

TEST_F(PagesSim, SwitchingModesThroughThePage) {
    ModesPage page(Services());
    QWidget* view = page.View();
    const auto ids = Modes::TweakIds("gaming", nullptr);
    // A second switch asked for while the first runs is refused.
    bool wasSwitching = false;
    afterAdmin_ = [&] {
        wasSwitching = page.Switching();
        page.Activate("work");
    };
    Click(Buttons(Child(view, "mode:gaming"), "Activar").at(0));
    ASSERT_TRUE(WaitUntil([&] { return !toasts_.empty(); }));
    EXPECT_TRUE(wasSwitching);
    ASSERT_EQ(confirms_.size(), 1u);
    EXPECT_EQ(confirms_[0].title, "Activar el modo Gaming");
    EXPECT_EQ(confirms_[0].ok, "Activar");
    EXPECT_FALSE(confirms_[0].danger);
    EXPECT_EQ(confirms_[0].details.value(0),
              QStringLiteral("%1 ajustes nuevos (de %1 del modo); el resto ya los tienes.").arg(ids.size()));
    EXPECT_EQ(confirms_[0].details.value(1), "Plan de alto rendimiento.");

    EXPECT_EQ(toasts_[0].kind, "info");

    ASSERT_TRUE(WaitUntil([&] { return !page.Switching(); }));
    EXPECT_EQ(Modes::CurrentId(), "gaming");
    ASSERT_GE(toasts_.size(), 2u);
    EXPECT_TRUE(toasts_[1].message.startsWith("Modo Gaming activo. ")) << toasts_[1].message.toStdString();
    EXPECT_TRUE(toasts_[1].kind == "ok" || toasts_[1].kind == "warn");
    EXPECT_EQ(events_, (std::vector<std::string>{"admin:Activar el modo Gaming", "runtime", "badges"}));
    EXPECT_FALSE(page.Strip()->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return Buttons(Child(view, "mode:gaming"), "Activo").size() == 1u; }));
    EXPECT_EQ(Buttons(Child(view, "mode:normal"), "Activar").size(), 1u);

    // An unknown id (from the palette) is "normal", which undoes the mode.
    page.Activate("desconocido");
    ASSERT_TRUE(WaitUntil([&] { return confirms_.size() == 2u && !page.Switching() && Modes::CurrentId().empty(); }));
    EXPECT_EQ(confirms_[1].title, "Activar el modo Normal");
    EXPECT_EQ(confirms_[1].details.value(0),
              "Se deshacen los ajustes que activaron los modos y vuelve tu plan de energía original.");
    for (const std::string& id : ids) EXPECT_FALSE(Applied(id)) << id;
    ASSERT_TRUE(WaitUntil([&] { return Buttons(Child(view, "mode:normal"), "Activo").size() == 1u; }));
}

TEST_F(PagesSim, DecliningTheConfirmationChangesNothing) {
    answer_ = false;
    ModesPage page(Services());
    page.View();
    page.Activate("gaming");
    Drain();
    ASSERT_EQ(confirms_.size(), 1u);
    EXPECT_TRUE(events_.empty());
    EXPECT_FALSE(page.Switching());
    EXPECT_EQ(Modes::CurrentId(), "");
    EXPECT_TRUE(State::AppliedIds().empty());
}

// ---- History ----

TEST_F(PagesSim, AnEmptyHistoryShowsOnlyItsSentence) {
    HistoryPage page(Services());
    QWidget* view = page.View();
    ASSERT_NE(Child(view, "historyEmpty"), nullptr);
    EXPECT_EQ(page.BatchList()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_EQ(Buttons(view, "Restaurar todo lo de KORVANE").size(), 1u);
    Click(Buttons(view, "Abrir registro de actividad").at(0));
    EXPECT_EQ(opened_, (std::vector<std::string>{Paths::LogFile().string()}));
}

TEST_F(PagesSim, BatchesShowTheirItemsAndTheUndoButtonsThatStillApply) {
    const auto tweaks = CleanTweaks(2);
    ASSERT_EQ(tweaks.size(), 2u);
    Engine::RecordBatch("Prueba", Engine::ChangeMany(tweaks, true), {});
    // Switched off elsewhere since: no "Deshacer" for it any more.
    ASSERT_TRUE(Engine::Change(*tweaks[1], false).Changed());

    HistoryPage page(Services());
    QWidget* view = page.View();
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
    EXPECT_TRUE(Texts(second).contains("Activado"));
    EXPECT_TRUE(Buttons(second, "Deshacer").empty());
    EXPECT_FALSE(card->findChild<Expander*>()->Expanded());
}

TEST_F(PagesSim, UndoingABatchRestoresTheMachineAndMarksItUndone) {
    const auto tweaks = CleanTweaks(2);
    ASSERT_EQ(tweaks.size(), 2u);
    const JsonValue before = machine_.State();
    Engine::RecordBatch("Prueba", Engine::ChangeMany(tweaks, true), {});
    ASSERT_FALSE(Changes(before, machine_.State()).empty());
    const std::string id = Json::Str(Engine::History().back(), "id");

    HistoryPage page(Services());
    QWidget* view = page.View();
    Click(Buttons(Child(view, QString::fromStdString("batch:" + id)), "Deshacer todo el bloque").at(0));
    EXPECT_EQ(events_, (std::vector<std::string>{"admin:Deshacer cambios"}));
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(toasts_[0].kind, "ok") << toasts_[0].message.toStdString();
    EXPECT_EQ(toasts_[0].message.toStdString(),
              Engine::Summary({ChangeResult{"a", "a", Outcome::Ok, ""}, ChangeResult{"b", "b", Outcome::Ok, ""}}).Text);
    EXPECT_FALSE(page.Strip()->isVisible());
    EXPECT_TRUE(State::AppliedIds().empty());
    EXPECT_EQ(Changes(before, machine_.State()), std::vector<std::string>{});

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
    Engine::RecordBatch("Prueba", Engine::ChangeMany({tweaks[0]}, true), Engine::ChangeMany({tweaks[1]}, false));
    const std::string id = Json::Str(Engine::History().back(), "id");

    HistoryPage page(Services());
    QWidget* view = page.View();
    const QString batch = QString::fromStdString("batch:" + id);
    Click(Buttons(Child(Child(view, batch), QString::fromStdString("item:" + tweaks[0]->Id)), "Deshacer").at(0));
    ASSERT_TRUE(WaitUntil([&] { return !Applied(tweaks[0]->Id) && Engine::History().size() == 2u; }));
    ASSERT_EQ(flows_.size(), 1u);
    EXPECT_EQ(flows_[0].disable, std::vector<std::string>{tweaks[0]->Id});
    EXPECT_TRUE(flows_[0].enable.empty());
    EXPECT_EQ(flows_[0].label, QString::fromStdString("Deshacer: " + Catalog::DisplayTitle(*tweaks[0])));
    EXPECT_EQ(Changes(before, machine_.State()), std::vector<std::string>{});
    // Repainted: the item no longer offers its undo.
    ASSERT_TRUE(WaitUntil([&] {
        QWidget* item = Child(Child(view, batch), QString::fromStdString("item:" + tweaks[0]->Id));
        return item && Buttons(item, "Deshacer").empty();
    }));

    // A tweak the batch switched off and that is still off is switched on again.
    Click(Buttons(Child(Child(view, batch), QString::fromStdString("item:" + tweaks[1]->Id)), "Deshacer").at(0));
    ASSERT_TRUE(WaitUntil([&] { return Applied(tweaks[1]->Id); }));
    EXPECT_EQ(flows_.at(1).enable, std::vector<std::string>{tweaks[1]->Id});
    EXPECT_TRUE(flows_.at(1).disable.empty());
}

TEST_F(PagesSim, TheTryOutCardCountsMinutesAndIsKept) {
    const auto tweaks = CleanTweaks(1);
    ASSERT_EQ(tweaks.size(), 1u);
    ScopedManualClock clock;
    const JsonValue batch = Engine::RecordBatch("Optimización manual", Engine::ChangeMany(tweaks, true), {});
    Engine::StartTrial(batch, 5);
    clock->Advance(std::chrono::seconds(5 * 60 - 90));

    HistoryPage page(Services());
    QWidget* view = page.View();
    QWidget* card = Child(view, "trialCard");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(Texts(card).contains("MODO «PROBAR» ACTIVO"));
    EXPECT_TRUE(Texts(card).contains("Optimización manual"));
    EXPECT_TRUE(Texts(card).contains("Se deshace solo en 2 minutos si no lo confirmas."));
    clock->Advance(std::chrono::seconds(120));
    page.Paint();
    EXPECT_TRUE(Texts(Child(view, "trialCard")).contains("Se deshace solo en 0 minutos si no lo confirmas."));

    Click(Buttons(Child(view, "trialCard"), "Conservar").at(0));
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(toasts_[0].message, "Cambios conservados.");
    EXPECT_EQ(toasts_[0].kind, "ok");
    EXPECT_EQ(busyLog_, (std::vector<bool>{true, false}));
    EXPECT_FALSE(Engine::CurrentTrial().has_value());
    EXPECT_EQ(Child(view, "trialCard"), nullptr);
    EXPECT_TRUE(Applied(tweaks[0]->Id));
}

TEST_F(PagesSim, TryOutButtonsWaitForTheTicksRollbackAndUndoNowHoldsTheFlag) {
    const auto tweaks = CleanTweaks(2);
    ASSERT_EQ(tweaks.size(), 2u);
    const JsonValue before = machine_.State();
    Engine::StartTrial(Engine::RecordBatch("Optimización manual", Engine::ChangeMany(tweaks, true), {}), 5);

    HistoryPage page(Services());
    QWidget* view = page.View();
    trialBusy_ = true;  // the tick's rollback is running
    Click(Buttons(Child(view, "trialCard"), "Conservar").at(0));
    Click(Buttons(Child(view, "trialCard"), "Deshacer ahora").at(0));
    ASSERT_EQ(toasts_.size(), 2u);
    for (const ToastSeen& t : toasts_) EXPECT_EQ(t.kind, "info");
    EXPECT_TRUE(busyLog_.empty());
    EXPECT_TRUE(Engine::CurrentTrial().has_value());

    trialBusy_ = false;
    Click(Buttons(Child(view, "trialCard"), "Deshacer ahora").at(0));
    EXPECT_TRUE(trialBusy_) << "held while the rollback runs";
    ASSERT_TRUE(ToastArrived(3));
    EXPECT_EQ(toasts_[2].message, "2 cambios deshechos.");
    EXPECT_EQ(busyLog_, (std::vector<bool>{true, false}));
    EXPECT_FALSE(Engine::CurrentTrial().has_value());
    EXPECT_EQ(Child(view, "trialCard"), nullptr);
    EXPECT_EQ(Changes(before, machine_.State()), std::vector<std::string>{});
}

TEST_F(PagesSim, KeepingATryOutThatWasRolledBackMeanwhileSaysSo) {
    const auto tweaks = CleanTweaks(1);
    ASSERT_EQ(tweaks.size(), 1u);
    Engine::StartTrial(Engine::RecordBatch("Optimización manual", Engine::ChangeMany(tweaks, true), {}), 5);
    HistoryPage page(Services());
    QWidget* view = page.View();
    Engine::RollbackTrial();  // the tick got there first
    Click(Buttons(Child(view, "trialCard"), "Conservar").at(0));
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(toasts_[0].kind, "warn") << toasts_[0].message.toStdString();
    EXPECT_NE(toasts_[0].message, "Cambios conservados.");
    EXPECT_EQ(Child(view, "trialCard"), nullptr);
}

TEST_F(PagesSim, RestoreAllBringsEveryTweakAndInterruptSettingBack) {
    const auto tweaks = CleanTweaks(2);
    ASSERT_EQ(tweaks.size(), 2u);
    const std::vector<MsiDevice> devices = MsiIrq::List();
    ASSERT_FALSE(devices.empty());
    const JsonValue before = machine_.State();
    Engine::RecordBatch("Prueba", Engine::ChangeMany(tweaks, true), {});
    ASSERT_TRUE(MsiIrq::SetMsi(devices.front(), !devices.front().MsiEnabled));

    HistoryPage page(Services());
    QWidget* view = page.View();
    Click(Buttons(view, "Restaurar todo lo de KORVANE").at(0));
    ASSERT_TRUE(ToastArrived(1));
    ASSERT_EQ(confirms_.size(), 1u);
    EXPECT_EQ(confirms_[0].title, "Restaurar todo");
    EXPECT_EQ(confirms_[0].body, "Se revierten los 2 ajustes que KORVANE aplicó. Lo que no cambió KORVANE no se toca.");
    EXPECT_EQ(confirms_[0].ok, "Restaurar todo");
    EXPECT_TRUE(confirms_[0].danger);
    EXPECT_EQ(events_, (std::vector<std::string>{"admin:Restaurar todo"}));
    EXPECT_TRUE(toasts_[0].message.endsWith(". Reinicia Windows para terminar.")) << toasts_[0].message.toStdString();
    EXPECT_TRUE(State::AppliedIds().empty());
    EXPECT_EQ(Engine::History().back()["label"], "Restaurar todo");
    for (const MsiDevice& d : MsiIrq::List()) EXPECT_FALSE(d.Changed) << d.Name;
    EXPECT_EQ(MsiIrq::List(), devices);
    EXPECT_EQ(Changes(before, machine_.State()), std::vector<std::string>{});
}

TEST_F(PagesSim, RestoreAllWithNothingAppliedStillAsksAndRecordsNoBatch) {
    HistoryPage page(Services());
    QWidget* view = page.View();
    Click(Buttons(view, "Restaurar todo lo de KORVANE").at(0));
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(confirms_.at(0).body,
              "Se revierten los 0 ajustes que KORVANE aplicó. Lo que no cambió KORVANE no se toca.");
    EXPECT_EQ(toasts_[0].message.toStdString(), Engine::Summary({}).Text + " Reinicia Windows para terminar.");
    EXPECT_EQ(toasts_[0].kind, "ok");
    EXPECT_TRUE(Engine::History().empty());
    ASSERT_NE(Child(view, "historyEmpty"), nullptr);
}

TEST_F(PagesSim, DecliningRestoreAllChangesNothing) {
    const auto tweaks = CleanTweaks(1);
    ASSERT_EQ(tweaks.size(), 1u);
    Engine::ChangeMany(tweaks, true);
    answer_ = false;
    HistoryPage page(Services());
    Click(Buttons(page.View(), "Restaurar todo lo de KORVANE").at(0));
    Drain();
    ASSERT_EQ(confirms_.size(), 1u);
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(Applied(tweaks[0]->Id));
}

#ifndef KZ_UI_GALLERY_DIR
#define KZ_UI_GALLERY_DIR "ui-gallery"
#endif

// The look review: both pages in their main states, as PNG files under the
// build folder (nothing is compared).
void Picture(QWidget* view, const QString& name, int height) {
    view->resize(1040, height);
    view->show();
    QCoreApplication::processEvents();
    const QString dir = QStringLiteral(KZ_UI_GALLERY_DIR) + "/pages";
    QDir().mkpath(dir);
    EXPECT_TRUE(testing::Render(*view, 1.0, Th::Bg).save(dir + "/" + name + ".png")) << name.toStdString();
}

TEST_F(PagesSim, PicturesForTheLookReview) {
    {
        HistoryPage empty(Services());
        Picture(empty.View(), "history-empty", 420);
    }
    const auto tweaks = CleanTweaks(3);
    ASSERT_EQ(tweaks.size(), 3u);
    Engine::RecordBatch("Optimización manual", Engine::ChangeMany({tweaks[0], tweaks[1]}, true), {});
    const JsonValue undone = Engine::RecordBatch("Modo Trabajo", Engine::ChangeMany({tweaks[2]}, true),
                                                 {ChangeResult{tweaks[0]->Id, "", Outcome::Failed, "no"}});
    Engine::UndoBatch(Json::Str(undone, "id"));
    Engine::StartTrial(Engine::History().front(), 10);
    HistoryPage history(Services());
    QWidget* view = history.View();
    for (Expander* e : view->findChildren<Expander*>()) e->SetExpanded(true);
    history.Strip()->Set(0.4, "Deshaciendo: un ajuste con un nombre bastante largo…");
    Picture(view, "history", 900);

    ModesPage modes(Services());
    ASSERT_TRUE(State::Update([](JsonValue& doc) {
        doc[std::string(Modes::kStateKey)] = JsonValue{{"id", "gaming"}};
    }));
    Picture(modes.View(), "modes", 1500);
}

}  // namespace
}  // namespace kz::ui
