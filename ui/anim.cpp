/*
 * Keeps one shared timer that asks the registered widgets to repaint, so that they need no timers
 * of their own. The first Register starts it, and Tick then sets its pace: kFrameMs while some
 * control can be drawn, kRestMs otherwise. Controls are held by QPointer and removed when
 * destroyed, so the list does not own them.
 */
#include "ui/anim.h"

#include <QTimer>

#include <algorithm>

#include "core/platform/uptime.h"
#include "ui/theme.h"

namespace kz::ui {

Anim& Anim::Instance() {
    static Anim* instance = new Anim();  // lives until the program exits
    return *instance;
}

double Anim::Now() {
    return static_cast<double>(Uptime::SinceStartMs()) / 1000.0;
}

void Anim::Register(QWidget* control) {
    // A second registration is ignored, so a control is not marked twice in one tick.
    if (!control || IsRegistered(control)) return;
    Anim& self = Instance();
    self.controls_.emplace_back(control);
    QObject::connect(control, &QObject::destroyed, &self, [control] { Unregister(control); });
    if (!self.timer_) {
        self.timer_ = new QTimer(&self);
        self.timer_->setInterval(kFrameMs);
        QObject::connect(self.timer_, &QTimer::timeout, &self, [] { Tick(); });
        self.timer_->start();
    }
}

void Anim::Unregister(QWidget* control) {
    auto& list = Instance().controls_;
    // Entries whose widget is already gone are swept out as well.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [control](const QPointer<QWidget>& c) { return c.isNull() || c.data() == control; }),
               list.end());
}

bool Anim::IsRegistered(const QWidget* control) {
    const auto& list = Instance().controls_;
    return std::any_of(list.begin(), list.end(), [control](const QPointer<QWidget>& c) { return c == control; });
}

// Gives 0 until the first control is registered, because the timer does not exist before that.
int Anim::IntervalMs() {
    const Anim& self = Instance();
    return self.timer_ ? self.timer_->interval() : 0;
}

bool Anim::TickRuns(std::uint64_t tick, bool anyWindowActive) {
    // With no active window only every fifth tick runs: 5, 10, 15 and so on.
    return anyWindowActive || tick % 5 == 0;
}

bool Anim::WantsRepaint(const QWidget* control) {
    if (!control || !control->isVisible()) return false;  // isVisible: it and every ancestor
    const QWidget* window = control->window();
    return window->isVisible() && !window->isMinimized();
}

int Anim::Tick() {
    Anim& self = Instance();
    // While nothing could be drawn (every window hidden, minimised or in the
    // tray, or motion reduced) the clock only looks in now and then, so the
    // program at rest does not wake 25 times a second for nothing.
    const bool anyShown = !Th::ReduceMotion && std::any_of(self.controls_.begin(), self.controls_.end(),
                                                           [](const QPointer<QWidget>& c) { return WantsRepaint(c); });
    if (self.timer_) {
        const int interval = anyShown ? kFrameMs : kRestMs;
        // Setting the interval restarts a running timer, so it is done only on a real change.
        if (self.timer_->interval() != interval) self.timer_->setInterval(interval);
    }
    // ticks_ does not advance at rest, so the count of five goes on where it stopped.
    if (!anyShown) return 0;
    ++self.ticks_;
    const bool active = std::any_of(self.controls_.begin(), self.controls_.end(),
                                    [](const QPointer<QWidget>& c) { return c && c->isActiveWindow(); });
    if (!TickRuns(self.ticks_, active)) return 0;
    int marked = 0;
    for (const QPointer<QWidget>& c : self.controls_) {
        if (WantsRepaint(c)) {
            // An AnimatedPart names the region its next frame changes; other controls are
            // repainted whole.
            if (auto* part = dynamic_cast<AnimatedPart*>(c.data()))
                c->update(part->NextFrameRegion());
            else
                c->update();
            ++marked;
        }
    }
    return marked;
}

}  // namespace kz::ui
