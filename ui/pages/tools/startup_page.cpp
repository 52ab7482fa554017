/*
 * Lists the programs that open with Windows and switches them on or off. Load reads the items on a
 * worker and Fill rebuilds the cards from the newest reply. A flipped switch goes through Toggled,
 * which asks for administrator rights where needed and queues the change; WriteNext then performs
 * the queued writes one at a time, each finished write starting the next. The queue and the
 * writing_ flag are touched only outside the worker function.
 */
#include "ui/pages/tools/startup_page.h"

#include <QObject>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/switch.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Made without a parent so that it can exist before the view; Build hands it to the column.
StartupPage::StartupPage(StartupHost host)
    : host_(std::move(host)), list_(new QWidget), context_(std::make_unique<QObject>()) {
    list_->setObjectName(QStringLiteral("startupList"));
    auto* layout = new QVBoxLayout(list_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
}

StartupPage::~StartupPage() {
    // A list never placed in a view is still ours.
    if (list_ && !list_->parent()) delete list_.data();
}

// Three enabled items out of five give "3 de 5 activos".
QString StartupPage::CountLine(const std::vector<StartupItem>& items) {
    const auto enabled = std::count_if(items.begin(), items.end(), [](const StartupItem& i) { return i.Enabled; });
    return QString::number(enabled) + QStringLiteral(" de ") + QString::number(items.size()) +
           QStringLiteral(" activos");
}

std::pair<QString, QString> StartupPage::ChangeToast(const StartupItem& item, bool enabled, bool written) {
    if (!written) return {QStringLiteral("Windows no permitió el cambio."), QStringLiteral("bad")};
    return {Q(item.Name) +
                (enabled ? QStringLiteral(": activado al iniciar.") : QStringLiteral(": desactivado al iniciar.")),
            QStringLiteral("ok")};
}

QWidget* StartupPage::Build() {
    // What the list shows until the first read arrives.
    list_->layout()->addWidget(U::P(QStringLiteral("Leyendo los programas de inicio…"), 13, Th::Muted));
    // Tells the next OnShow that a read is already under way, so the first visit does not start
    // two. OnShow clears it, and later visits read again.
    freshView_ = true;
    Load();
    return U::Col(12, {list_.data()});
}

void StartupPage::OnShow() {
    // A view built for this visit has just started its read.
    if (HasView() && !freshView_) Load();
    freshView_ = false;
}

void StartupPage::Load() {
    if (!list_) return;
    const int ticket = ++asked_;
    QPointer<QObject> alive = context_.get();
    U::Run(host_.work.list, [this, alive, ticket](const std::vector<StartupItem>& items) {
        // Drops the reply if the page is gone or a newer Load has taken a higher ticket, so an old
        // list cannot overwrite a newer one.
        if (!alive || ticket != asked_) return;
        Fill(items);
    });
}

// The count line is added even for an empty list, which reads "0 de 0 activos" above the message
// that nothing starts.
void StartupPage::Fill(const std::vector<StartupItem>& items) {
    if (!list_) return;
    U::ClearLayout(list_->layout());
    TextBlock* count = U::T(CountLine(items), 12.5, Th::Muted, 400);
    count->setObjectName(QStringLiteral("startupCount"));
    list_->layout()->addWidget(count);
    if (items.empty()) {
        TextBlock* none = U::P(QStringLiteral("Ningún programa se abre al iniciar Windows."), 13, Th::Text2);
        none->setObjectName(QStringLiteral("startupNone"));
        list_->layout()->addWidget(none);
    }
    for (const StartupItem& item : items) {
        TextBlock* name = U::T(Q(item.Name), 13.5, Th::Text, 600);
        name->setObjectName(QStringLiteral("startupName"));
        TextBlock* where = U::T(Q(item.Source) + QStringLiteral(" · ") + Q(item.Command), 11, Th::Muted, 400);
        where->setObjectName(QStringLiteral("startupCommand"));
        QWidget* left = U::Col(2, {name, where});
        left->layout()->setContentsMargins(0, 0, 16, 0);
        // The state is given at construction, before the handler is attached, so showing it does
        // not queue a write.
        auto* toggle = new Switch(item.Enabled);
        toggle->setObjectName(QStringLiteral("startup:") + Q(item.Key()));
        toggle->setAccessibleName(Q(item.Name));
        QPointer<QObject> alive = context_.get();
        // The item is captured by copy, because `items` does not outlive this call.
        toggle->Toggled([this, alive, item](bool enabled) {
            if (alive) Toggled(item, enabled);
        });
        list_->layout()->addWidget(U::Card(U::Spread(left, toggle), false, 12, std::nullopt, 14));
    }
    ++loaded_;
}

// The gate is used only if the item needs administrator rights, the process is not elevated and
// the host supplies a gate. A host without isElevated counts as not elevated.
void StartupPage::Toggled(const StartupItem& item, bool enabled) {
    QPointer<QObject> alive = context_.get();
    auto change = [this, alive, item, enabled] {
        if (!alive) return;
        // Changes are appended even during a write. Flipping a switch on and quickly off queues
        // both, and they are written in that order, so the last choice stands.
        pending_.emplace_back(item, enabled);
        if (!writing_) WriteNext();
    };
    const bool elevated = host_.isElevated && host_.isElevated();
    if (!item.NeedsAdmin || elevated || !host_.requireAdmin)
        change();
    else
        host_.requireAdmin(QStringLiteral("Cambiar un programa de inicio del equipo"), change);
}

// Call it only when no write is running; writing_ stays true from the first write until the queue
// is found empty.
void StartupPage::WriteNext() {
    if (pending_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    // Plain `auto` copies the pair, which must happen before pop_front destroys the original.
    auto [item, enabled] = pending_.front();
    pending_.pop_front();
    QPointer<QObject> alive = context_.get();
    auto set = host_.work.setEnabled;
    U::Run([set, item, enabled] { return set(item, enabled); },
           [this, alive, item, enabled](bool written) {
               if (!alive) return;
               const auto [message, kind] = ChangeToast(item, enabled, written);
               if (host_.toast) host_.toast(message, kind);
               WriteNext();
           },
           [this, alive](const RunError& error) {
               U::ReportError(error);
               // An error must also move on to the next write; otherwise writing_ would stay true
               // and later changes would wait in the queue.
               if (alive) WriteNext();
           });
}

}  // namespace kz::ui
