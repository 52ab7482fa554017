/*
 * Runs the assistant's goal, level and review steps, with the slow work on workers and the
 * painting in their callbacks. Build makes the panels and starts a context read and an analysis; a
 * change of goal or level, a return to the page or a finished apply starts another analysis. Paint
 * turns each accepted result into shown_, the rows and the review button, and Review hands over
 * what shown_ holds, not the goal and level last clicked. Callbacks check alive_ before they touch
 * the page, and generation_ lets only the newest analysis paint.
 */
#include "ui/pages/optimization/guide_page.h"

#include <QBrush>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "core/games/game_detector.h"
#include "core/games/game_profiles.h"
#include "core/network/ping.h"
#include "core/platform/culture.h"
#include "core/storage/app_prefs.h"
#include "core/storage/state.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/expander.h"
#include "ui/icons.h"
#include "ui/progress.h"
#include "ui/release_filter.h"
#include "ui/switch.h"
#include "ui/theme.h"
#include "ui/u.h"
#include "ui/wrap_row.h"

namespace kz::ui {

namespace {

// Takes the length from the view, so the text needs no terminating null; the bytes are read as
// UTF-8.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Whole(double value) {
    return Q(Culture::Current().Format(value, "0"));
}

QVBoxLayout* Stack(QWidget* host, int spacing) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Maps an analysis status to the kind of finding row that shows it. "optional" has no branch of
// its own and falls through to "info", as would a status added later.
const char* FindingWord(const std::string& status) {
    if (status == "revert") return "warn";
    if (status == "done") return "ok";
    if (status == "skip") return "bad";
    return "info";
}

// Calls `action` after every resize of the watched control.
class ResizeFilter final : public QObject {
public:
    // The target becomes the parent, so the filter needs no owner: Qt deletes it along with the
    // control it watches.
    ResizeFilter(QWidget* target, std::function<void()> action) : QObject(target), action_(std::move(action)) {
        target->installEventFilter(this);
    }
    // Qt has already stored the new geometry when it sends a resize event, so the action can read
    // the new width. Returning false lets the event go on to the control itself.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) action_();
        return false;
    }

private:
    std::function<void()> action_;
};

constexpr int kLevelCardWidth = 260;
constexpr int kLevelCardMinWidth = 200;
// Used both as the spacing of the levels' WrapRow and in the width sum of FitLevelCards; the two
// must agree or the cards would be sized for the wrong free space.
constexpr int kLevelGap = 10;

// The three level cards stay on one line down to a narrow panel: 260 wide
// each while they fit, narrower (never below 200) when the window is smaller.
void FitLevelCards(QWidget* panel) {
    if (!panel) return;
    const QList<QWidget*> cards = panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const int count = static_cast<int>(GuidePage::Levels().size());
    // Shares out what is left after the gaps. With three cards, a 700 wide panel gives (700 - 20)
    // / 3 = 226 each; 1000 gives 326, cut to 260; 500 gives 160, raised to 200. Below 3 * 200 + 20
    // = 620 they no longer fit side by side.
    const int fit = (panel->width() - kLevelGap * (count - 1)) / count;
    const int width = std::clamp(fit, kLevelCardMinWidth, kLevelCardWidth);
    bool changed = false;
    for (QWidget* card : cards) {
        // Skipping cards that already have the width also ends the cycle: a new width can resize
        // the panel, which calls this again through ResizeFilter, and that pass then finds nothing
        // to change.
        if (!card->objectName().startsWith(QLatin1String("level:")) || card->width() == width) continue;
        card->setFixedWidth(width);
        changed = true;
    }
    // The panel's height follows the new line count.
    if (changed && panel->layout()) {
        panel->layout()->invalidate();
        panel->updateGeometry();
    }
}

}  // namespace

// What the result panel shows now: the review button hands these, never the
// inputs of an analysis still running.
struct GuidePage::Shown {
    QString goalTitle;
    QString level;
    // These pointers are not owned, and Review uses them long after the analysis result is gone,
    // so the tweaks must outlive that result.
    std::vector<const Tweak*> recommended;  // the rows
    std::vector<const Tweak*> apply;        // outside the custom level
    // Stays empty at the conservative level, which turns nothing off.
    std::vector<const Tweak*> revert;
};

// Fills each empty hook once, so the rest of the page calls them without checking. Only the hooks
// are filled: CachedSnapshot in services_ may be empty and is tested at each use.
GuidePage::GuidePage(WindowServices services, GuideHooks hooks)
    : services_(std::move(services)), hooks_(std::move(hooks)) {
    if (!hooks_.readContext) hooks_.readContext = &GuidePage::ReadContext;
    if (!hooks_.analyze)
        hooks_.analyze = [](const std::string& goal, const std::optional<Snapshot>& snapshot,
                            const Presets::IdSet& applied) {
            // Guide::Analyze takes a pointer, null for no snapshot. It points into the lambda's
            // own argument, so it is valid only during the call.
            return Guide::Analyze(goal, snapshot ? &*snapshot : nullptr, applied);
        };
    if (!hooks_.apply) hooks_.apply = &Apply::Run;
}

// Must stay in this file, below the definition of Shown: the unique_ptr to it can only be
// destroyed where the type is complete.
GuidePage::~GuidePage() {
    // A strip with a parent is deleted by that parent. Only one that never got a parent is deleted
    // here, and the QPointer is already null if the strip went first.
    if (strip_ && !strip_->parent()) delete strip_.data();
}

QString GuidePage::Subtitle() const {
    return QStringLiteral(
        "En tres pasos: dinos para qué usas el PC, elige cuánto quieres cambiar y revisa lo que se va a hacer antes "
        "de aplicarlo.");
}

// The ids are also compared in LevelName and Paint. A level added only here would be named
// "Equilibrada" and be treated as the balanced one.
const std::vector<GuidePage::Level>& GuidePage::Levels() {
    static const std::vector<Level> levels{
        {QStringLiteral("conservative"), QStringLiteral("Conservadora"),
         QStringLiteral("Solo ajustes de riesgo bajo que no quitan ninguna función de Windows.")},
        {QStringLiteral("balanced"), QStringLiteral("Equilibrada"),
         QStringLiteral("Lo recomendado para tu equipo y tu objetivo. Excluye todo lo de riesgo alto.")},
        {QStringLiteral("custom"), QStringLiteral("Personalizada"),
         QStringLiteral("Parte de lo recomendado y tú marcas uno a uno lo que quieres.")},
    };
    return levels;
}

QString GuidePage::LevelName(const QString& level) {
    if (level == QLatin1String("conservative")) return QStringLiteral("Conservadora");
    if (level == QLatin1String("custom")) return QStringLiteral("Personalizada");
    return QStringLiteral("Equilibrada");
}

// Without a snapshot the result is exactly one line, which PaintContext relies on. An unset wifi
// means the connection is not known yet and reads as still being checked, not as a cable.
QStringList GuidePage::ContextLines(const Snapshot* s, std::optional<bool> wifi,
                                    const std::vector<std::string>& games) {
    if (!s) return {QStringLiteral("Leyendo tu equipo…")};
    QStringList lines;
    lines << Q(s->OsName) + QStringLiteral(" (compilación ") + Q(s->OsBuild) + QStringLiteral(") · ") +
                 (s->IsLaptop ? QStringLiteral("portátil") : QStringLiteral("equipo de escritorio"));
    lines << Q(s->Cpu) + QStringLiteral(" · ") + QString::number(s->Threads) + QStringLiteral(" hilos");
    QStringList gpus;
    for (const Gpu& gpu : s->Gpus) gpus << Q(gpu.Name);
    lines << gpus.join(QStringLiteral(", "));
    lines << Whole(s->RamGb) + QStringLiteral(" GB de RAM") +
                 (s->RamModules == 1 ? QStringLiteral(" en un solo módulo") : QString()) +
                 QStringLiteral(" · Windows en ") +
                 (s->SystemDriveMedia == "HDD" ? QStringLiteral("disco duro (HDD)") : Q(s->SystemDriveMedia));
    lines << (!wifi   ? QStringLiteral("Conexión: comprobando…")
              : *wifi ? QStringLiteral("Conectado por Wi-Fi")
                      : QStringLiteral("Conectado por cable"));
    if (games.empty()) {
        lines << QStringLiteral("No se detectaron juegos abiertos ni con perfil");
    } else {
        // Only the first kContextGames names are listed. ReadContext puts saved profiles first, so
        // with 9 names the 3 left out come from the end, where the running games are.
        QStringList first;
        for (std::size_t i = 0; i < games.size() && i < static_cast<std::size_t>(kContextGames); ++i)
            first << Q(games[i]);
        lines << QStringLiteral("Juegos: ") + first.join(QStringLiteral(", "));
    }
    return lines;
}

// Builds the text from rules on the tweak's section, in a fixed order, and ends with its own tip.
// For example, a "latencia" tweak whose id contains "tcp", with two games and Wi-Fi on, gets the
// games sentence, the cable sentence and then the tip.
QString GuidePage::Why(const Tweak& tweak, const std::vector<std::string>& games, std::optional<bool> wifi,
                       const Snapshot* snapshot) {
    QStringList sentences;
    auto add = [&sentences](const QString& sentence) {
        // Empty and repeated sentences are dropped, so a tweak without a tip, or whose tip equals
        // a sentence already added, leaves no stray space or echo.
        if (!sentence.isEmpty() && !sentences.contains(sentence)) sentences << sentence;
    };
    const std::string& sec = tweak.Sec;
    if ((sec == "rendimiento" || sec == "latencia" || sec == "input") && !games.empty())
        add(QStringLiteral("Juegas a ") + Q(games.front()) +
            (games.size() > 1 ? QStringLiteral(" y otros") : QString()) + QStringLiteral("."));
    // Needs a snapshot: without one the machine can't be called a desktop, so nothing is said.
    if (sec == "cpu" && snapshot && !snapshot->IsLaptop) add(QStringLiteral("Equipo de escritorio: no gasta batería."));
    if (sec == "privacidad") add(QStringLiteral("Menos procesos de Windows enviando datos en segundo plano."));
    if (sec == "servicios") add(QStringLiteral("Servicio que no necesitas para este objetivo."));
    if (sec == "almacenamiento" && snapshot)
        add(QStringLiteral("Windows está en ") +
            (snapshot->SystemDriveMedia == "HDD" ? QStringLiteral("un disco duro")
                                                 : QStringLiteral("un ") + Q(snapshot->SystemDriveMedia)) +
            QStringLiteral("."));
    // Comparing the optional with true is false both for a cable and for an unknown connection, so
    // the advice appears only when Wi-Fi is confirmed.
    if (sec == "latencia" && wifi == true && tweak.Id.find("tcp") != std::string::npos)
        add(QStringLiteral("Estás por Wi-Fi: el cable mejora más que cualquier ajuste de red."));
    // An unmeasured memory size (0) says nothing about the machine.
    if (snapshot && snapshot->RamGb > 0 && snapshot->RamGb < 16 && sec == "rendimiento")
        add(QStringLiteral("Con ") + Whole(snapshot->RamGb) + QStringLiteral(" GB de RAM conviene liberar recursos."));
    add(Q(tweak.Tip));
    return sentences.join(QLatin1Char(' '));
}

// Reads the snapshot cached at this moment, while the painted rows use the one their analysis
// started with, so the two texts can differ if the cache has changed since.
QString GuidePage::Why(const Tweak& tweak) const {
    const std::optional<Snapshot> snapshot = services_.CachedSnapshot ? services_.CachedSnapshot() : std::nullopt;
    return Why(tweak, context_.games, context_.wifi, snapshot ? &*snapshot : nullptr);
}

// Runs on a worker, so it is static and fills a local context; the page stores it later in Build's
// callback. Names are compared exactly, and a game both saved and running keeps its earlier place
// among the profiles.
GuideContext GuidePage::ReadContext() {
    GuideContext context;
    context.wifi = Network::OnWifi();
    auto add = [&context](const std::string& name) {
        if (std::find(context.games.begin(), context.games.end(), name) == context.games.end())
            context.games.push_back(name);
    };
    for (const GameProfile& profile : GameProfiles::Load()) add(profile.Name);
    for (const DetectedGame& game : GameDetector::Detect()) add(game.Name);
    return context;
}

QWidget* GuidePage::Build() {
    const QString stored = Q(Json::Str(App::Prefs(), "goal", "gaming"));
    // A stored goal that Guide doesn't know falls back to "gaming", so the analysis and the
    // highlighted button start from a known id. The stored preference itself is not rewritten.
    goal_ = Guide::GoalOf(stored.toStdString()) ? stored : QStringLiteral("gaming");

    contextPanel_ = new QWidget;
    contextPanel_->setObjectName(QStringLiteral("guideContext"));
    contextList_ = Stack(contextPanel_, 6);
    QWidget* machine = U::Card(U::Col(8, {U::Eyebrow(QStringLiteral("Tu equipo"), Th::Accent), contextPanel_}), false,
                               18, std::nullopt, 14);

    goalsPanel_ = new QWidget;
    goalsPanel_->setObjectName(QStringLiteral("guideGoals"));
    goalsFlow_ = new WrapRow(10, 10, goalsPanel_);
    levelsPanel_ = new QWidget;
    levelsPanel_->setObjectName(QStringLiteral("guideLevels"));
    levelsFlow_ = new WrapRow(kLevelGap, kLevelGap, levelsPanel_);
    // The filter is a child of the panel it captures, so the raw pointer can't outlive the panel.
    new ResizeFilter(levelsPanel_, [panel = levelsPanel_] { FitLevelCards(panel); });
    resultPanel_ = new QWidget;
    resultPanel_->setObjectName(QStringLiteral("guideResult"));
    resultList_ = Stack(resultPanel_, 12);
    // An existing strip is kept, so Strip() goes on returning the same control.
    if (!strip_) strip_ = new Progress;

    QWidget* body = U::Col(16, {machine, U::Col(8, {U::H3(QStringLiteral("1. ¿Para qué usas el PC?")), goalsPanel_}),
                                U::Col(8, {U::H3(QStringLiteral("2. ¿Cuánto quieres cambiar?")), levelsPanel_}),
                                U::H3(QStringLiteral("3. Revisa y aplica")), strip_, resultPanel_});
    PaintGoals();
    PaintLevels();

    std::weak_ptr<int> alive = alive_;
    U::Run(hooks_.readContext, [this, alive](GuideContext context) {
        // The weak pointer is tested first: once the page is gone, even reading contextPanel_
        // through this would be invalid.
        if (alive.expired() || !contextPanel_) return;
        context_ = std::move(context);
        PaintContext();
        // The reasons in the rows name games and the connection, so the list is analysed again now
        // that both are known. This also supersedes the first analysis if it is still running.
        Analyze();
    });
    // Paints and analyses at once with an empty context, so the page doesn't wait for the worker
    // that reads it.
    PaintContext();
    Analyze();
    return body;
}

// The applied ids and the cached snapshot may have changed while another page was in front, so the
// list is worked out afresh. Before the view exists there is nothing to refresh, and Build starts
// its own analysis.
void GuidePage::OnShow() {
    if (HasView()) Analyze();
}

void GuidePage::PaintContext() {
    if (!contextList_) return;
    U::ClearLayout(contextList_);
    const std::optional<Snapshot> snapshot = services_.CachedSnapshot ? services_.CachedSnapshot() : std::nullopt;
    if (!snapshot) {
        contextList_->addWidget(U::P(ContextLines(nullptr, context_.wifi, context_.games).front(), 12.5));
        return;
    }
    for (const QString& line : ContextLines(&*snapshot, context_.wifi, context_.games))
        contextList_->addWidget(U::Row(8, {new Icon(QStringLiteral("chevron-right"), 12, QBrush(Th::Muted)),
                                           U::T(line, 12.5, Th::Text2, 400, false)}));
}

void GuidePage::PaintGoals() {
    if (!goalsFlow_) return;
    U::ClearLayout(goalsFlow_);
    for (const GuideGoal& goal : Guide::Goals()) {
        const QString id = Q(goal.Id);
        auto* button = new Btn(
            Q(goal.Title), [this, id] { ChooseGoal(id); }, id == goal_ ? BtnKind::Primary : BtnKind::Secondary, {},
            QStringLiteral("md"), Q(goal.Description));
        button->setObjectName(QStringLiteral("goal:") + id);
        goalsFlow_->addWidget(button);
    }
}

void GuidePage::PaintLevels() {
    if (!levelsFlow_) return;
    U::ClearLayout(levelsFlow_);
    for (const Level& level : Levels()) {
        const bool current = level.id == level_;
        QWidget* card = U::Card(
            U::Col(4, {U::T(level.name, 14, current ? Th::Accent : Th::Text, 600), U::P(level.description, 12)}),
            current, 14, std::nullopt, 14);
        card->setObjectName(QStringLiteral("level:") + level.id);
        card->setFixedWidth(kLevelCardWidth);
        WrapRow::SetVAlign(card, Qt::AlignTop);
        const QString id = level.id;
        new ReleaseFilter(card, [this, id] { ChooseLevel(id); });
        levelsFlow_->addWidget(card);
    }
    // New cards start at full width, and rebuilding them need not resize the panel, so
    // ResizeFilter might not fire; they are fitted here directly.
    FitLevelCards(levelsPanel_);
}

void GuidePage::ChooseGoal(const QString& goalId) {
    goal_ = goalId;
    App::SetPref("goal", goalId.toStdString());
    // The picks belong to the old goal's recommendations. Emptied, the selection is filled again
    // by Paint from the new ones at the custom level.
    selection_.clear();
    PaintGoals();
    Analyze();
}

// Unlike the goal, the level is not saved, so a new page starts at "balanced". The selection is
// kept, so going from custom to balanced and back restores the user's picks.
void GuidePage::ChooseLevel(const QString& levelId) {
    level_ = levelId;
    PaintLevels();
    Analyze();
}

// Works in two halves: here it takes a copy of every input and locks the controls, and the
// callback paints. Callers can start a new run at any time without cancelling the old one.
void GuidePage::Analyze() {
    if (!resultList_) return;
    const std::uint64_t generation = ++generation_;
    pending_ = true;
    UpdateReviewButton();
    // The rows on screen are about to be replaced, so a pick made on them now could be lost or
    // alter the coming list.
    for (auto& [id, toggle] : switches_)
        if (toggle) toggle->setEnabled(false);

    const std::string goal = goal_.toStdString();
    const QString level = level_;
    std::optional<Snapshot> snapshot = services_.CachedSnapshot ? services_.CachedSnapshot() : std::nullopt;
    Presets::IdSet applied;
    for (std::string& id : State::AppliedIds()) applied.insert(std::move(id));
    std::weak_ptr<int> alive = alive_;
    // The worker gets copies of the hook and the inputs and never touches the page, which may
    // change or be destroyed meanwhile.
    auto analyze = hooks_.analyze;
    U::Run([analyze, goal, snapshot, applied] { return analyze(goal, snapshot, applied); },
           [this, alive, generation, level, snapshot](GuideResult result) {
               // If a goal click starts run 4 and a level click starts run 5, the result of 4
               // fails this test and is dropped. pending_ then stays true until 5 arrives, so the
               // button remains locked.
               if (alive.expired() || generation != generation_ || !resultList_) return;
               pending_ = false;
               Paint(result, level, snapshot);
           },
           [this, alive, generation](const RunError& error) {
               // A failed newest run leaves the previous list in place and unlocks it. A failed
               // older run unlocks nothing, since a newer one is still in charge, but its error is
               // reported all the same.
               if (!alive.expired() && generation == generation_) {
                   pending_ = false;
                   UpdateReviewButton();
                   for (auto& [id, toggle] : switches_)
                       if (toggle) toggle->setEnabled(true);
               }
               U::ReportError(error);
           });
}

// The order matters: shown_ and the selection must be ready before the button and rows are made,
// because UpdateReviewButton and RecommendedRow read them. The level and snapshot are those the
// run started with, not the current ones.
void GuidePage::Paint(const GuideResult& result, const QString& level, const std::optional<Snapshot>& snapshot) {
    U::ClearLayout(resultList_);
    switches_.clear();
    review_ = nullptr;

    auto shown = std::make_unique<Shown>();
    shown->goalTitle = Q(result.Goal.Title);
    shown->level = level;
    for (const GuideItem& item : result.ByStatus("recommended")) {
        const std::string risk = item.Tweak->RiskLevel();
        // High-risk tweaks are dropped at every level, so the custom level can't offer them
        // either.
        if (risk != "Riesgoso" && risk != "Alto") shown->recommended.push_back(item.Tweak);
    }
    if (level == QLatin1String("conservative")) {
        // The conservative level keeps a tweak only if it passes all three tests: risk "Seguro" or
        // "Bajo", nothing in Breaks, and the "basic" profile. A low-risk tweak that removes a
        // feature is therefore left out.
        std::erase_if(shown->recommended, [](const Tweak* t) {
            const std::string risk = t->RiskLevel();
            return !(risk == "Seguro" || risk == "Bajo") || !t->Breaks.empty() || t->Profile != "basic";
        });
    } else {
        for (const GuideItem& item : result.ByStatus("revert")) shown->revert.push_back(item.Tweak);
    }
    const bool custom = level == QLatin1String("custom");
    // An empty selection counts as no choice made yet and starts with everything recommended. A
    // non-empty one is kept, so a repaint doesn't undo the user's picks.
    if (custom && selection_.empty())
        for (const Tweak* t : shown->recommended) selection_.insert(t->Id);
    if (!custom) shown->apply = shown->recommended;
    shown_ = std::move(shown);
    const Shown& s = *shown_;

    review_ = new Btn(
        QStringLiteral("Revisar y aplicar"), [this] { Review(); }, BtnKind::Primary, QStringLiteral("rocket"),
        QStringLiteral("md"));
    review_->setObjectName(QStringLiteral("guideReview"));
    UpdateReviewButton();

    int toApply = 0;
    // Each row adds 0 or 1. With 5 rows and 3 picked, the custom level counts 3 and the other
    // levels count 5.
    for (const Tweak* t : s.recommended) toApply += !custom || selection_.contains(t->Id);
    const QString count = toApply == 1 ? QStringLiteral("1 cambio recomendado")
                                       : QString::number(toApply) + QStringLiteral(" cambios recomendados");
    std::vector<QWidget*> summary{
        U::Eyebrow(s.goalTitle + QStringLiteral(" · ") + LevelName(level), Th::Accent),
        U::T(count, 24, Th::Text, 700, false, Th::Display),
        U::P(Q(result.Goal.Description) +
                 QStringLiteral(" Antes de aplicar verás cada acción, los permisos y si hace falta reiniciar."),
             12.5),
    };
    if (!s.revert.empty())
        summary.push_back(U::P(QStringLiteral("También se desactivan ") + QString::number(s.revert.size()) +
                                   QStringLiteral(" ajustes que tienes y no convienen para este objetivo."),
                               12, Th::Warn));
    QWidget* card = U::Card(U::Spread(U::Col(6, summary), review_), true, 22, std::nullopt, 14);
    card->setObjectName(QStringLiteral("guideSummary"));
    resultList_->addWidget(card);

    const Snapshot* snap = snapshot ? &*snapshot : nullptr;
    std::vector<QWidget*> rows;
    for (const Tweak* t : s.recommended) rows.push_back(RecommendedRow(*t, snap));
    if (rows.empty())
        rows.push_back(U::Finding(QStringLiteral("ok"), QStringLiteral("Nada que recomendar"),
                                  QStringLiteral("Ya tienes todo lo recomendado para este objetivo y este nivel.")));
    QWidget* rowStack = U::Col(6, rows);
    rowStack->setObjectName(QStringLiteral("guideRows"));
    resultList_->addWidget(rowStack);

    // These groups come straight from the result, whatever the level. The heading gives the full
    // number while the rows stop at kExpanderRows: 75 items read "(75)" above 60 rows.
    for (const std::string status : {"revert", "done", "skip", "optional"}) {
        const std::vector<GuideItem> items = result.ByStatus(status);
        if (items.empty()) continue;
        std::vector<QWidget*> findings;
        for (std::size_t i = 0; i < items.size() && i < static_cast<std::size_t>(kExpanderRows); ++i)
            findings.push_back(U::Finding(QString::fromLatin1(FindingWord(status)),
                                          Q(Catalog::DisplayTitle(*items[i].Tweak)), Q(items[i].Reason)));
        auto* expander = new Expander(U::T(Q(Guide::StatusLabel(status)) + QStringLiteral(" (") +
                                               QString::number(items.size()) + QStringLiteral(")"),
                                           13.5, Th::Text, 600),
                                      U::Col(6, findings));
        expander->setObjectName(QStringLiteral("status:") + Q(status));
        resultList_->addWidget(expander);
    }
}

QWidget* GuidePage::RecommendedRow(const Tweak& tweak, const Snapshot* snapshot) {
    std::vector<QWidget*> column{U::T(Q(Catalog::DisplayTitle(tweak)), 13.5, Th::Text, 600, true),
                                 U::P(Q(tweak.Desc), 12)};
    const QString why = Why(tweak, context_.games, context_.wifi, snapshot);
    if (!why.isEmpty()) column.push_back(U::P(QStringLiteral("Por qué te lo recomendamos: ") + why, 11.5, Th::Accent));
    std::vector<QWidget*> badges{U::Badge(Q(tweak.RiskLevel()), Apply::RiskColor(tweak))};
    if (tweak.Restart == "reboot") badges.push_back(U::Badge(QStringLiteral("Reinicio"), Th::Text2));
    if (!tweak.Breaks.empty()) {
        QStringList breaks;
        for (const std::string& b : tweak.Breaks) breaks << Q(b);
        badges.push_back(U::Badge(QStringLiteral("Quita: ") + breaks.join(QStringLiteral(", ")), Th::Warn));
    }
    column.push_back(U::Row(6, badges));
    QWidget* text = U::Col(3, column);
    text->layout()->setContentsMargins(0, 0, 14, 0);

    // Stays null outside the custom level, where the row is shown without a switch and the whole
    // list is applied.
    Switch* toggle = nullptr;
    if (shown_ && shown_->level == QLatin1String("custom")) {
        toggle = new Switch(selection_.contains(tweak.Id));
        toggle->setObjectName(QStringLiteral("pick:") + Q(tweak.Id));
        // The callback runs long after this method returns, so it holds its own copy of the id
        // instead of a reference to the tweak.
        const std::string id = tweak.Id;
        toggle->Toggled([this, id](bool on) {
            if (on)
                selection_.insert(id);
            else
                selection_.erase(id);
            UpdateReviewButton();
        });
        switches_.emplace_back(tweak.Id, toggle);
    }
    auto* box = new Border;
    box->setObjectName(QStringLiteral("guideRow:") + Q(tweak.Id));
    box->SetFill(Th::WithAlpha(Th::Surface, 0.8));
    box->SetStroke(Th::Line, 1);
    box->SetRadius(12);
    box->SetPadding(QMargins(14, 10, 14, 10));
    // The cast is unchecked: it holds only while Border's layout is a QVBoxLayout.
    static_cast<QVBoxLayout*>(box->layout())->addWidget(U::Spread(text, toggle));
    return box;
}

// Counts what Review would send, so both must choose the lists the same way. With 2 tweaks to
// revert and 3 of 5 recommended ones picked, the custom level shows 5; any other level shows 7.
void GuidePage::UpdateReviewButton() {
    if (!review_ || !shown_) return;
    int count = static_cast<int>(shown_->revert.size());
    if (shown_->level == QLatin1String("custom")) {
        // Goes through the rows and not the selection's size, because the selection can hold ids
        // kept from an earlier list that are no longer shown.
        for (const Tweak* t : shown_->recommended) count += selection_.contains(t->Id);
    } else {
        count += static_cast<int>(shown_->apply.size());
    }
    review_->Text(QStringLiteral("Revisar y aplicar (") + QString::number(count) + QStringLiteral(")"));
    review_->setEnabled(count > 0 && !pending_);
}

// Repeats the button's conditions, since it is public and can be called without a click. The strip
// is also tested because it is passed on by reference.
void GuidePage::Review() {
    if (pending_ || !shown_ || !strip_) return;
    Apply::TweakList enable;
    if (shown_->level == QLatin1String("custom")) {
        for (const Tweak* t : shown_->recommended)
            if (selection_.contains(t->Id)) enable.push_back(t);
    } else {
        enable = shown_->apply;
    }
    Apply::TweakList disable = shown_->revert;
    if (enable.empty() && disable.empty()) return;
    const QString label =
        QStringLiteral("Asistente: ") + shown_->goalTitle + QStringLiteral(" · ") + LevelName(shown_->level);
    std::weak_ptr<int> alive = alive_;
    hooks_.apply(
        *strip_, std::move(enable), std::move(disable), label, services_,
        [this, alive] {
            if (alive.expired()) return;
            // What was just applied should no longer be recommended, so the old picks are dropped
            // and the new analysis starts the custom selection from its own list.
            selection_.clear();
            Analyze();
        },
        true);
}

std::vector<std::pair<std::string, Switch*>> GuidePage::Switches() const {
    std::vector<std::pair<std::string, Switch*>> out;
    for (const auto& [id, toggle] : switches_)
        if (toggle) out.emplace_back(id, toggle.data());
    return out;
}

}  // namespace kz::ui
