#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ui/border.h"

class QTimer;
class QVBoxLayout;

namespace kz::ui {

class Btn;

// A toast's optional button: its label and what it does.
struct ToastAction {
    QString label;
    std::function<void()> action;
};

// One notice: icon, message and optional action button, with a close button.
class ToastCard : public Border {
    Q_OBJECT
public:
    ToastCard(const QString& message, const QString& kind, const std::optional<ToastAction>& action);

    QString Message() const { return message_; }
    QString Kind() const { return kind_; }
    Btn* CloseButton() const { return close_; }
    Btn* ActionButton() const { return actionButton_; }
    // The one-shot timer that removes the toast.
    QTimer* Lifetime() const { return lifetime_; }

signals:
    void closeRequested();
    void actionRequested();

private:
    QString message_;
    QString kind_;
    Btn* close_;
    Btn* actionButton_ = nullptr;
    QTimer* lifetime_;
};

// The bottom-aligned stack of toasts: the newest at the bottom, never more
// than four; each goes after 6 s, or 12 s when it has a button.
class ToastStack : public QWidget {
    Q_OBJECT
public:
    explicit ToastStack(QWidget* parent = nullptr);

    // Any kind word is accepted; unknown words get the neutral colour and icon.
    void Toast(const QString& message, const QString& kind, std::optional<ToastAction> action = std::nullopt);

    // Oldest first.
    std::vector<ToastCard*> Toasts() const;
    int Count() const { return static_cast<int>(toasts_.size()); }

signals:
    // A toast came or went: the stack's height for its width changed.
    void changed();

private:
    void Remove(ToastCard* toast);
    QVBoxLayout* layout_;
    std::vector<QPointer<ToastCard>> toasts_;
};

}  // namespace kz::ui
