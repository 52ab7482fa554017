#pragma once
#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <functional>
#include <utility>

#include "core/platform/raw_mouse.h"

namespace kz::ui {

// Hands every native Windows message of the application to the raw mouse;
// each movement report calls `onReport`. Never marks a message handled, so
// the window's own processing goes on.
class PollingHook : public QAbstractNativeEventFilter {
public:
    explicit PollingHook(std::function<void()> onReport) : onReport_(std::move(onReport)) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType == "windows_generic_MSG" && RawMouse::MovedInMessage(message)) onReport_();
        return false;
    }

private:
    std::function<void()> onReport_;
};

}  // namespace kz::ui
