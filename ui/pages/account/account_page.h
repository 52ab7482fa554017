#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/online/updates.h"
#include "ui/page.h"

class QVBoxLayout;

namespace kz::ui {

class Btn;
class Progress;

// What the page uses of Updates, as callbacks so that tests hand in fakes.
struct AccountUpdates {
    std::function<std::string()> host;
    std::function<std::optional<JsonValue>(int timeoutSeconds)> fetchManifest;
    // Against the running version; throws FormatException on a malformed one.
    std::function<std::optional<Release>(const JsonValue& manifest)> parse;
    std::function<bool(const Release&)> isRequired;
    std::function<std::string(const Release&)> signatureStatus;
    std::function<bool(const Release&)> canDownload;
    // Into the downloads folder; the installer's path, or UpdateException.
    std::function<std::filesystem::path(const Release&, const Updates::Progress&, std::stop_token)> download;
    // Checks the file again while holding it and starts it (Updates::OpenVerified).
    std::function<bool(const Release&, const std::filesystem::path&)> openInstaller;

    // Updates itself, against AppVersion.
    static AccountUpdates Real();
};

// What the page needs of the main window.
struct AccountHost {
    // The release of the start-up check (MainWindow::PendingRelease), or none.
    std::function<std::optional<Release>()> pendingRelease;
    std::function<void(const QString& message, const QString& kind)> toast;
    // An address that came from data (Shell::OpenUrl).
    std::function<bool(const std::string& address)> openUrl;
    // Leaves the program as the tray's "Salir" does: restore steps, exit 0.
    std::function<void()> exit;
    AccountUpdates updates = AccountUpdates::Real();
};

// "Actualizaciones": whether a newer version exists, what changed, the
// signature state and the verified download; and the community links.
class AccountPage : public Page {
public:
    explicit AccountPage(AccountHost host);
    ~AccountPage() override;

    QString Key() const override { return QStringLiteral("account"); }
    QString Title() const override { return QStringLiteral("Actualizaciones"); }
    QString IconName() const override { return QStringLiteral("refresh-cw"); }

    // "Buscar ahora": the manifest on a worker, then PaintUpdate. Changes
    // neither the window's release nor its badge.
    void Check();
    // Refills the card body: the release row and its buttons, or the
    // version row for the contact state (none: not yet known).
    void PaintUpdate(const std::optional<Release>& release, std::optional<bool> contact);
    // Downloads and verifies the installer; one at a time.
    void Download(const Release& release);

    QWidget* Body() const { return body_; }
    Progress* Strip() const;
    bool Downloading() const { return downloading_; }
    // Checks and downloads finished since the page was made (tests wait on them).
    int ChecksDone() const { return checksDone_; }
    int DownloadsDone() const { return downloadsDone_; }

protected:
    QWidget* Build() override;

private:
    QWidget* CommunityCard();
    void ShowDownloaded(const Release& release, const std::filesystem::path& file);
    void OpenInstaller(const Release& release, const std::filesystem::path& file);

    AccountHost host_;
    QPointer<QWidget> body_;
    QVBoxLayout* bodyLayout_ = nullptr;
    QPointer<Progress> strip_;
    QPointer<Btn> downloadButton_;
    std::optional<std::stop_source> cancel_;
    bool downloading_ = false;
    int checksDone_ = 0;
    int downloadsDone_ = 0;
    // Continuations check it, so that none reaches a page that is gone.
    std::unique_ptr<QObject> context_;
};

}  // namespace kz::ui
