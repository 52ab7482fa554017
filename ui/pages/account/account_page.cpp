/*
 * Shows whether a newer release exists, downloads it and starts its installer, and adds a card of
 * community links. PaintUpdate empties and refills the body of the updates card, both while the
 * view is built and after a check. Check, Download and OpenInstaller leave the slow part to a
 * worker through U::Run; their continuations first test a QPointer to context_, which turns null
 * once the page is destroyed. A finished download adds a row whose button leads to OpenInstaller,
 * and a successful start ends in host_.exit. The flag downloading_ blocks a second download and
 * also decides whether a download button painted meanwhile is enabled.
 */
#include "ui/pages/account/account_page.h"

#include <QVBoxLayout>

#include <utility>

#include "core/base/version.h"
#include "core/platform/shell.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"
#include "core/storage/settings.h"
#include "ui/btn.h"
#include "ui/pages/account/account_rules.h"
#include "ui/progress.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

namespace fs = std::filesystem;

// Passes the view's own length, since a string_view need not end in a null character.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What the worker of a check hands back. Without a manifest contact stays false; contact true with
// no release means the manifest was read and offers nothing.
struct CheckResult {
    bool contact = false;
    std::optional<Release> release;
};

QWidget* Row(const AccountRules::StatusRow& row, QWidget* right = nullptr) {
    QWidget* finding = U::Finding(row.level, row.title, row.detail, right);
    finding->setObjectName(QStringLiteral("updateRow"));
    return finding;
}

}  // namespace

// Binds the callbacks to Updates and supplies what the page itself never passes: the running
// version for parse and isRequired, and the downloads folder for download.
AccountUpdates AccountUpdates::Real() {
    AccountUpdates u;
    u.host = [] { return Updates::OfficialHost(); };
    u.fetchManifest = [](int timeoutSeconds) { return Updates::FetchManifest(timeoutSeconds); };
    u.parse = [](const JsonValue& manifest) { return Updates::Parse(manifest, AppVersion); };
    u.isRequired = [](const Release& release) { return Updates::IsRequired(release, AppVersion); };
    u.signatureStatus = [](const Release& release) { return std::string(Updates::SignatureStatus(release)); };
    u.canDownload = [](const Release& release) { return Updates::CanDownload(release); };
    u.download = [](const Release& release, const Updates::Progress& progress, std::stop_token cancel) {
        return Updates::Download(release, Updates::DownloadsDir(), progress, cancel);
    };
    u.openInstaller = [](const Release& release, const fs::path& file) {
        // The file is opened inside the callback, while OpenVerified still holds it, so the check
        // and the start concern the same file.
        return Updates::OpenVerified(release, file, [](const fs::path& held) {
            Shell::Open(Paths::ToUtf8(held));
            return true;
        });
    };
    return u;
}

// The strip is made here and has no parent until Build places it in the card, which is why the
// destructor asks for its parent before deleting it.
AccountPage::AccountPage(AccountHost host)
    : host_(std::move(host)), strip_(new Progress), context_(std::make_unique<QObject>()) {}

AccountPage::~AccountPage() {
    // A strip never placed in the view is still ours.
    if (strip_ && !strip_->parent()) delete strip_.data();
}

Progress* AccountPage::Strip() const {
    return strip_;
}

// Creates the body and its layout before the first PaintUpdate, which does nothing without them.
// The strip sits between the heading and the body, so refilling the body leaves a running
// download's progress in place.
QWidget* AccountPage::Build() {
    auto* check = new Btn(
        QStringLiteral("Buscar ahora"), [this] { Check(); }, BtnKind::Secondary, QStringLiteral("refresh-cw"),
        QStringLiteral("sm"));
    check->setObjectName(QStringLiteral("updateCheck"));
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("updateBody"));
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(10);
    QWidget* updates = U::Card(U::Col(10, {U::Spread(U::H3(QStringLiteral("Actualizaciones")), check), strip_, body_}),
                               false, 20, std::nullopt, 14);
    updates->setObjectName(QStringLiteral("updatesCard"));
    // Starts from the release found at start-up, if there is one. The contact state is passed as
    // unknown, so without a release the row invites the user to check instead of claiming the
    // version is current.
    PaintUpdate(host_.pendingRelease ? host_.pendingRelease() : std::nullopt, std::nullopt);
    return U::Col(16, {updates, CommunityCard()});
}

// Labels are read once, when the card is built, but a button looks up its address by key at the
// moment of the click. The handlers hold copies of openUrl and of the key, so they need neither
// the page nor the local table.
QWidget* AccountPage::CommunityCard() {
    struct Link {
        QString label;
        const char* address;
        const char* icon;
        BtnKind kind;
    };
    auto label = [](const char* key) { return Q(Settings::Text("community", key)); };
    const Link links[] = {
        {label("instagram_label"), "instagram", "instagram", BtnKind::Secondary},
        {label("tiktok_label"), "tiktok", "tiktok", BtnKind::Secondary},
        {QStringLiteral("Discord"), "discord", "discord", BtnKind::Secondary},
        {label("site_label"), "web", "external-link", BtnKind::Ghost},
    };
    std::vector<QWidget*> buttons;
    for (const Link& link : links) {
        const std::string key = link.address;
        auto open = host_.openUrl;
        auto* button = new Btn(
            link.label, [open, key] { open(Settings::Text("community", key)); }, link.kind,
            QString::fromLatin1(link.icon), QStringLiteral("md"));
        button->setObjectName(QStringLiteral("community:") + QString::fromLatin1(link.address));
        buttons.push_back(button);
    }
    QWidget* card =
        U::Card(U::Col(10, {U::Eyebrow(QStringLiteral("Síguenos")), U::Row(8, buttons)}), false, 18, std::nullopt, 14);
    card->setObjectName(QStringLiteral("communityCard"));
    return card;
}

// Replaces the body with a "checking" line, then fetches and parses on the worker. The callbacks
// are copied into the worker's lambda, so that part never touches the page; only the continuations
// do, after testing `alive`.
void AccountPage::Check() {
    if (!bodyLayout_) return;
    const QString host = Q(host_.updates.host());
    U::ClearLayout(bodyLayout_);
    downloadButton_ = nullptr;
    TextBlock* line = U::T(AccountRules::Checking(host), 12, Th::Text2);
    line->setObjectName(QStringLiteral("updateChecking"));
    bodyLayout_->addWidget(line);
    QPointer<QObject> alive = context_.get();
    auto updates = host_.updates;
    U::Run(
        [updates] {
            CheckResult result;
            std::optional<JsonValue> manifest = updates.fetchManifest(6);
            result.contact = manifest.has_value();
            // A malformed manifest makes parse throw, which ends in the error continuation: the
            // user then sees the same row as for a failed contact, and the log has the error type.
            if (manifest) result.release = updates.parse(*manifest);
            return result;
        },
        [this, alive](const CheckResult& result) {
            if (!alive) return;
            ++checksDone_;
            PaintUpdate(result.release, result.contact);
        },
        [this, alive](const RunError& error) {
            // Logged before the test of `alive`, so the failure is recorded even when the page is
            // already gone.
            Log::Write("Buscar actualización: " + error.typeName);
            if (!alive) return;
            ++checksDone_;
            PaintUpdate(std::nullopt, false);
        });
}

void AccountPage::PaintUpdate(const std::optional<Release>& release, std::optional<bool> contact) {
    if (!bodyLayout_) return;
    U::ClearLayout(bodyLayout_);
    // The old button went with the cleared layout; forgetting it here keeps the end of a download
    // from enabling a button that is no longer shown.
    downloadButton_ = nullptr;
    if (!release) {
        bodyLayout_->addWidget(Row(AccountRules::NoRelease(contact, Q(host_.updates.host()))));
        return;
    }
    const bool required = host_.updates.isRequired(*release);
    bodyLayout_->addWidget(Row(AccountRules::Offered(*release, required, host_.updates.signatureStatus(*release))));

    const AccountRules::Buttons shown = AccountRules::ButtonsFor(host_.updates.canDownload(*release));
    std::vector<QWidget*> buttons;
    if (shown.download) {
        // Captures a copy of the release, because the parameter is a reference that need not
        // outlive this call while the button does.
        auto* download = new Btn(
            QStringLiteral("Descargar y verificar"), [this, r = *release] { Download(r); }, BtnKind::Primary,
            QStringLiteral("download"), QStringLiteral("md"));
        // A check during a download repaints this row; the new button then starts disabled and is
        // enabled by `finish` through downloadButton_.
        download->setEnabled(!downloading_);
        downloadButton_ = download;
        buttons.push_back(download);
    }
    auto open = host_.openUrl;
    if (shown.page)
        buttons.push_back(new Btn(
            QStringLiteral("Página oficial"), [open, url = release->Url] { open(url); }, BtnKind::Secondary,
            QStringLiteral("external-link"), QStringLiteral("md")));
    if (shown.notes)
        buttons.push_back(new Btn(
            QStringLiteral("Novedades"), [open, notes = release->Notes] { open(notes); }, BtnKind::Ghost,
            QStringLiteral("info"), QStringLiteral("md")));
    QWidget* row = U::Row(8, buttons);
    row->setObjectName(QStringLiteral("updateButtons"));
    bodyLayout_->addWidget(row);
}

void AccountPage::Download(const Release& release) {
    // One at a time: two downloads of a release would share its temporary file.
    if (downloading_ || !strip_) return;
    downloading_ = true;
    if (downloadButton_) downloadButton_->setEnabled(false);
    cancel_.emplace();
    const std::stop_token token = cancel_->get_token();
    strip_->Set(0, QStringLiteral("Descargando…"));

    QPointer<QObject> alive = context_.get();
    QPointer<Progress> strip = strip_;
    auto download = host_.updates.download;
    // Shared by both outcomes and run before either shows its result. It reads downloadButton_ at
    // that moment, so it reaches the button now on screen, not the one that was clicked.
    auto finish = [this] {
        downloading_ = false;
        ++downloadsDone_;
        if (strip_) strip_->Dismiss();
        if (downloadButton_) downloadButton_->setEnabled(true);
    };
    U::Run(
        [download, release, token, strip] {
            // Called from the worker, so each report is posted and the strip is tested only when
            // the posted call runs. An unknown total (0) leaves the bar at 0; 26214400 of
            // 104857600 bytes gives 0.25.
            const Updates::Progress progress = [strip](std::int64_t received, std::int64_t total) {
                U::Post([strip, received, total] {
                    if (strip)
                        strip->Set(total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 0,
                                   AccountRules::Downloading(received, total));
                });
            };
            return download(release, progress, token);
        },
        [this, alive, finish, release](const fs::path& file) {
            if (!alive) return;
            finish();
            ShowDownloaded(release, file);
        },
        [this, alive, finish](const RunError& error) {
            if (!alive) return;
            finish();
            host_.toast(QString::fromStdString(error.message), QStringLiteral("bad"));
        });
}

// Adds its row below whatever the body holds, leaving the release row in place; the next
// PaintUpdate removes both. It is reached only after the download callback returned a path, which
// it does not do when verification fails.
void AccountPage::ShowDownloaded(const Release& release, const fs::path& file) {
    if (!bodyLayout_) return;
    auto* open = new Btn(
        QStringLiteral("Abrir la nueva versión"), [this, release, file] { OpenInstaller(release, file); },
        BtnKind::Primary, QStringLiteral("play"), QStringLiteral("sm"));
    const AccountRules::StatusRow row{
        QStringLiteral("ok"), QStringLiteral("Descargado y verificado"),
        QStringLiteral("La huella SHA-256 coincide con la publicada. Archivo: ") + Q(Paths::ToUtf8(file))};
    QWidget* done = Row(row, open);
    done->setObjectName(QStringLiteral("updateDownloaded"));
    bodyLayout_->addWidget(done);
}

// Checks and starts the file on a worker. False means the file no longer passes the check, so the
// page stays open and asks for a new download; true leaves the program if the host gave an exit.
void AccountPage::OpenInstaller(const Release& release, const fs::path& file) {
    QPointer<QObject> alive = context_.get();
    auto openInstaller = host_.updates.openInstaller;
    U::Run([openInstaller, release, file] { return openInstaller(release, file); },
           [this, alive](bool started) {
               if (!alive) return;
               if (!started) {
                   host_.toast(QStringLiteral("El archivo descargado cambió; descárgalo de nuevo."),
                               QStringLiteral("bad"));
                   return;
               }
               if (host_.exit) host_.exit();
           });
}

}  // namespace kz::ui
