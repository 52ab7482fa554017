// The assistant page: offscreen with a recording apply flow and analyses the
// test releases (goal preference, context card, levels, custom picks, the
// expanders, stale results), then inside the program's own window on a fresh
// simulated machine, applying what it proposes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/engine/apply_work.h"
#include "core/engine/catalog.h"
#include "core/engine/guide.h"
#include "core/storage/app_prefs.h"
#include "core/storage/json_file.h"
#include "core/storage/preferences.h"
#include "core/storage/state.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/expander.h"
#include "ui/modal_layer.h"
#include "ui/page_registry.h"
#include "ui/pages/optimization/guide_page.h"
#include "ui/switch.h"
#include "ui/text_block.h"
#include "ui/theme.h"

#ifndef KZ_UI_GALLERY_DIR
// Fallback for builds that don't pass a folder. It has to stay a string literal, because the last
// test joins it to the file names by literal concatenation. Being relative, it resolves against
// the working directory of the test run.
#define KZ_UI_GALLERY_DIR "ui-gallery"
#endif

namespace kz::ui {
namespace {

using testing::ButtonIn;
using testing::Click;
using testing::WaitUntil;

// Walks the whole widget tree under root without looking at visibility, so text inside a collapsed
// expander is returned too. A null root gives an empty list, which makes a missing panel fail the
// text check instead of crashing the test.
QStringList Texts(QWidget* root) {
    QStringList out;
    if (!root) return out;
    for (TextBlock* t : root->findChildren<TextBlock*>()) out << t->text();
    return out;
}

// Compares whole blocks: the text must equal one TextBlock's content exactly. For a line whose
// tail varies or doesn't matter, HasTextStarting compares the beginning only.
bool HasText(QWidget* root, const QString& text) {
    return Texts(root).contains(text);
}

bool HasTextStarting(QWidget* root, const QString& start) {
    for (const QString& t : Texts(root))
        if (t.startsWith(start)) return true;
    return false;
}

// Builds a tweak that passes each level's filter: profile "basic", with Risk, Breaks and Restart
// left at their defaults. Fixture() then changes just the field that should make one tweak drop
// out.
Tweak Make(std::string id, std::string sec = "rendimiento") {
    Tweak t;
    t.Id = std::move(id);
    t.Sec = std::move(sec);
    t.Profile = "basic";
    t.Title = "Ajuste " + t.Id;
    t.Desc = "Descripción de " + t.Id;
    return t;
}

// Five plain recommendations, three that the levels filter out, one to
// revert, and 75 optional ones.
const std::vector<Tweak>& Fixture() {
    // Built once and kept for the life of the process. F() hands out pointers into this vector and
    // the guide results carry them, so the list must not grow or be rebuilt after the first call.
    static const std::vector<Tweak> list = [] {
        std::vector<Tweak> l;
        for (int i = 1; i <= 5; ++i) l.push_back(Make("t_rec" + std::to_string(i)));
        Tweak risky = Make("t_risky");
        risky.Risk = "Riesgoso";
        l.push_back(risky);
        Tweak medium = Make("t_medium");
        medium.Profile = "medium";
        l.push_back(medium);
        Tweak breaks = Make("t_breaks");
        breaks.Breaks = {"Game Bar"};
        breaks.Restart = "reboot";
        l.push_back(breaks);
        l.push_back(Make("t_rev", "servicios"));
        // Starting at 100 gives ids of equal width, t_opt100 to t_opt174. Result() rebuilds the
        // same ids from the same offset, so both loops have to change together.
        for (int i = 0; i < 75; ++i) l.push_back(Make("t_opt" + std::to_string(100 + i), "sistema"));
        return l;
    }();
    return list;
}

// Returns null for an id that isn't in Fixture(), and Result() stores the pointer without checking
// it. A Shape may therefore name only fixture ids.
const Tweak* F(std::string_view id) {
    for (const Tweak& t : Fixture())
        if (t.Id == id) return &t;
    return nullptr;
}

// What one goal's analysis should return, written as ids. Result() turns it into a GuideResult,
// and optional is a count because those entries differ only in their number.
struct Shape {
    std::vector<std::string> recommended;
    std::vector<std::string> revert;
    int optional = 0;
};

// Puts reverts first, then recommendations, then optional entries, keeping the order of the ids in
// each group; the tests compare the applied lists in that same order. An unknown goal falls back
// to "gaming". shape.optional may not go above 75, since F() has no tweak past t_opt174 and would
// put a null pointer in the result.
GuideResult Result(const std::string& goalId, const Shape& shape) {
    GuideResult r;
    r.Goal = Guide::GoalOf(goalId) ? *Guide::GoalOf(goalId) : *Guide::GoalOf("gaming");
    for (const std::string& id : shape.revert) r.Items.push_back({F(id), "revert", "Motivo"});
    for (const std::string& id : shape.recommended) r.Items.push_back({F(id), "recommended", "Consejo"});
    for (int i = 0; i < shape.optional; ++i)
        r.Items.push_back({F("t_opt" + std::to_string(100 + i)), "optional", "No es necesario para este objetivo."});
    return r;
}

// One request the page made to the apply hook. The done callback is kept and not run, so a test
// decides when the apply flow "finishes" by calling it.
struct ApplyCall {
    std::vector<std::string> enable;
    std::vector<std::string> disable;
    QString label;
    bool offerTrial = false;
    std::function<void()> done;
};

// Turns the tweak pointers into ids, so that the expected lists can be written as plain strings
// and a mismatch prints something readable.
std::vector<std::string> Ids(const Apply::TweakList& list) {
    std::vector<std::string> out;
    for (const Tweak* t : list) out.push_back(t->Id);
    return out;
}

// The page on the program's window services, with a context, a shape per goal
// and a recording apply flow; analyses of a held goal wait for Release().
class GuidePageTest : public testing::RealWindow {
protected:
    // The window has to be open before a page exists, because Page() takes its services and its W
    // pointer from window_. The page itself isn't made here, which leaves each test free to change
    // shapes_, context_ or snapshot_ first.
    void SetUp() override {
        RealWindow::SetUp();
        Open();
    }
    void TearDown() override {
        // Must come before the wait: a worker still blocked on the gate would never lower
        // running_, and the wait below could not succeed.
        Release();
        // Let held workers finish before the page and the window go.
        WaitUntil([this] { return running_->load() == 0; });
        // The page holds a raw pointer to the window and services made from it, so it has to go
        // before the base class takes the window down.
        page_.reset();
        RealWindow::TearDown();
    }

    // Makes the page on first use and returns the same one afterwards. Once a test resets page_,
    // the next call builds a new page with the same hooks, which is how a program restart is
    // imitated.
    GuidePage& Page() {
        if (page_) return *page_;
        WindowServices services = PageServices(window_.get());
        // Reads the member at call time instead of copying it, so a test can set snapshot_ after
        // the page exists and have the next repaint pick it up.
        services.CachedSnapshot = [this] { return snapshot_; };
        GuideHooks hooks;
        // The context, shapes, gate and counter are captured as shared pointers rather than
        // through this. A worker that is still running keeps them alive on its own.
        auto context = context_;
        hooks.readContext = [context] { return *context; };
        auto shapes = shapes_;
        auto gate = gate_;
        auto running = running_;
        hooks.analyze = [shapes, gate, running](const std::string& goal, const std::optional<Snapshot>&,
                                                const Presets::IdSet&) {
            // Raised before the gate and lowered after the result is built, so zero means no
            // worker is inside this hook. It doesn't mean the page has received the result yet;
            // Settle() and the tests process events for that.
            ++*running;
            std::shared_future<void> wait;
            {
                // The lock covers only the copy of the future. If the worker waited while holding
                // it, Release() could not take the lock to fulfil the promise, and both threads
                // would hang.
                std::lock_guard lock(gate->lock);
                if (gate->held == goal) wait = gate->future;
            }
            if (wait.valid()) wait.wait();
            // A goal without an entry in shapes_ gets an empty result instead of a failure. The
            // map is read here without a lock, so tests edit it before the page starts its first
            // analysis.
            const auto it = shapes->find(goal);
            GuideResult r = Result(goal, it != shapes->end() ? it->second : Shape{});
            --*running;
            return r;
        };
        // Records the request and changes nothing. It runs no confirmation and no work, so the
        // page stays as it was until the test calls the stored done.
        hooks.apply = [this](Progress&, Apply::TweakList enable, Apply::TweakList disable, const QString& label,
                             const WindowServices&, std::function<void()> done, bool offerTrial) {
            calls_.push_back({Ids(enable), Ids(disable), label, offerTrial, std::move(done)});
        };
        page_ = std::make_unique<GuidePage>(services, hooks);
        page_->W = window_.get();
        page_->View()->resize(1100, 900);
        return *page_;
    }

    // Shows the page and waits for its analysis (and the context reader's).
    GuidePage& Ready() {
        GuidePage& page = Page();
        page.View()->show();
        // The right-hand side tests whether the optional is empty, not whether it is false. A
        // context on cable (false) is still waited for, while a context with no connection value
        // at all would skip the wait, since the page could never show one.
        EXPECT_TRUE(WaitUntil([&] { return page.Context().wifi.has_value() || !context_->wifi; }));
        // Waiting for Pending() to clear is not enough on its own: the review button is part of
        // the painted result, and callers use it straight away.
        EXPECT_TRUE(WaitUntil([&] { return !page.Pending() && page.ReviewButton(); }));
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        return page;
    }
    // Waits until the page has its answer and no worker is left, then lets posted events run so
    // that repaints and layout are done. Don't call it while the goal under analysis is held,
    // because running_ can't reach zero before Release(). The ASSERT leaves only this helper, not
    // the calling test.
    void Settle(GuidePage& page) {
        ASSERT_TRUE(WaitUntil([&] { return !page.Pending() && running_->load() == 0; }));
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    // Call this before the action that starts the analysis; a worker that has already passed the
    // gate is not stopped. A promise can be fulfilled only once, so each Hold() makes a new one.
    // One goal can be held at a time.
    void Hold(const std::string& goal) {
        std::lock_guard lock(gate_->lock);
        gate_->promise = std::promise<void>();
        gate_->future = gate_->promise.get_future().share();
        gate_->held = goal;
    }
    // Does nothing when no goal is held, so TearDown() can call it after any test. Without that
    // check a second call would throw, because the promise is already fulfilled. Clearing held
    // also lets later analyses of the goal through.
    void Release() {
        std::lock_guard lock(gate_->lock);
        if (gate_->held.empty()) return;
        gate_->held.clear();
        gate_->promise.set_value();
    }

    // Gives an empty string when there is no page or no button, so a comparison fails with a
    // readable message instead of a crash.
    QString ReviewText() { return page_ && page_->ReviewButton() ? page_->ReviewButton()->LabelText() : QString(); }
    // Finds a verdict group by its object name. Null means the group was not painted, and several
    // tests rely on that to prove that a status is absent.
    Expander* StatusExpander(const char* status) {
        return page_->ResultPanel()->findChild<Expander*>(QStringLiteral("status:") + status);
    }
    // Needs an existing page, so Ready() comes first. It settles afterwards because the result
    // panel may be painted anew after a level change, and widgets looked up earlier shouldn't be
    // reused.
    void ClickLevel(const char* id) {
        Click(page_->LevelsPanel()->findChild<QWidget*>(QStringLiteral("level:") + id));
        Settle(*page_);
    }

    // Holds back the analysis of one goal. The lock guards the other three fields; workers take
    // their own copy of the shared future, so several can wait on one promise.
    struct Gate {
        std::mutex lock;
        std::string held;
        std::promise<void> promise;
        std::shared_future<void> future;
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
    // On cable, with one game. That single game is what yields the "Juegas a Juego A." reason in
    // the recommendation rows.
    std::shared_ptr<GuideContext> context_ = std::make_shared<GuideContext>(GuideContext{false, {"Juego A"}});
    // Each goal covers a different case: "gaming" has a risky tweak and a revert, "competitive"
    // has a medium tweak, one that breaks something and more optional entries than the page
    // paints, and "work" is five plain recommendations with nothing to revert.
    std::shared_ptr<std::map<std::string, Shape>> shapes_ =
        std::make_shared<std::map<std::string, Shape>>(std::map<std::string, Shape>{
            {"gaming", {{"t_rec1", "t_rec2", "t_rec3", "t_rec4", "t_rec5", "t_risky"}, {"t_rev"}, 0}},
            {"competitive", {{"t_rec1", "t_medium", "t_breaks"}, {}, 75}},
            {"work", {{"t_rec1", "t_rec2", "t_rec3", "t_rec4", "t_rec5"}, {}, 0}},
        });
    // Empty by default, so the context card shows its reading line and the memory sentence stays
    // out of the reasons.
    std::optional<Snapshot> snapshot_;
    std::vector<ApplyCall> calls_;
    std::unique_ptr<GuidePage> page_;
};

TEST_F(GuidePageTest, FirstRunIsGamingAndAChosenGoalIsKeptAfterARestart) {
    GuidePage& page = Ready();
    EXPECT_EQ(page.Goal(), "gaming");
    auto* gaming = page.GoalsPanel()->findChild<Btn*>("goal:gaming");
    auto* work = page.GoalsPanel()->findChild<Btn*>("goal:work");
    ASSERT_TRUE(gaming && work);
    EXPECT_EQ(gaming->Kind(), BtnKind::Primary);
    EXPECT_EQ(work->Kind(), BtnKind::Secondary);
    // The tooltip carries paragraph tags and non-breaking spaces around the plain description.
    // Both are removed so that the comparison is about the words and not the wrapping.
    QString tip = work->toolTip();
    tip.replace(QChar(0xA0), QLatin1Char(' ')).remove(QStringLiteral("<p>")).remove(QStringLiteral("</p>"));
    EXPECT_EQ(tip.toStdString(), Guide::GoalOf("work")->Description);

    Click(work);
    Settle(page);
    EXPECT_EQ(page.Goal(), "work");
    EXPECT_EQ(page.GoalsPanel()->findChild<Btn*>("goal:work")->Kind(), BtnKind::Primary);
    EXPECT_TRUE(HasText(page.ResultPanel(), "TRABAJO Y ESTUDIO · EQUILIBRADA"));

    // A later run reads the file again.
    page_.reset();
    App::ResetPrefsForTests();
    // Checks the file on its own before the new page is made, and passes it through Clean() so
    // that a goal rejected as invalid would show up here as an empty string.
    EXPECT_EQ(Json::Str(Preferences::Clean(JsonFile::LoadObject(Preferences::Path())), "goal", ""), "work");
    // page_ was reset above, so this builds a second page. With the preferences reset as well, the
    // goal has to come from the saved file and not from the first page.
    EXPECT_EQ(Ready().Goal(), "work");
}

TEST(GuidePageRules, ContextLines) {
    Snapshot s;
    s.OsName = "Windows 11 Pro";
    s.OsBuild = "22631";
    s.Cpu = "Ryzen 5 5600X";
    s.Threads = 12;
    s.Gpus.resize(2);
    s.Gpus[0].Name = "RTX 3060";
    s.Gpus[1].Name = "Radeon Graphics";
    // Not a whole number on purpose: 15.6 is expected as "16 GB". The single module set below adds
    // "en un solo módulo", which the desktop case with two modules must not show.
    s.RamGb = 15.6;
    s.RamModules = 1;
    s.SystemDriveMedia = "HDD";
    s.IsLaptop = true;
    // One more than the line shows: the expected text stops at F, and G is left out without any
    // sign of it.
    const std::vector<std::string> seven{"A", "B", "C", "D", "E", "F", "G"};
    EXPECT_EQ(GuidePage::ContextLines(nullptr, true, seven), QStringList{"Leyendo tu equipo…"});
    const QStringList lines = GuidePage::ContextLines(&s, true, seven);
    EXPECT_EQ(lines,
              (QStringList{"Windows 11 Pro (compilación 22631) · portátil", "Ryzen 5 5600X · 12 hilos",
                           "RTX 3060, Radeon Graphics", "16 GB de RAM en un solo módulo · Windows en disco duro (HDD)",
                           "Conectado por Wi-Fi", "Juegos: A, B, C, D, E, F"}));
    // OS, processor and GPU fields stay at their defaults. The expected lines show that an empty
    // value leaves its line blank or half filled instead of removing it, so positions 3, 4 and 5
    // keep their meaning.
    Snapshot desktop;
    desktop.RamGb = 32;
    desktop.RamModules = 2;
    desktop.SystemDriveMedia = "SSD";
    const QStringList cable = GuidePage::ContextLines(&desktop, false, {});
    EXPECT_EQ(cable[0], " (compilación ) · equipo de escritorio");
    EXPECT_EQ(cable[2], "");
    EXPECT_EQ(cable[3], "32 GB de RAM · Windows en SSD");
    EXPECT_EQ(cable[4], "Conectado por cable");
    EXPECT_EQ(cable[5], "No se detectaron juegos abiertos ni con perfil");
    // Three states, not two: an empty optional means the connection is still being checked, and
    // must not read as cable, which is what false stands for.
    EXPECT_EQ(GuidePage::ContextLines(&desktop, std::nullopt, {})[4], "Conexión: comprobando…");
}

TEST(GuidePageRules, WhySentences) {
    Snapshot desktop;
    desktop.RamGb = 8;
    desktop.SystemDriveMedia = "NVMe";
    // Zero gigabytes stands for "not measured". Taken literally it would be the lowest memory of
    // all, yet the expected reason has no memory sentence.
    Snapshot unmeasured = desktop;
    unmeasured.RamGb = 0;
    Snapshot laptop = desktop;
    laptop.IsLaptop = true;
    laptop.SystemDriveMedia = "HDD";
    // The order matters in the second list: the first game is the one named, and the rest become
    // "y otros".
    const std::vector<std::string> one{"Juego A"}, two{"Juego B", "Juego A"};
    auto tweak = [](const char* id, const char* sec, const char* tip = "") {
        Tweak t = Make(id, sec);
        t.Tip = tip;
        return t;
    };
    // One row per rule, with the reason written out in full. A null snapshot means the machine
    // hasn't been read, and an empty why means that no sentence applies. The latencia rows change
    // one condition at a time: the Wi-Fi sentence needs that section, "tcp" in the id and a
    // connection known to be Wi-Fi.
    struct Case {
        const char* what;
        Tweak tweak;
        std::vector<std::string> games;
        std::optional<bool> wifi;
        const Snapshot* snapshot;
        QString why;
    } cases[] = {
        {"one game, low memory", tweak("perf_x", "rendimiento"), one, false, &desktop,
         "Juegas a Juego A. Con 8 GB de RAM conviene liberar recursos."},
        {"memory not measured", tweak("perf_x", "rendimiento"), one, false, &unmeasured, "Juegas a Juego A."},
        {"several games, no snapshot", tweak("in_x", "input", "Consejo."), two, std::nullopt, nullptr,
         "Juegas a Juego B y otros. Consejo."},
        {"tcp on Wi-Fi",
         tweak("lat_tcp_x", "latencia"),
         {},
         true,
         nullptr,
         "Estás por Wi-Fi: el cable mejora más que cualquier ajuste de red."},
        {"tcp on a cable", tweak("lat_tcp_x", "latencia"), {}, false, nullptr, ""},
        {"tcp, connection unknown", tweak("lat_tcp_x", "latencia"), {}, std::nullopt, nullptr, ""},
        {"Wi-Fi, no tcp in the id", tweak("lat_nagle", "latencia"), {}, true, nullptr, ""},
        {"tcp outside latencia", tweak("net_tcp_x", "red"), {}, true, nullptr, ""},
        {"cpu on a desktop", tweak("cpu_x", "cpu"), {}, false, &desktop, "Equipo de escritorio: no gasta batería."},
        {"cpu on a laptop", tweak("cpu_x", "cpu"), {}, false, &laptop, ""},
        {"privacy, tip repeats it",
         tweak("priv_x", "privacidad", "Menos procesos de Windows enviando datos en segundo plano."),
         {},
         false,
         nullptr,
         "Menos procesos de Windows enviando datos en segundo plano."},
        {"services", tweak("svc_x", "servicios"), {}, false, nullptr, "Servicio que no necesitas para este objetivo."},
        {"storage on a hard disk",
         tweak("st_x", "almacenamiento"),
         {},
         false,
         &laptop,
         "Windows está en un disco duro."},
        {"storage on NVMe", tweak("st_x", "almacenamiento"), {}, false, &desktop, "Windows está en un NVMe."},
        {"storage without a snapshot", tweak("st_x", "almacenamiento"), {}, false, nullptr, ""},
        {"section names are exact", tweak("perf_x", "Rendimiento"), one, false, &desktop, ""},
    };
    // Compared as std::string so that a failure prints the text, with the row's name after it. In
    // the privacy row the tip equals the section's own sentence, and it must appear once, not
    // twice.
    for (const Case& c : cases)
        EXPECT_EQ(GuidePage::Why(c.tweak, c.games, c.wifi, c.snapshot).toStdString(), c.why.toStdString()) << c.what;
    EXPECT_EQ(GuidePage::LevelName("conservative"), "Conservadora");
    EXPECT_EQ(GuidePage::LevelName("custom"), "Personalizada");
    // A level name that isn't known falls back to the balanced label, so a bad stored value still
    // shows something sensible.
    EXPECT_EQ(GuidePage::LevelName("nada"), "Equilibrada");
}

TEST_F(GuidePageTest, ContextCardWithAndWithoutASnapshot) {
    *context_ = GuideContext{true, {"A", "B", "C", "D", "E", "F", "G"}};
    GuidePage& page = Ready();
    // The connection and the games are already known at this point, but without a snapshot the
    // card shows just the reading line.
    EXPECT_EQ(Texts(page.ContextPanel()), QStringList{"Leyendo tu equipo…"});
    Snapshot s;
    s.RamGb = 16;
    s.SystemDriveMedia = "SSD";
    snapshot_ = s;
    // Setting snapshot_ notifies nobody. The card changes because this repaint asks the services
    // for the snapshot again.
    page.PaintContext();
    const QStringList lines = Texts(page.ContextPanel());
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[4], "Conectado por Wi-Fi");
    EXPECT_EQ(lines[5], "Juegos: A, B, C, D, E, F");
}

TEST_F(GuidePageTest, BalancedHandsTheRecommendedListWithoutRiskyAndTheRevertsWithTheTryOut) {
    GuidePage& page = Ready();
    EXPECT_EQ(ReviewText(), "Revisar y aplicar (6)");  // five plus one revert, never the risky one
    // The analysis did return t_risky as recommended, so its absence shows that the page filtered
    // it for this level.
    EXPECT_FALSE(page.ResultPanel()->findChild<QWidget*>("guideRow:t_risky"));
    EXPECT_TRUE(HasText(page.ResultPanel(), "5 cambios recomendados"));
    EXPECT_TRUE(
        HasText(page.ResultPanel(), "También se desactivan 1 ajustes que tienes y no convienen para este objetivo."));
    EXPECT_TRUE(HasText(page.ResultPanel(), "Por qué te lo recomendamos: Juegas a Juego A."));
    ASSERT_TRUE(StatusExpander("revert"));
    EXPECT_FALSE(StatusExpander("revert")->Expanded());
    EXPECT_EQ(StatusExpander("revert")->Header()->text(), "Conviene desactivar (1)");

    Click(page.ReviewButton());
    ASSERT_EQ(calls_.size(), 1u);
    // Checks the order as well as the content: the ids are handed over as the analysis listed
    // them.
    EXPECT_EQ(calls_[0].enable, (std::vector<std::string>{"t_rec1", "t_rec2", "t_rec3", "t_rec4", "t_rec5"}));
    EXPECT_EQ(calls_[0].disable, std::vector<std::string>{"t_rev"});
    EXPECT_EQ(calls_[0].label, "Asistente: Juegos · Equilibrada");
    EXPECT_TRUE(calls_[0].offerTrial);
}

TEST_F(GuidePageTest, ConservativeKeepsOnlyBasicLowRiskTweaksAndNeverReverts) {
    (*shapes_)["gaming"] = {{"t_rec1", "t_medium", "t_breaks"}, {"t_rev"}, 0};
    GuidePage& page = Ready();
    // Three recommendations plus one revert. Balanced accepts the medium profile and the tweak
    // that breaks something; of this test's tweaks, only the conservative level drops them.
    EXPECT_EQ(ReviewText(), "Revisar y aplicar (4)");
    ASSERT_TRUE(page.ResultPanel()->findChild<QWidget*>("guideRow:t_breaks"));
    EXPECT_TRUE(HasText(page.ResultPanel(), "Quita: Game Bar"));
    EXPECT_TRUE(HasText(page.ResultPanel(), "Reinicio"));
    ClickLevel("conservative");
    EXPECT_EQ(page.CurrentLevel(), "conservative");
    // From four to one: t_medium goes for its profile, t_breaks for what it removes or restarts,
    // and the revert isn't handed over. t_breaks sets both Breaks and Restart, so this doesn't
    // tell which of the two excludes it.
    EXPECT_EQ(ReviewText(), "Revisar y aplicar (1)");
    EXPECT_TRUE(HasText(page.ResultPanel(), "1 cambio recomendado"));
    EXPECT_FALSE(HasTextStarting(page.ResultPanel(), "También se desactivan"));
    EXPECT_TRUE(StatusExpander("revert")) << "the verdict is still listed";
    Click(page.ReviewButton());
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].enable, std::vector<std::string>{"t_rec1"});
    EXPECT_TRUE(calls_[0].disable.empty());
    EXPECT_EQ(calls_[0].label, "Asistente: Juegos · Conservadora");
}

TEST_F(GuidePageTest, CustomLevelAllUntickedDisablesTheButtonAndTheNextAnalysisTicksAllAgain) {
    (*shapes_)["gaming"].revert.clear();
    // The revert was removed just above, because reverts count towards the button. With t_rev left
    // in, unticking everything would still leave one change and the button could not reach zero.
    GuidePage& page = Ready();
    ClickLevel("custom");
    ASSERT_EQ(page.Switches().size(), 5u);
    EXPECT_EQ(page.Selection().size(), 5u) << "an empty selection takes every recommendation";
    // Relies on a click leaving the set of switches as it is. If a click rebuilt them, this loop
    // would be walking a changed container.
    for (auto& [id, toggle] : page.Switches()) Click(toggle);
    EXPECT_TRUE(page.Selection().empty());
    EXPECT_EQ(ReviewText(), "Revisar y aplicar (0)");
    EXPECT_FALSE(page.ReviewButton()->isEnabled());

    // Back on the page: the next analysis ticks all of them again.
    page.OnShow();
    // An empty selection means "take everything" when a result arrives. Unticking all by hand
    // therefore lasts only until the next analysis, which ticks all five again.
    Settle(page);
    EXPECT_EQ(page.Selection().size(), 5u);
    for (auto& [id, toggle] : page.Switches()) EXPECT_TRUE(toggle->Checked()) << id;
    EXPECT_EQ(ReviewText(), "Revisar y aplicar (5)");
    EXPECT_TRUE(page.ReviewButton()->isEnabled());
}

TEST_F(GuidePageTest, CustomLevelHandsOnlyTheTickedTweaksPlusTheReverts) {
    GuidePage& page = Ready();
    ClickLevel("custom");
    ASSERT_EQ(page.Switches().size(), 5u);
    // While an analysis runs the switches and the button wait for it.
    Hold("gaming");
    page.OnShow();
    // No events are processed between OnShow() and this loop, so the page has to disable the old
    // switches at once and not when the worker answers.
    for (auto& [id, toggle] : page.Switches()) EXPECT_FALSE(toggle->isEnabled()) << id;
    EXPECT_FALSE(page.ReviewButton()->isEnabled());
    Release();
    Settle(page);
    for (auto& [id, toggle] : page.Switches()) EXPECT_TRUE(toggle->isEnabled()) << id;
    EXPECT_EQ(ReviewText(), "Revisar y aplicar (6)");
    for (auto& [id, toggle] : page.Switches())
        if (id == "t_rec2" || id == "t_rec4") Click(toggle);
    // Six minus the two unticked: three recommendations and the revert.
    EXPECT_EQ(ReviewText(), "Revisar y aplicar (4)");
    EXPECT_TRUE(HasText(page.ResultPanel(), "5 cambios recomendados")) << "the summary is not rebuilt";
    Click(page.ReviewButton());
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].enable, (std::vector<std::string>{"t_rec1", "t_rec3", "t_rec5"}));
    EXPECT_EQ(calls_[0].disable, std::vector<std::string>{"t_rev"});
    EXPECT_EQ(calls_[0].label, "Asistente: Juegos · Personalizada");

    // The completion step empties the picks and analyses again: all ticked.
    calls_[0].done();
    // done() starts a new analysis, so the page has to settle before its selection is read.
    Settle(page);
    EXPECT_TRUE(page.Selection().size() == 5u);
    EXPECT_EQ(ReviewText(), "Revisar y aplicar (6)");
}

TEST_F(GuidePageTest, TheThreeLevelsStayOnOneLineInTheDefaultWindow) {
    GuidePage& page = Ready();
    for (int width : {1100, 830}) {  // the page alone; the window with its live panel open
        page.View()->resize(width, 900);
        std::vector<QWidget*> cards;
        // The cards are looked up again on each try, because layout takes effect as events are
        // processed and the panel may have been rebuilt meanwhile. Equal y for the first and last
        // card means the row didn't wrap, and the right edge check means that nothing is cut off.
        ASSERT_TRUE(WaitUntil([&] {
            cards.clear();
            for (const char* id : {"conservative", "balanced", "custom"})
                cards.push_back(page.LevelsPanel()->findChild<QWidget*>(QStringLiteral("level:") + id));
            return cards[0] && cards[2] && cards[0]->y() == cards[2]->y() &&
                   cards[2]->geometry().right() < page.LevelsPanel()->width();
        })) << width;
        EXPECT_LE(cards[0]->width(), 260);
        EXPECT_GE(cards[0]->width(), 200);
        // Catches a panel that shows one row but still reserves the height of two, which the
        // position checks above would miss.
        EXPECT_LT(page.LevelsPanel()->height(), 2 * cards[1]->height()) << "room left for a second line";
    }
}

TEST_F(GuidePageTest, SeventyFiveItemsShowTheirCountAndSixtyRows) {
    GuidePage& page = Ready();
    Click(page.GoalsPanel()->findChild<Btn*>("goal:competitive"));
    Settle(page);
    Expander* optional = StatusExpander("optional");
    ASSERT_TRUE(optional);
    EXPECT_EQ(optional->Header()->text(), "Opcional (75)");
    EXPECT_FALSE(optional->Expanded());
    // The header counts all 75 entries while the body stops at 60. Each painted row carries the
    // reason text once, so counting the reason counts the rows, and this works although the group
    // is collapsed.
    EXPECT_EQ(Texts(optional->Content()).count("No es necesario para este objetivo."), 60);
    EXPECT_FALSE(StatusExpander("revert"));
}

TEST_F(GuidePageTest, AStaleAnalysisIsDroppedAndTheButtonHandsOnlyWhatIsOnScreen) {
    GuidePage& page = Ready();
    // Competitive is held: while it runs the button and its lists are those of "Juegos", and disabled.
    Hold("competitive");
    Click(page.GoalsPanel()->findChild<Btn*>("goal:competitive"));
    ASSERT_TRUE(page.Pending());
    EXPECT_FALSE(page.ReviewButton()->isEnabled());
    // Two separate guards are checked. The click tests the disabled button; the direct Review()
    // call goes around the button, so the method has to refuse by itself while an analysis is
    // pending.
    Click(page.ReviewButton());
    page.Review();
    EXPECT_TRUE(calls_.empty());

    // Another goal overtakes it: the held result comes back later and is dropped.
    Click(page.GoalsPanel()->findChild<Btn*>("goal:work"));
    // Settle() can't be used here: the held competitive worker still counts in running_, so only
    // the page's own state is waited for.
    ASSERT_TRUE(WaitUntil([&] { return !page.Pending(); }));
    Release();
    ASSERT_TRUE(WaitUntil([&] { return running_->load() == 0; }));
    // The late result reaches the page through the event loop. Without these turns the checks
    // below could pass simply because it hadn't arrived yet.
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    EXPECT_TRUE(HasText(page.ResultPanel(), "TRABAJO Y ESTUDIO · EQUILIBRADA"));
    EXPECT_FALSE(HasText(page.ResultPanel(), "COMPETITIVO · EQUILIBRADA"));
    EXPECT_FALSE(StatusExpander("optional")) << "competitive's 75 optional items were painted";

    Click(page.ReviewButton());
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].label, "Asistente: Trabajo y estudio · Equilibrada");
    EXPECT_EQ(calls_[0].enable, (std::vector<std::string>{"t_rec1", "t_rec2", "t_rec3", "t_rec4", "t_rec5"}));
    EXPECT_TRUE(calls_[0].disable.empty());
}

// The page the window's own table makes, on the machine's catalog.
class GuideWindowTest : public testing::RealWindow {
protected:
    // Answers each restore point request with nullopt. As a fixture member, the override lasts for
    // the whole test, including any work still running at its end.
    ApplyWork::ScopedRestorePoints restore_{[]() -> std::optional<std::string> { return std::nullopt; }};
};

TEST_F(GuideWindowTest, PickAGoalAndALevelReviewApplyAndTheMachineChanges) {
    MainWindow& window = Open();
    window.resize(1280, 900);
    auto* page = Show<GuidePage>("guide");
    ASSERT_TRUE(page);
    ASSERT_TRUE(WaitUntil([&] { return !page->Pending() && page->ReviewButton(); }));
    Click(page->GoalsPanel()->findChild<Btn*>("goal:work"));
    ASSERT_TRUE(WaitUntil([&] { return !page->Pending() && page->ReviewButton(); }));
    Click(page->LevelsPanel()->findChild<QWidget*>("level:conservative"));
    ASSERT_TRUE(WaitUntil([&] { return !page->Pending() && page->ReviewButton(); }));
    EXPECT_EQ(page->Goal(), "work");
    EXPECT_EQ(page->CurrentLevel(), "conservative");
    // The proposals depend on the catalog and the simulated machine, so they are read from the
    // painted rows instead of being fixed here. "guideRow:" is nine characters long, hence mid(9).
    std::vector<std::string> proposed;
    for (QWidget* row : page->ResultPanel()->findChildren<QWidget*>()) {
        const QString name = row->objectName();
        if (name.startsWith("guideRow:")) proposed.push_back(name.mid(9).toStdString());
    }
    ASSERT_FALSE(proposed.empty()) << "nothing proposed for the simulated machine";
    ASSERT_TRUE(page->ReviewButton()->isEnabled());
    // Taken before the review click, so that the comparison further down covers all that the apply
    // step does.
    const JsonValue before = machine_.State();

    Click(page->ReviewButton());
    WaitForConfirmation();
    const testing::Confirmation asked = ShownConfirmation();
    EXPECT_TRUE(asked.title.startsWith("Asistente: Trabajo y estudio · Conservadora")) << asked.title.toStdString();
    ConfirmWithClick();
    // The strip may also be hidden before the work begins, so waiting for it alone could end too
    // soon. The first applied tweak proves the work has started; then the wait for the hidden
    // strip marks the end.
    ASSERT_TRUE(WaitUntil([&] { return testing::Applied(proposed.front()) && !page->Pending(); }));
    ASSERT_TRUE(WaitUntil([&] { return page->Strip()->isHidden() && !page->Pending(); }));
    for (const std::string& id : proposed) EXPECT_TRUE(testing::Applied(id)) << id;
    EXPECT_NE(machine_.State(), before) << "the simulated machine did not change";
    EXPECT_TRUE(NoFailureToast());

    // The verdicts follow: what was applied is now "Ya lo tienes".
    ASSERT_TRUE(WaitUntil([&] { return page->ResultPanel()->findChild<Expander*>("status:done") != nullptr; }));
    const QString done = page->ResultPanel()->findChild<Expander*>("status:done")->Header()->text();
    EXPECT_TRUE(done.startsWith("Ya lo tienes (")) << done.toStdString();
    // An applied tweak must leave the recommendations; a row that stayed would offer the same
    // change again.
    for (const std::string& id : proposed)
        EXPECT_FALSE(page->ResultPanel()->findChild<QWidget*>(QString::fromStdString("guideRow:" + id))) << id;
}

TEST_F(GuideWindowTest, TheDashboardShortcutAndTheButtonReachTheRealPage) {
    MainWindow& window = Open();
    window.resize(1280, 900);
    // The quick fixes' action word, then the dashboard's shortcut, as a user presses it.
    window.Navigate("tweaks");
    // Runs from another page, so ending up on the guide page can only come from the action. The
    // cast returns null for any other page type.
    window.RunAction("guide");
    EXPECT_TRUE(dynamic_cast<GuidePage*>(window.Current)) << "the guide action reaches no real page";
    window.Navigate("overview");
    ASSERT_TRUE(window.Current);
    Btn* shortcut = nullptr;
    // The lambda assigns and tests in one step: it keeps searching until the dashboard has painted
    // the button, and leaves the pointer ready for the click.
    ASSERT_TRUE(WaitUntil([&] { return (shortcut = ButtonIn(window.Current->View(), "Optimizar con el Asistente")); }));
    Click(shortcut);
    auto* page = dynamic_cast<GuidePage*>(window.Current);
    ASSERT_TRUE(page) << "the guide key is still a placeholder";
    ASSERT_TRUE(WaitUntil([&] { return !page->Pending() && page->ReviewButton(); }));
    Click(page->ReviewButton());
    Btn* ok = WaitForConfirmation();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->LabelText(), "Aplicar");
    EXPECT_TRUE(ShownConfirmation().title.startsWith("Asistente: Juegos · Equilibrada"));
    // The test ends the dialog without applying, so the pictures show the page with its proposals
    // still open.
    CancelWithClick();

    QDir().mkpath(QStringLiteral(KZ_UI_GALLERY_DIR));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    // The result of save() isn't checked, so an unwritable folder costs the picture but doesn't
    // fail the test.
    testing::Render(*page->View(), 1.0, Th::Bg).save(QStringLiteral(KZ_UI_GALLERY_DIR "/guide-page.png"));
    // The verdict groups under the long list, one of them open.
    if (auto* skip = page->ResultPanel()->findChild<Expander*>("status:skip")) skip->SetExpanded(true);
    // Opening the group changes the panel's height, and the layout has to catch up before it is
    // drawn.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    testing::Render(*page->ResultPanel(), 1.0, Th::Bg).save(QStringLiteral(KZ_UI_GALLERY_DIR "/guide-result.png"));
}

}  // namespace
}  // namespace kz::ui
