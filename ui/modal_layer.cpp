/*
 * Covers a window with a scrim and one centred card, and turns two buttons on that card into a
 * QFuture<bool>. Confirm and ConfirmView build the content and pass it to Open, which wires the
 * buttons, shows the card through ShowLayer and keeps the answer in pending_. The OK button,
 * CloseLayer and a newer Open each take the answer out of pending_ before completing it, so code
 * that runs on the result doesn't find the finished confirmation still pending.
 */
#include "ui/modal_layer.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/bounded_scroll.h"
#include "ui/btn.h"
#include "ui/shell_rules.h"
#include "ui/theme.h"
#include "ui/u.h"
#include "ui/wrap_row.h"

namespace kz::ui {

namespace {

// Black at 170 of 255; releasing the pointer on it closes the layer.
class ScrimWidget : public QWidget {
public:
    explicit ScrimWidget(std::function<void()> released) : released_(std::move(released)) {
        setObjectName(QStringLiteral("layerScrim"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 170));
    }
    // QWidget's own handler ignores a press, which would then travel on to the parent widgets;
    // accepting it stops it here.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    // Neither the button nor the position is checked, so a right click or a release after dragging
    // off the scrim closes the layer too.
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        if (released_) released_();
    }

private:
    std::function<void()> released_;
};

}  // namespace

// ---- OneShotAnswer ----

struct OneShotAnswer::State {
    QPromise<bool> promise;
};

// The promise is started at once, so a future taken later belongs to a running computation that
// Complete can finish.
OneShotAnswer::OneShotAnswer() : state_(std::make_unique<State>()) {
    state_->promise.start();
}

// Does nothing after an earlier Complete. Without it, a QPromise destroyed unfinished would cancel
// its future, and a waiter would get no result instead of false.
OneShotAnswer::~OneShotAnswer() {
    // Never left unanswered: an answer nobody gave is a no.
    Complete(false);
}

QFuture<bool> OneShotAnswer::Future() {
    return state_->promise.future();
}

// completed_ is set before the promise is touched: a continuation may run inside finish(), and a
// second call from there must already be ignored.
void OneShotAnswer::Complete(bool value) {
    if (completed_) return;
    completed_ = true;
    state_->promise.addResult(value);
    state_->promise.finish();
}

// ---- ModalLayer ----

ModalLayer::ModalLayer(QWidget* window) : QWidget(window), window_(window) {
    setObjectName(QStringLiteral("modalLayer"));
    setFocusPolicy(Qt::StrongFocus);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    if (window) {
        // The layer is a plain child that nothing here adds to a layout of the window, so it
        // watches the window's events to copy its size.
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    hide();
}

// Only copies the new size; the event goes on, so the window still handles its own resize.
bool ModalLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) setGeometry(window_->rect());
    return QWidget::eventFilter(watched, event);
}

void ModalLayer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && isVisible()) {
        event->accept();
        CloseLayer();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Empties both pointers at once, so ShowLayer can install a new pair while the old widgets wait
// for the event loop to delete them. Until then they are hidden and out of the grid.
void ModalLayer::ClearChildren() {
    // Later: the click that closes the layer may still be running inside it.
    for (QPointer<QWidget>* child : {&scrim_, &card_}) {
        if (!*child) continue;
        layout()->removeWidget(*child);
        (*child)->hide();
        (*child)->deleteLater();
        *child = nullptr;
    }
}

// Leaves pending_ alone: Open answers the previous confirmation before this call and stores the
// new one after it.
void ModalLayer::ShowLayer(QWidget* content, double width) {
    ClearChildren();
    auto* grid = static_cast<QGridLayout*>(layout());
    scrim_ = new ScrimWidget([this] { CloseLayer(); });
    QWidget* card = U::Card(content, true, 24, std::nullopt, 16);
    card->setObjectName(QStringLiteral("layerCard"));
    card->setFixedWidth(static_cast<int>(width));
    card_ = card;
    // Both widgets share the grid's single cell. The scrim fills it, while the centred card keeps
    // its own size and, added second, lies on top.
    grid->addWidget(scrim_, 0, 0);
    grid->addWidget(card, 0, 0, Qt::AlignCenter);
    if (window_) setGeometry(window_->rect());
    show();
    raise();
    // With the focus on the layer, Escape reaches keyPressEvent.
    setFocus(Qt::OtherFocusReason);
}

// The answer is completed last, when the layer is already hidden and empty, so a continuation may
// open the next confirmation without this call closing it. With nothing pending it just hides the
// layer.
void ModalLayer::CloseLayer() {
    hide();
    ClearChildren();
    if (auto pending = std::exchange(pending_, nullptr)) pending->Complete(false);
}

QFuture<bool> ModalLayer::Open(QWidget* content, double width, Btn* ok, Btn* cancel) {
    if (auto previous = std::exchange(pending_, nullptr)) previous->Complete(false);
    auto answer = std::make_shared<OneShotAnswer>();
    ok->setObjectName(QStringLiteral("confirmOk"));
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    ok->Click([this, answer] {
        // The old button lives on until its deferred deletion, so a late click must not clear a
        // newer confirmation's answer.
        if (pending_ == answer) pending_ = nullptr;
        hide();
        ClearChildren();
        answer->Complete(true);
    });
    cancel->Click([this] { CloseLayer(); });
    ShowLayer(content, width);
    pending_ = answer;
    return answer->Future();
}

namespace {

// A bullet and its line, the line wrapping at whatever width the card leaves.
QWidget* DetailRow(const QString& line) {
    TextBlock* bullet = U::T(QStringLiteral("•"), 12, Th::Muted, 400);
    TextBlock* text = U::P(line, 12.5);
    text->setObjectName(QStringLiteral("confirmDetail"));
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(bullet, 0, Qt::AlignTop);
    // The stretch gives the text all the width the bullet leaves; the bullet stays at the top,
    // beside the first line.
    h->addWidget(text, 1);
    return row;
}

QWidget* ButtonRow(Btn* cancel, Btn* ok) {
    QWidget* row = U::Row(8, {cancel, ok});
    auto* host = new QWidget;
    auto* h = new QHBoxLayout(host);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    h->addWidget(row);
    return host;
}

}  // namespace

QFuture<bool> ModalLayer::Confirm(const QString& title, const QString& body, const QString& okLabel, bool danger,
                                  const QString& cancelLabel, const QStringList& details) {
    auto* ok = new Btn(okLabel, {}, danger ? BtnKind::Danger : BtnKind::Primary, QString(), QStringLiteral("md"));
    auto* cancel = new Btn(cancelLabel, {}, BtnKind::Secondary, QString(), QStringLiteral("md"));
    // Stays null when there are no details.
    QWidget* detailColumn = nullptr;
    if (!details.isEmpty()) {
        std::vector<QWidget*> rows;
        // With 15 details and the limit of 12, the first 12 get a row and the last 3 are dropped.
        const int shown = std::min<int>(static_cast<int>(details.size()), ShellRules::kMaxDetailLines);
        for (int i = 0; i < shown; ++i) rows.push_back(DetailRow(details.at(i)));
        detailColumn = U::Col(4, rows);
        detailColumn->setObjectName(QStringLiteral("confirmDetails"));
    }
    TextBlock* heading = U::H2(title);
    heading->setObjectName(QStringLiteral("confirmTitle"));
    TextBlock* text = U::P(body, 13);
    text->setObjectName(QStringLiteral("confirmBody"));
    QWidget* content = U::Col(14, {heading, text, detailColumn, ButtonRow(cancel, ok)});
    return Open(content, ShellRules::kConfirmWidth, ok, cancel);
}

QFuture<bool> ModalLayer::ConfirmView(const QString& title, QWidget* body, const QString& okLabel, bool danger,
                                      const QString& cancelLabel, double width) {
    auto* ok = new Btn(okLabel, {}, danger ? BtnKind::Danger : BtnKind::Primary, QString(), QStringLiteral("md"));
    auto* cancel = new Btn(cancelLabel, {}, BtnKind::Secondary, QString(), QStringLiteral("md"));
    auto* scroll = new BoundedScroll;
    scroll->setObjectName(QStringLiteral("confirmScroll"));
    // A window 900 high allows 640. If the window is gone, the height counts as 0 and the lower
    // bound of 240 applies.
    scroll->setMaximumHeight(ShellRules::ConfirmViewMaxHeight(window_ ? window_->height() : 0));
    if (body) {
        scroll->setWidget(body);
        body->setAutoFillBackground(false);  // the card shows through
    }
    TextBlock* heading = U::H2(title);
    heading->setObjectName(QStringLiteral("confirmTitle"));
    QWidget* content = U::Col(14, {heading, scroll, ButtonRow(cancel, ok)});
    QFuture<bool> answer = Open(content, width, ok, cancel);
    // So that Enter confirms at once.
    QTimer::singleShot(ShellRules::kFocusDelayMs, ok, [ok] { ok->setFocus(Qt::OtherFocusReason); });
    return answer;
}

}  // namespace kz::ui
