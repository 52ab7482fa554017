/*
 * Shows the catalogue of programs as cards grouped in sections and installs, removes or upgrades
 * them through the functions in the host's services. Build paints the cards before anything is
 * known and starts ReadInstalled, whose answer fills available_ and installedIds_ and leads to a
 * repaint. A button goes through Run, which does the work on a worker, toasts the result and reads
 * again, so a card changes its button only after a fresh reading. The continuations hold a weak
 * pointer to alive_ and do nothing once the page is gone.
 */
#include "ui/pages/tools/apps_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "ui/btn.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"
#include "ui/wrap_row.h"

namespace kz::ui {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What one reading brings back.
struct Reading {
    // While this is false, Ids stays empty because nobody asked for it, which is not the same as
    // "nothing installed".
    bool Available = false;
    std::set<std::string> Ids;
};

}  // namespace

AppsServices AppsServices::System() {
    AppsServices s;
    s.available = [] { return Apps::Available(); };
    s.installed = [] { return Apps::Installed(); };
    s.install = [](const std::string& id) { return Apps::Install(id); };
    s.uninstall = [](const std::string& id) { return Apps::Uninstall(id); };
    s.upgradeAll = [] { return Apps::UpgradeAll(); };
    return s;
}

// The strip and the panel are made here, without a parent, so that Strip() and CatalogPanel() have
// something to give before Build places them in the view.
AppsPage::AppsPage(AppsHost host) : host_(std::move(host)), strip_(new Progress) {
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    panel->setObjectName(QStringLiteral("catalogPanel"));
    catalogPanel_ = panel;
}

AppsPage::~AppsPage() {
    // A QPointer turns null when the view deletes its widget, and a widget with a parent belongs
    // to that parent, so only one that was never placed is deleted here.
    for (QWidget* w : {catalogPanel_.data(), static_cast<QWidget*>(strip_.data())})
        if (w && !w->parent()) delete w;
}

Progress* AppsPage::Strip() const {
    return strip_;
}

QWidget* AppsPage::Build() {
    auto* upgrade = new Btn(
        QStringLiteral("Actualizar todos los programas"),
        [this] { Run(QStringLiteral("Actualizando programas…"), host_.services.upgradeAll); }, BtnKind::Secondary,
        QStringLiteral("refresh-cw"), QStringLiteral("md"));
    QWidget* body = U::Col(14, {U::Row(8, {upgrade}), strip_.data(), catalogPanel_.data()});
    // Every entry offers "Instalar" until the first reading comes back.
    Paint();
    ReadInstalled();
    return body;
}

QWidget* AppsPage::HeaderActions() {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("appsHeader"));
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    badgeHolder_ = holder;
    PaintBadge();
    return holder;
}

void AppsPage::PaintBadge() {
    if (!badgeHolder_) return;
    QLayout* layout = badgeHolder_->layout();
    U::ClearLayout(layout);
    // True only after a reading has answered "no". Before the first answer the optional is empty,
    // which compares unequal to false, so no badge shows.
    if (available_ == false)
        layout->addWidget(
            U::Badge(QStringLiteral("winget no está instalado"), Th::Warn, QStringLiteral("triangle-alert")));
}

void AppsPage::ReadInstalled() {
    // Numbers the reading so that a late answer can be told apart. If reading 1 is still out when
    // an action ends and starts reading 2, the answer to 1 finds readings_ at 2 and is dropped,
    // whichever comes back first.
    const int reading = ++readings_;
    std::weak_ptr<int> alive = alive_;
    // The worker gets its own copies of both functions, so it never reaches into the page, which
    // may be destroyed meanwhile.
    U::Run(
        [available = host_.services.available, installed = host_.services.installed] {
            Reading r;
            r.Available = available();
            if (r.Available) r.Ids = installed();
            return r;
        },
        [this, alive, reading](Reading r) {
            if (alive.expired()) return;
            ++readingsBack_;
            if (reading != readings_) return;
            available_ = r.Available;
            PaintBadge();
            // Without winget the ids of the last good reading stay and the cards are left alone;
            // taking the empty set would turn every card back to "Instalar".
            if (!r.Available) return;
            installedIds_ = std::move(r.Ids);
            Paint();
        });
}

void AppsPage::Paint() {
    if (!catalogPanel_) return;
    QLayout* layout = catalogPanel_->layout();
    U::ClearLayout(layout);
    // Every card is as tall as the tallest, so the lines of the wrapping
    // panels form an even grid with the buttons on one level.
    std::vector<QWidget*> all;
    for (const AppGroup& group : Apps::Groups()) {
        auto* cards = new QWidget;
        auto* flow = new WrapRow(10, 10, cards);
        for (const AppEntry& entry : group.Entries) {
            QWidget* card = Card(entry);
            all.push_back(card);
            flow->addWidget(card);
        }
        QWidget* section = U::Col(8, {U::Eyebrow(Q(group.Title)), cards});
        section->setObjectName(QStringLiteral("appSection"));
        layout->addWidget(section);
    }
    int tallest = 0;
    // Measured at kCardWidth, the width each card is fixed to, because wrapped text has no height
    // of its own until the width is known. Cards of 120, 138 and 131 all get a minimum of 138,
    // across sections too, which is why this waits until every group is built.
    for (QWidget* card : all)
        tallest =
            std::max(tallest, card->hasHeightForWidth() ? card->heightForWidth(kCardWidth) : card->sizeHint().height());
    for (QWidget* card : all) card->setMinimumHeight(tallest);
}

QWidget* AppsPage::Card(const AppEntry& entry) {
    // The match is exact, so the installed set has to spell its ids as the catalogue does.
    const bool installed = installedIds_.count(entry.Id) != 0;
    TextBlock* name = U::T(Q(entry.Name), 13.5, Th::Text, 600);
    name->setObjectName(QStringLiteral("appName"));
    QWidget* badge = installed ? U::Badge(QStringLiteral("Instalado"), Th::Good, QStringLiteral("check")) : nullptr;
    if (badge) badge->setObjectName(QStringLiteral("installedBadge"));

    const QString label = Q(entry.Name);
    Btn* action = nullptr;
    if (installed) {
        action = new Btn(
            QStringLiteral("Desinstalar"),
            [this, label, id = entry.Id] {
                // Label and id are copies, as the press comes long after Card has returned. The
                // service is read from host_ at the press, so a replaced one is used from the next
                // press on.
                Run(QStringLiteral("Desinstalando ") + label + QStringLiteral("…"),
                    [uninstall = host_.services.uninstall, id] { return uninstall(id); });
            },
            BtnKind::Ghost, QString(), QStringLiteral("sm"));
    } else {
        action = new Btn(
            QStringLiteral("Instalar"),
            [this, label, id = entry.Id] {
                Run(QStringLiteral("Instalando ") + label + QStringLiteral("…"),
                    [install = host_.services.install, id] { return install(id); });
            },
            BtnKind::Secondary, QStringLiteral("download"), QStringLiteral("sm"));
    }

    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addWidget(U::Spread(name, badge));
    v->addWidget(U::P(Q(entry.Description), 11.5));
    // In a card taller than its text the button sits at the bottom.
    v->addStretch(1);
    v->addWidget(action, 0, Qt::AlignLeft);
    QWidget* card = U::Card(column, false, 14, std::nullopt, 14);
    card->setObjectName(QStringLiteral("appCard"));
    card->setProperty("appId", Q(entry.Id));
    card->setFixedWidth(kCardWidth);
    return card;
}

// The strip stands at one half throughout because the action reports no progress. Both outcomes
// dismiss it and read again, so the cards follow what is installed even after a failure.
void AppsPage::Run(const QString& text, std::function<std::pair<bool, std::string>()> action) {
    strip_->Set(0.5, text);
    std::weak_ptr<int> alive = alive_;
    U::Run([action] { return action(); },
           [this, alive](std::pair<bool, std::string> result) {
               if (alive.expired()) return;
               strip_->Dismiss();
               host_.toast(Q(result.second), result.first ? QStringLiteral("ok") : QStringLiteral("bad"));
               ReadInstalled();
           },
           [this, alive](const RunError& error) {
               if (alive.expired()) return;
               strip_->Dismiss();
               U::ReportError(error);
               ReadInstalled();
           });
}

}  // namespace kz::ui
