#pragma once
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/games/game_detector.h"
#include "core/games/game_profiles.h"
#include "core/games/game_watcher.h"
#include "ui/main_window_rules.h"
#include "ui/page.h"

class QLineEdit;
class QObject;
class QVBoxLayout;
class QWidget;

namespace kz::ui {

class Progress;

// What the games page needs of the main window and the system. The window
// fills the first group; the second has the program's own defaults when
// left empty (tests replace them).
struct GamesHost {
    std::function<void(const QString& message, const QString& kind)> toast;
    // (reason, action): the action runs only in an elevated program.
    std::function<void(const QString& reason, std::function<void()> action)> requireAdmin;
    // The watcher's optimised games, read without waiting for its tick.
    std::function<std::vector<GameSession>()> sessions;
    // Subscribes the handler to the window's live samples (once, at build).
    std::function<void(std::function<void()>)> subscribeSampled;

    // On a worker: the running games; GameDetector::Detect.
    std::function<std::vector<DetectedGame>()> detect;
    // On a worker: the profile's Windows settings; GameTweaks::ApplyPersistent.
    std::function<std::vector<std::string>(const GameProfile&)> applyPersistent;
    // The usage mode's id ("" for none); Modes::CurrentId.
    std::function<std::string()> modeId;
    // The live preferences and the rule that writes one; App::Prefs, App::SetPref.
    std::function<JsonValue()> prefs;
    std::function<void(const std::string& key, JsonValue value)> setPref;
    // The logical processors; Processors::LogicalCount.
    std::function<int()> processors;
    // (title, filter): the chosen local file, or none; throws when the
    // picker cannot open. The system's file dialog.
    std::function<std::optional<QString>(const QString& title, const QString& filter)> pickFile;
};

// "Centro de juegos": the watcher's switches, the running games, the games
// being optimised now and the game profiles with their settings.
class GamesPage : public Page {
public:
    GamesPage(MainWindowRules::PageEntry entry, GamesHost host);
    ~GamesPage() override;

    QString Key() const override { return entry_.key; }
    QString Title() const override { return entry_.title; }
    QString Subtitle() const override { return entry_.subtitle; }
    QString IconName() const override { return entry_.icon; }
    void OnShow() override;

    // Reloads the profiles and repaints their cards, then RefreshRunning.
    void Refresh();
    // Detects the running games on a worker; the newest detection is painted.
    void RefreshRunning();
    void PaintSessions();

    void AddProfile(const std::string& exe, const std::string& name, const std::string& path, bool optimize);
    // The profile at `index` of the loaded list.
    void Optimize(std::size_t index);
    void PickExe();
    // What "Añadir" does with the name box.
    void AddTyped();
    void Delete(std::size_t index);

    // The loaded profiles the cards show.
    const std::vector<GameProfile>& Profiles() const { return profiles_; }
    QLineEdit* NameBox() const;
    QWidget* RunningPanel() const { return running_; }
    QWidget* SessionsPanel() const { return sessionsPanel_; }
    QWidget* ProfilePanel() const { return profilePanel_; }
    Progress* Strip() const;
    // Counters the tests wait on.
    int DetectionsPainted() const { return detectionsPainted_; }
    bool Detecting() const { return detectionsAsked_ != detectionsSeen_; }
    int WorksDone() const { return worksDone_; }
    int SessionPaints() const { return sessionPaints_; }

protected:
    QWidget* Build() override;

private:
    QWidget* SettingsCard();
    QWidget* PrefSwitch(const std::string& key, bool fallback);
    QWidget* ProfileCard(std::size_t index);
    QWidget* Configure(std::size_t index);
    void PaintRunning(const std::vector<DetectedGame>& games);
    void Save();
    // Saves, then writes the profile's Windows settings behind the gate.
    void SavePersistent(std::size_t index);
    void Toast(const QString& message, const QString& kind);
    GameProfile* At(std::size_t index);
    // The mode whose template a new profile and "Optimizar" take.
    std::string ModeId() const;

    MainWindowRules::PageEntry entry_;
    GamesHost host_;
    std::vector<GameProfile> profiles_;
    QPointer<Progress> strip_;
    QPointer<QLineEdit> nameBox_;
    QPointer<QWidget> running_, sessionsPanel_, profilePanel_;
    // Continuations check it, so that none reaches a page that is gone.
    std::unique_ptr<QObject> context_;
    bool justBuilt_ = false;
    int detectionsAsked_ = 0;
    int detectionsSeen_ = 0;
    int detectionsPainted_ = 0;
    int worksDone_ = 0;
    int sessionPaints_ = 0;
};

}  // namespace kz::ui
