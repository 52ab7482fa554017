/*
 * Shows a grid of problem cards and, when one is clicked, runs its check on a worker and lists the
 * findings below. Build creates the heading, strip and list that Run and Show later fill, so a Run
 * before Build does nothing. Each run takes a number from runs_, and its progress and findings are
 * accepted only while that number is the newest. The context_ object lives as long as the page,
 * and callbacks test it before they touch the page.
 */
#include "ui/pages/optimization/fixes_page.h"

#include <QVBoxLayout>

#include <utility>

#include "ui/btn.h"
#include "ui/icons.h"
#include "ui/progress.h"
#include "ui/release_filter.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

FixesPage::FixesPage(WindowServices services, Checker checker)
    : services_(std::move(services)),
      checker_(std::move(checker)),
      strip_(new Progress),
      context_(std::make_unique<QObject>()) {
    // A checker passed in replaces the real checks. The default turns the optional snapshot into a
    // pointer, null when there is none, which points into the argument and so holds only during
    // the call.
    if (!checker_) {
        checker_ = [](const std::string& id, const std::optional<Snapshot>& snapshot,
                      const QuickFixes::Progress& progress) {
            return QuickFixes::Run(id, snapshot ? &*snapshot : nullptr, progress);
        };
    }
}

FixesPage::~FixesPage() {
    // A strip never placed in the view is still ours.
    if (strip_ && !strip_->parent()) delete strip_.data();
}

QString FixesPage::Subtitle() const {
    return QStringLiteral("Elige qué te pasa y KORVANE te dice cómo arreglarlo en segundos.");
}

Progress* FixesPage::Strip() const {
    return strip_;
}

// Only "bad" and "warn" are counted: findings of "bad", "ok" and "warn" give "2 cosa(s) para
// revisar". An empty list reads as all in order.
QString FixesPage::Verdict(const QString& title, const std::vector<QuickFinding>& findings) {
    int count = 0;
    for (const QuickFinding& f : findings) count += f.Status == "bad" || f.Status == "warn" ? 1 : 0;
    if (count == 0) return title + QStringLiteral(": todo en orden");
    return title + QStringLiteral(": ") + QString::number(count) + QStringLiteral(" cosa(s) para revisar");
}

QWidget* FixesPage::Card(const Problem& problem) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new Icon(Q(problem.Icon), 22, QBrush(Th::Accent)), 0, Qt::AlignLeft);
    layout->addWidget(U::T(Q(problem.Title), 15, Th::Text, 700, true, Th::Display));
    layout->addWidget(U::P(Q(problem.Subtitle), 12));
    layout->addStretch(1);
    QWidget* card = U::Card(column, false, 18, std::nullopt, 14);
    card->setObjectName(QStringLiteral("fixesProblem:") + Q(problem.Id));
    // The handler keeps its own copy of the problem, so a later click does not depend on the
    // reference passed in here.
    new ReleaseFilter(card, [this, problem] { Run(problem); });
    return card;
}

QWidget* FixesPage::Build() {
    std::vector<QWidget*> cards;
    for (const Problem& problem : QuickFixes::Problems()) cards.push_back(Card(problem));

    TextBlock* heading = U::H2(QStringLiteral("Elige un problema para empezar."));
    heading->setObjectName(QStringLiteral("fixesHeading"));
    heading_ = heading;

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("fixesList"));
    list_ = new QVBoxLayout(panel);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(8);
    listPanel_ = panel;

    // Placing the strip in the column gives it a parent, and from then on the destructor leaves
    // its deletion to the widget tree.
    return U::Col(16, {U::Columns(4, 14, cards), heading, strip_, panel});
}

void FixesPage::Run(const Problem& problem) {
    if (!heading_ || !list_ || !strip_) return;
    // Clicking a second card while run 1 is working raises runs_ to 2. Run 1 is not stopped, but
    // its updates still carry 1 and are ignored.
    const int ticket = ++runs_;
    heading_->setText(Q(problem.Title));
    U::ClearLayout(list_);
    strip_->Set(0, QStringLiteral("Comprobando…"));

    // The snapshot is copied here, on the interface thread, for the worker.
    std::optional<Snapshot> snapshot = services_.CachedSnapshot ? services_.CachedSnapshot() : std::nullopt;
    // Becomes null when the page is destroyed. The tests below look at it first, because reading
    // runs_ or strip_ through a dead `this` would be invalid.
    QPointer<QObject> alive = context_.get();
    const std::string id = problem.Id;
    // Called on the worker, where it only posts. The page's members are read on the interface
    // thread alone, so runs_ needs no lock.
    auto progress = [this, alive, ticket](double fraction, const std::string& label) {
        U::Post([this, alive, ticket, fraction, label] {
            if (!alive || ticket != runs_ || !strip_) return;
            strip_->Set(fraction, label.empty() ? QStringLiteral("Comprobando…")
                                                : QStringLiteral("Comprobando ") + Q(label) + QStringLiteral("…"));
        });
    };
    // The worker gets a copy of the checker instead of reaching it through `this`, so the check
    // can finish even if the page is closed meanwhile.
    U::Run([checker = checker_, id, snapshot = std::move(snapshot),
            progress = std::move(progress)] { return checker(id, snapshot, progress); },
           [this, alive, ticket, problem](const std::vector<QuickFinding>& findings) {
               if (!alive) return;
               // A run overtaken by a newer one is dropped.
               if (ticket != runs_) {
                   ++dropped_;
                   return;
               }
               Show(problem, findings);
           });
}

void FixesPage::Show(const Problem& problem, const std::vector<QuickFinding>& findings) {
    if (strip_) strip_->Dismiss();
    if (!list_ || !heading_) return;
    for (const QuickFinding& f : findings) {
        QWidget* button = nullptr;
        // A button needs both an action and a label, otherwise the finding is shown without one.
        // The action is copied, since the findings are gone by the time of a click.
        if (!f.Action.empty() && !f.ActionLabel.empty()) {
            const QString action = Q(f.Action);
            button = new Btn(
                Q(f.ActionLabel),
                [this, action] {
                    if (services_.RunAction) services_.RunAction(action);
                },
                BtnKind::Secondary, QStringLiteral("chevron-right"), QStringLiteral("sm"));
            button->setObjectName(QStringLiteral("fixesAction:") + action);
        }
        list_->addWidget(U::Finding(Q(f.Status), Q(f.Title), Q(f.Detail), button));
    }
    heading_->setText(Verdict(Q(problem.Title), findings));
    ++shown_;
}

}  // namespace kz::ui
