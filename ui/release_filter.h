/*
 * Makes a widget clickable without subclassing it: an event filter sees the widget's events first
 * and calls a stored function on a left release inside it.
 */
#pragma once
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <functional>

namespace kz::ui {

// Runs `action` when the left button is released over `target`.
class ReleaseFilter final : public QObject {
public:
    // The target is also the parent, so the filter is deleted with it.
    ReleaseFilter(QWidget* target, std::function<void()> action) : QObject(target), action_(std::move(action)) {
        target->installEventFilter(this);
        target->setCursor(Qt::PointingHandCursor);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* widget = static_cast<QWidget*>(watched);
            // A pressed widget keeps the mouse, so a release may come from outside its rectangle.
            if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
                action_();
                return true;
            }
        }
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace kz::ui
