/*
 * Shows the outcome of a problem scan: one summary card, then the items grouped by area. Build
 * creates the empty body and calls Load, which puts up a waiting card and asks the host for a
 * result; the answer comes back through a callback into Paint, which replaces the body's content.
 * Two guards protect that round trip: context_ tells the callback whether the page still exists,
 * and the loads_ counter drops answers to requests that a later one has replaced.
 */
#include "ui/pages/analysis/doctor_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "ui/btn.h"
#include "ui/icons.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

namespace DoctorRules {

// The worst status alone decides the level and the text. With 2 "bad" and 3 "warn" items the text
// is "2 problemas importantes" and the warnings go unmentioned. "info" items are not counted, so a
// list of nothing else, like an empty list, gives "ok".
Summary SummaryOf(const std::vector<DoctorItem>& items) {
    int bad = 0, warn = 0;
    for (const DoctorItem& item : items) {
        bad += item.Status == "bad" ? 1 : 0;
        warn += item.Status == "warn" ? 1 : 0;
    }
    if (bad > 0)
        return {QStringLiteral("bad"),
                QString::number(bad) +
                    (bad == 1 ? QStringLiteral(" problema importante") : QStringLiteral(" problemas importantes")),
                true};
    if (warn > 0)
        return {QStringLiteral("warn"),
                QString::number(warn) + (warn == 1 ? QStringLiteral(" aviso") : QStringLiteral(" avisos")) +
                    QStringLiteral(" para revisar"),
                true};
    return {QStringLiteral("ok"), QStringLiteral("Tu PC está en buen estado"), false};
}

int Rank(const std::string& status) {
    if (status == "bad") return 0;
    if (status == "warn") return 1;
    if (status == "info") return 2;
    return 3;
}

// Takes the list by value because it sorts it and then moves the items out. For example, Red/warn,
// Disco/bad, Red/bad sorts to Disco/bad, Red/bad, Red/warn and yields two groups: Disco with one
// item, then Red with its bad item ahead of its warning.
std::vector<std::pair<std::string, std::vector<DoctorItem>>> Groups(std::vector<DoctorItem> items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const DoctorItem& a, const DoctorItem& b) { return Rank(a.Status) < Rank(b.Status); });
    std::vector<std::pair<std::string, std::vector<DoctorItem>>> groups;
    for (DoctorItem& item : items) {
        // A linear search over a vector keeps the groups in order of first appearance, which a map
        // keyed by area would lose.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == item.Area; });
        if (group == groups.end()) {
            groups.emplace_back(item.Area, std::vector<DoctorItem>{});
            // Adding a group can reallocate the vector and invalidate the iterator, so it is taken
            // again.
            group = std::prev(groups.end());
        }
        group->second.push_back(std::move(item));
    }
    return groups;
}

}  // namespace DoctorRules

DoctorPage::DoctorPage(DoctorHost host) : host_(std::move(host)), context_(std::make_unique<QObject>()) {}

DoctorPage::~DoctorPage() = default;

QString DoctorPage::Subtitle() const {
    return QStringLiteral(
        "Pantallazos azules, apagados inesperados, errores de hardware, dispositivos con fallos y programas que "
        "chocan entre sí. Solo revisa: no cambia nada.");
}

QWidget* DoctorPage::Build() {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("doctorBody"));
    body_ = new QVBoxLayout(body);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(14);
    bodyPanel_ = body;

    // Forced, because an unforced load may hand back the result already on screen.
    auto* again = new Btn(
        QStringLiteral("Volver a analizar"), [this] { Load(true); }, BtnKind::Secondary, QStringLiteral("refresh-cw"),
        QStringLiteral("sm"));
    again->setObjectName(QStringLiteral("doctorAgain"));
    QWidget* view = U::Col(
        16,
        {U::Spread(U::P(QStringLiteral("Revisa los últimos 14 días de Windows y los programas abiertos ahora."), 12.5),
                   again),
         body});
    // Comes after body_ is set, since Load does nothing without it. A reused result can be painted
    // before Build returns.
    Load(false);
    return view;
}

void DoctorPage::Load(bool force) {
    if (!body_) return;
    // Each load takes the next number. If the opening load took 1 and a click took 2, the answer
    // to 1 no longer matches loads_ and is dropped.
    const int ticket = ++loads_;
    U::ClearLayout(body_);
    TextBlock* waiting = U::P(
        QStringLiteral("Analizando el registro de Windows, los dispositivos y los programas abiertos… (unos segundos)"),
        12.5);
    waiting->setObjectName(QStringLiteral("doctorWaiting"));
    body_->addWidget(U::Card(waiting, false, 18, std::nullopt, 14));
    // With no source for results the waiting card simply stays.
    if (!host_.get) return;
    // Becomes null when context_ is destroyed along with the page. The callback tests it first,
    // because even reading loads_ needs a live page.
    QPointer<QObject> alive = context_.get();
    host_.get(
        [this, alive, ticket](const Doctor::Result& result) {
            // Only the latest load paints: a reused result must not cover a forced one.
            if (alive && ticket == loads_) Paint(result);
        },
        force);
}

void DoctorPage::Paint(const Doctor::Result& result) {
    if (!body_) return;
    U::ClearLayout(body_);
    const DoctorRules::Summary summary = DoctorRules::SummaryOf(result.Items);
    const QColor color = U::StatusColor(summary.level);
    TextBlock* text = U::T(summary.text, 20, Th::Text, 700, true, Th::Display);
    text->setObjectName(QStringLiteral("doctorSummary"));
    // The icon at its size, the texts taking the rest of the width.
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(14);
    h->addWidget(new Icon(U::StatusIcon(summary.level), 28, QBrush(color)), 0, Qt::AlignVCenter);
    h->addWidget(
        U::Col(2, {text, U::P(QStringLiteral("Ordenado de más a menos importante. Cada aviso dice qué pasa y cómo "
                                             "solucionarlo."),
                              12.5)}),
        1);
    QWidget* card = U::Card(line, false, 20, summary.accent ? std::optional<QColor>(Th::Accent) : std::nullopt, 14);
    card->setObjectName(QStringLiteral("doctorSummaryCard"));
    body_->addWidget(card);

    for (const auto& [area, items] : DoctorRules::Groups(result.Items)) {
        std::vector<QWidget*> rows;
        for (const DoctorItem& item : items) {
            // A host without an action function gives findings without buttons.
            QWidget* row =
                U::Finding(Q(item.Status), Q(item.Title), Q(item.Detail), host_.action ? host_.action(item) : nullptr);
            rows.push_back(row);
        }
        TextBlock* caption = U::Eyebrow(Q(area));
        caption->setObjectName(QStringLiteral("doctorArea"));
        QWidget* group = U::Col(8, {caption, U::Col(8, rows)});
        group->setObjectName(QStringLiteral("doctorGroup"));
        body_->addWidget(group);
    }
    // Counts results painted, not loads asked for: waiting cards and dropped answers leave it
    // unchanged.
    ++painted_;
}

}  // namespace kz::ui
