#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/snapshot.h"
#include "core/engine/guide.h"
#include "ui/btn.h"
#include "ui/page.h"
#include "ui/pages/optimization/apply.h"
#include "ui/pages/optimization/window_services.h"
#include "ui/progress.h"
#include "ui/switch.h"

class QVBoxLayout;

namespace kz::ui {

class WrapRow;

// What the assistant knows of the machine besides the snapshot.
struct GuideContext {
    std::optional<bool> wifi;        // none: not known
    std::vector<std::string> games;  // saved profiles, then running games; no repeats
};

// The page's reaches into the machine and the apply flow; every empty member
// takes the program's own (tests replace them).
struct GuideHooks {
    // On a worker: the connection and the user's games.
    std::function<GuideContext()> readContext;
    // On a worker: Guide::Analyze.
    std::function<GuideResult(const std::string& goal, const std::optional<Snapshot>& snapshot,
                              const Presets::IdSet& applied)>
        analyze;
    // On the interface thread: Apply::Run.
    std::function<void(Progress& strip, Apply::TweakList enable, Apply::TweakList disable, const QString& label,
                       const WindowServices& window, std::function<void()> done, bool offerTrial)>
        apply;
};

// The assistant in three steps: what the PC is for (a goal), how much to
// change (a level), and the list of changes to review before the apply flow.
class GuidePage : public Page {
public:
    static constexpr int kExpanderRows = 60;
    static constexpr int kContextGames = 6;

    explicit GuidePage(WindowServices services, GuideHooks hooks = {});
    ~GuidePage() override;

    QString Key() const override { return QStringLiteral("guide"); }
    QString Title() const override { return QStringLiteral("Asistente"); }
    QString Subtitle() const override;
    QString IconName() const override { return QStringLiteral("rocket"); }
    void OnShow() override;

    // The levels in display order: (id, name, description).
    struct Level {
        QString id;
        QString name;
        QString description;
    };
    static const std::vector<Level>& Levels();
    // The name of a level id; "Equilibrada" for anything unknown.
    static QString LevelName(const QString& level);
    QString LevelName() const { return LevelName(level_); }

    // The lines of the machine card: one "Leyendo tu equipo…" without a snapshot.
    static QStringList ContextLines(const Snapshot* snapshot, std::optional<bool> wifi,
                                    const std::vector<std::string>& games);
    // The plain sentences that explain a recommendation ("" for none).
    static QString Why(const Tweak& tweak, const std::vector<std::string>& games, std::optional<bool> wifi,
                       const Snapshot* snapshot);
    // The same with what the page knows now.
    QString Why(const Tweak& tweak) const;
    // The program's own reader: Network::OnWifi, saved profiles, running games.
    static GuideContext ReadContext();

    void PaintContext();
    void PaintGoals();
    void PaintLevels();
    // Starts an analysis with the goal, level, snapshot and applied ids of now;
    // its result replaces the panel unless a newer one was started meanwhile.
    void Analyze();
    void ChooseGoal(const QString& goalId);
    void ChooseLevel(const QString& levelId);
    // The review button's click: the lists on screen to the apply flow.
    void Review();

    // The page state, for tests.
    const QString& Goal() const { return goal_; }
    const QString& CurrentLevel() const { return level_; }
    const Presets::IdSet& Selection() const { return selection_; }
    bool Pending() const { return pending_; }
    const GuideContext& Context() const { return context_; }
    Progress* Strip() const { return strip_; }
    Btn* ReviewButton() const { return review_; }
    QWidget* ContextPanel() const { return contextPanel_; }
    QWidget* GoalsPanel() const { return goalsPanel_; }
    QWidget* LevelsPanel() const { return levelsPanel_; }
    QWidget* ResultPanel() const { return resultPanel_; }
    // The custom level's switches as last painted, by tweak id.
    std::vector<std::pair<std::string, Switch*>> Switches() const;

protected:
    QWidget* Build() override;

private:
    struct Shown;
    void Paint(const GuideResult& result, const QString& level, const std::optional<Snapshot>& snapshot);
    void UpdateReviewButton();
    QWidget* RecommendedRow(const Tweak& tweak, const Snapshot* snapshot);

    WindowServices services_;
    GuideHooks hooks_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    QString goal_ = QStringLiteral("gaming");
    QString level_ = QStringLiteral("balanced");
    Presets::IdSet selection_;
    GuideContext context_;
    std::uint64_t generation_ = 0;
    bool pending_ = false;
    std::unique_ptr<Shown> shown_;

    QPointer<Progress> strip_;
    QWidget* contextPanel_ = nullptr;
    QVBoxLayout* contextList_ = nullptr;
    QWidget* goalsPanel_ = nullptr;
    WrapRow* goalsFlow_ = nullptr;
    QWidget* levelsPanel_ = nullptr;
    WrapRow* levelsFlow_ = nullptr;
    QWidget* resultPanel_ = nullptr;
    QVBoxLayout* resultList_ = nullptr;
    QPointer<Btn> review_;
    std::vector<std::pair<std::string, QPointer<Switch>>> switches_;
};

}  // namespace kz::ui
