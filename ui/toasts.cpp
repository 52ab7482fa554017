#include "ui/toasts.h"

#include <QGraphicsDropShadowEffect>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/btn.h"
#include "ui/icons.h"
#include "ui/shell_rules.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

ToastCard::ToastCard(const QString& message, const QString& kind, const std::optional<ToastAction>& action)
    : message_(message), kind_(kind) {
    const QColor c = U::StatusColor(kind);
    close_ = new Btn(QString(), {}, BtnKind::Ghost, QStringLiteral("x"), QStringLiteral("sm"));
    close_->setObjectName(QStringLiteral("toastClose"));
    close_->Click([this] { emit closeRequested(); });
    if (action) {
        actionButton_ = new Btn(action->label, {}, BtnKind::Secondary, QString(), QStringLiteral("sm"));
        actionButton_->setObjectName(QStringLiteral("toastAction"));
        actionButton_->Click([this] { emit actionRequested(); });
    }
    TextBlock* text = U::P(message, 12.5);
    text->setObjectName(QStringLiteral("toastMessage"));
    QWidget* column = U::Col(8, {text, actionButton_});
    if (actionButton_) static_cast<QVBoxLayout*>(column->layout())->setAlignment(actionButton_, Qt::AlignLeft);
    column->setMaximumWidth(270);
    auto* icon = new Icon(U::StatusIcon(kind), 16, QBrush(c));
    U::VAlign(icon, Qt::AlignTop);

    auto* body = U::Spread(U::Row(10, {icon, column}), close_);
    layout()->addWidget(body);
    SetFill(Th::WithAlpha(Th::Surface2, 0.97));
    SetStroke(Th::WithAlpha(c, 0.5), 1);
    SetRadius(12);
    SetPadding(QMargins(14, 12, 14, 12));

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(24);
    shadow->setColor(Th::WithAlpha(c, Th::Glow ? 0.22 : 0.08));
    setGraphicsEffect(shadow);

    lifetime_ = new QTimer(this);
    lifetime_->setObjectName(QStringLiteral("toastLifetime"));
    lifetime_->setSingleShot(true);
    lifetime_->setInterval(ShellRules::ToastLifetimeMs(actionButton_ != nullptr));
}

ToastStack::ToastStack(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(ShellRules::kToastSpacing);
    layout_->addStretch(1);  // bottom-aligned
}

void ToastStack::Toast(const QString& message, const QString& kind, std::optional<ToastAction> action) {
    auto* toast = new ToastCard(message, kind, action);
    connect(toast, &ToastCard::closeRequested, this, [this, toast] { Remove(toast); });
    if (action && action->action) {
        connect(toast, &ToastCard::actionRequested, this, [this, toast, run = action->action] {
            Remove(toast);
            run();
        });
    } else {
        connect(toast, &ToastCard::actionRequested, this, [this, toast] { Remove(toast); });
    }
    // The timer dies with its toast, so one removed early never fires.
    connect(toast->Lifetime(), &QTimer::timeout, this, [this, toast] { Remove(toast); });
    // Every toast takes the stack's whole width, and its height follows its
    // wrapped text at that width.
    layout_->addWidget(toast);
    // Shown and polished now, not at the next turn of the event loop: the
    // window sizes the stack from what the toasts measure at once.
    toast->show();
    toast->ensurePolished();
    toasts_.emplace_back(toast);
    while (static_cast<int>(toasts_.size()) > ShellRules::kMaxToasts) Remove(toasts_.front());
    toast->Lifetime()->start();
    emit changed();
}

std::vector<ToastCard*> ToastStack::Toasts() const {
    std::vector<ToastCard*> out;
    for (const auto& t : toasts_)
        if (t) out.push_back(t);
    return out;
}

void ToastStack::Remove(ToastCard* toast) {
    const auto it = std::find(toasts_.begin(), toasts_.end(), toast);
    if (it == toasts_.end()) return;  // already gone
    toasts_.erase(it);
    layout_->removeWidget(toast);
    toast->hide();
    // Later: the click that removes it is still being handled inside it.
    toast->deleteLater();
    emit changed();
}

}  // namespace kz::ui
