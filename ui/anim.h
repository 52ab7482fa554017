#pragma once
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <vector>

class QTimer;

namespace kz::ui {

// A control of which only a part moves: the clock repaints just that part
// (with everything drawn over it) instead of the whole control.
class AnimatedPart {
public:
    virtual ~AnimatedPart() = default;
    // What changes between the last frame and the next one (called by the
    // clock just before it asks for that frame).
    virtual QRegion NextFrameRegion() = 0;
};

// The shared animation clock of the decorations (background band, neon
// line): one 40 ms timer for all of them, at 25 frames a second while one of
// their windows is active and 5 otherwise; nothing with reduced motion.
class Anim : public QObject {
    Q_OBJECT
public:
    // Seconds since the system started.
    static double Now();
    // Adds `control` (once); the first registration starts the timer. The
    // control leaves the set when it is destroyed.
    static void Register(QWidget* control);
    static void Unregister(QWidget* control);
    static bool IsRegistered(const QWidget* control);

    // Whether tick number `tick` (counted from 1) repaints: every tick when
    // a registered control's window is active, every fifth otherwise.
    static bool TickRuns(std::uint64_t tick, bool anyWindowActive);
    // Whether a control is repainted on a running tick: it and its
    // ancestors are visible and its window is not minimised.
    static bool WantsRepaint(const QWidget* control);

    // One tick of the clock (what the timer calls); returns how many
    // controls were marked for repainting.
    static int Tick();

    // The clock's period while a control can be drawn, and while none can.
    static constexpr int kFrameMs = 40;
    static constexpr int kRestMs = 250;
    // The period the clock runs at now (0 before the first registration).
    static int IntervalMs();

private:
    static Anim& Instance();
    std::vector<QPointer<QWidget>> controls_;
    QTimer* timer_ = nullptr;
    std::uint64_t ticks_ = 0;
};

}  // namespace kz::ui
