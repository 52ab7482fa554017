#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/tools/apps.h"
#include "ui/page.h"

namespace kz::ui {

class Progress;

// The package manager's calls; System() gives the real ones (tests replace
// a part). Every one blocks (even the availability check, a Path lookup)
// and runs on a worker.
struct AppsServices {
    std::function<bool()> available;
    std::function<std::set<std::string>()> installed;
    std::function<std::pair<bool, std::string>(const std::string& id)> install;
    std::function<std::pair<bool, std::string>(const std::string& id)> uninstall;
    std::function<std::pair<bool, std::string>()> upgradeAll;

    static AppsServices System();
};

// What the apps page needs from the main window.
struct AppsHost {
    std::function<void(const QString& message, const QString& kind)> toast;
    AppsServices services = AppsServices::System();
};

// "Aplicaciones": the curated catalogue in its sections, marked by what
// winget reports installed, with install, uninstall and upgrade-all.
class AppsPage : public Page {
public:
    static constexpr int kCardWidth = 250;

    explicit AppsPage(AppsHost host = {});
    ~AppsPage() override;

    QString Key() const override { return QStringLiteral("apps"); }
    QString Title() const override { return QStringLiteral("Aplicaciones"); }
    QString Subtitle() const override {
        return QStringLiteral("Instala tus programas favoritos con un clic, directamente desde su fabricante.");
    }
    QString IconName() const override { return QStringLiteral("download"); }
    // A holder (made once per built view) that shows the "winget no está
    // instalado" badge once a reading says winget is missing.
    QWidget* HeaderActions() override;

    // Rebuilds the sections from the catalogue and the installed ids.
    void Paint();
    // Shows `text` on the strip, runs the winget action on a worker, toasts
    // its message and reads the installed ids again.
    void Run(const QString& text, std::function<std::pair<bool, std::string>()> action);
    // Asks on a worker whether winget is there and, when it is, which
    // catalogue ids are installed; the newest reading wins.
    void ReadInstalled();

    AppsHost& Host() { return host_; }
    Progress* Strip() const;
    QWidget* CatalogPanel() const { return catalogPanel_; }
    const std::set<std::string>& InstalledIds() const { return installedIds_; }
    // The last answer about winget; none before the first.
    std::optional<bool> Available() const { return available_; }
    // Readings come back so far, older ones included (tests wait on it).
    int ReadingsBack() const { return readingsBack_; }

protected:
    QWidget* Build() override;

private:
    QWidget* Card(const AppEntry& entry);
    void PaintBadge();

    AppsHost host_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::set<std::string> installedIds_;
    std::optional<bool> available_;
    QPointer<QWidget> catalogPanel_;
    QPointer<Progress> strip_;
    QPointer<QWidget> badgeHolder_;
    int readings_ = 0;
    int readingsBack_ = 0;
};

}  // namespace kz::ui
