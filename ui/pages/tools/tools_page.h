#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/engine/restore_points.h"
#include "core/tools/win_tools.h"
#include "ui/page.h"

namespace kz::ui {

class Progress;

// The system calls of the tools page; System() gives the real ones (tests
// replace a part). The blocking ones run on workers.
struct ToolsServices {
    std::function<std::optional<FixRecord>(const std::string& id)> lastFix;
    std::function<std::filesystem::path(const std::string& id)> fixLogPath;
    std::function<ToolResult(const std::string& id)> runFix;
    std::function<std::string()> updateMode;
    std::function<ToolResult(const std::string& mode)> setUpdateMode;
    std::function<std::map<std::string, std::string>()> featureStates;
    std::function<ToolResult(const std::string& name, bool enable)> setFeature;
    std::function<std::set<std::string>()> installedBloat;
    std::function<ToolResult(const std::string& package)> removeApp;
    std::function<ToolResult()> optimizeDrives;
    std::function<RestorePointList()> listRestorePoints;
    // Nothing on success, else the reason.
    std::function<std::optional<std::string>(const std::string& description)> createRestorePoint;
    std::function<void()> openSystemRestore;

    static ToolsServices System();
};

// What the tools page needs from the main window.
struct ToolsHost {
    std::function<void(const QString& message, const QString& kind)> toast;
    // (reason, action): runs the action when elevated, else offers the restart.
    std::function<void(const QString& reason, std::function<void()> action)> requireAdmin;
    std::function<void(const QString& key)> navigate;
    // Opens a file the program wrote (UTF-8 path) with the shell.
    std::function<void(const std::string& path)> open;
    ToolsServices services = ToolsServices::System();
};

// "Herramientas": Windows' repairs with their last result and log, the
// Windows Update modes, the optional features, the preinstalled Store apps,
// drive optimisation and the restore points.
class ToolsPage : public Page {
public:
    static constexpr int kRestoreRows = 8;

    explicit ToolsPage(ToolsHost host = {});
    ~ToolsPage() override;

    QString Key() const override { return QStringLiteral("tools"); }
    QString Title() const override { return QStringLiteral("Herramientas"); }
    QString Subtitle() const override {
        return QStringLiteral("Repara Windows y quita lo que no usas con las herramientas oficiales de Microsoft.");
    }
    QString IconName() const override { return QStringLiteral("wrench"); }

    // A repair's card host, painted now; kept as the card of its id in the
    // view being built.
    QWidget* FixCard(const WinFix& fix);
    // Paints the card of `id` in the current view again (nothing when it has none).
    void PaintFix(const std::string& id);
    void LoadFeatures();
    void LoadBloat();
    void LoadBloatAgain();
    void LoadRestore();

    // ---- Texts and words of a repair card.
    // "info" never run, "ok" or "bad" by the last result.
    static QString FixStatus(const std::optional<FixRecord>& last);
    static QString FixHeading(const WinFix& fix);
    static QString FixDetail(const WinFix& fix);
    // "Última vez (dd/MM HH:mm): correcto · message" in local time.
    static QString LastLine(const FixRecord& last);
    static QString Working(const WinFix& fix);
    // Whether Windows' state word means the feature is on.
    static bool FeatureOn(const std::string& state);

    ToolsHost& Host() { return host_; }
    Progress* Strip() const;
    QWidget* FeaturePanel() const { return featurePanel_; }
    QWidget* PreinstalledPanel() const { return preinstalledPanel_; }
    QWidget* RestorePanel() const { return restorePanel_; }
    // The current view's card host of a repair (null when none).
    QWidget* FixHost(const std::string& id) const;
    bool Running(const std::string& id) const { return running_.count(id) != 0; }

protected:
    QWidget* Build() override;

private:
    void RunFix(const WinFix& fix);
    void UseMode(const std::string& mode);
    void ToggleFeature(const OptionalFeature& feature, bool enable);
    void RemoveApp(const StoreApp& app);
    void OptimizeDrives();
    void CreatePoint();

    ToolsHost host_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    QPointer<Progress> strip_;
    QPointer<QWidget> featurePanel_;
    QPointer<QWidget> preinstalledPanel_;
    QPointer<QWidget> restorePanel_;
    std::map<std::string, QPointer<QWidget>> cards_;
    std::set<std::string> running_;
    // The newest reading of each panel wins over an older one.
    int featureReads_ = 0;
    int bloatReads_ = 0;
    int restoreReads_ = 0;
};

}  // namespace kz::ui
