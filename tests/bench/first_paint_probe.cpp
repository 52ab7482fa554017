// Loaded into a Qt program with LD_PRELOAD by the start-up benchmark: notes
// when the first window and the main window have painted their first frame,
// the peak resident memory at that moment, and (on request) the process's
// processor time and the main window's frames while it sits at rest: active,
// inactive behind another window, minimised, and hidden as in the tray. It
// writes "key value" lines to $KZ_PROBE_OUT and ends the process. The program
// itself has no switch for any of this. Where the kernel lets it, it also
// counts the user-space instructions the main thread runs from the moment it
// is loaded to the first frame, which move far less than wall time on a
// shared machine.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

double MonotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// The main thread's user-space instruction counter, opened when the probe is
// loaded (before the program's own start-up code runs); -errno when the
// kernel does not count instructions here.
struct InstructionCounter {
    int fd = -1;
    int error = 0;
    InstructionCounter() {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        const long opened = syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
        if (opened < 0)
            error = errno;
        else
            fd = static_cast<int>(opened);
    }
    // The count so far, or -1 when there is none.
    long long Read() const {
        std::uint64_t value = 0;
        if (fd < 0 || read(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return -1;
        return static_cast<long long>(value);
    }
};
const InstructionCounter& Instructions() {
    static const InstructionCounter counter;
    return counter;
}
[[maybe_unused]] const bool kCountingFromLoad = (Instructions(), true);

bool IsMainWindow(const QWidget* w) {
    return w->inherits("kz::ui::MainWindow") || w->inherits("QMainWindow");
}

// The top-level widget an expose or update request is for.
QWidget* TopLevelOf(QObject* object) {
    if (object->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(object);
        return widget->isWindow() ? widget : nullptr;
    }
    if (auto* window = qobject_cast<QWindow*>(object)) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window) return top;
    }
    return nullptr;
}

class Probe : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted_ = true;
        // The main window's frames: each update request draws one.
        if (event->type() == QEvent::UpdateRequest && mainMs_ >= 0) {
            QWidget* top = TopLevelOf(watched);
            if (top && IsMainWindow(top)) ++frames_;
        }
        if (handling_ || (event->type() != QEvent::Expose && event->type() != QEvent::UpdateRequest)) return false;
        QWidget* top = TopLevelOf(watched);
        if (!top || top == other_) return false;
        const bool main = IsMainWindow(top);
        if (main ? mainMs_ >= 0 : firstMs_ >= 0) return false;
        // Deliver the event here so the time taken is after the frame is drawn and flushed.
        handling_ = true;
        painted_ = false;
        const bool handled = watched->event(event);
        handling_ = false;
        if (!painted_) return handled;
        const double now = MonotonicMs();
        if (firstMs_ < 0) {
            firstMs_ = now;
            firstInstructions_ = Instructions().Read();
            // A program without a main window ends at its first frame.
            const char* until = std::getenv("KZ_PROBE_UNTIL");
            if (!main && until && std::string(until) == "first") QTimer::singleShot(0, this, [this] { Finish(); });
        }
        if (main) {
            mainMs_ = now;
            peakKb_ = StatusKb("VmHWM");
            QTimer::singleShot(0, this, [this, top] { AfterMainPaint(top); });
        }
        return true;
    }

private:
    // A state at rest: its name and how the window is put in it.
    struct State {
        const char* name;
        std::function<void()> enter;
    };

    // Puts the window in states_[index]; after half a second to settle, notes
    // the processor time and frames over idleMs_, then goes on to the next.
    void Measure(std::size_t index) {
        if (index >= states_.size()) return Finish();
        states_[index].enter();
        QTimer::singleShot(500, this, [this, index] {
            const double cpu0 = ProcessCpuMs(), wall0 = MonotonicMs();
            const long frames0 = frames_;
            QTimer::singleShot(idleMs_, this, [this, index, cpu0, wall0, frames0] {
                rest_.push_back({states_[index].name, ProcessCpuMs() - cpu0, MonotonicMs() - wall0, frames_ - frames0});
                Measure(index + 1);
            });
        });
    }

    void AfterMainPaint(QWidget* main) {
        const char* idle = std::getenv("KZ_PROBE_IDLE_MS");
        idleMs_ = idle ? std::atoi(idle) : 0;
        if (idleMs_ <= 0) return Finish();
        QPointer<QWidget> window = main;
        states_ = {{"active",
                    [window] {
                        if (window) window->activateWindow();
                    }},
                   // Another window in front, as when the user works elsewhere.
                   {"inactive",
                    [this] {
                        other_ = new QWidget;
                        other_->resize(200, 120);
                        other_->show();
                        other_->activateWindow();
                    }},
                   {"minimised",
                    [window] {
                        if (window) window->showMinimized();
                    }},
                   {"tray", [window] {
                        if (window) window->hide();
                    }}};
        // Let the start's own work and the fade-in end first.
        QTimer::singleShot(3000, this, [this] { Measure(0); });
    }

    void Finish() {
        if (const char* out = std::getenv("KZ_PROBE_OUT")) {
            if (FILE* f = std::fopen(out, "w")) {
                std::fprintf(f, "first_ms %.3f\nmain_ms %.3f\npeak_kb %ld\n", firstMs_, mainMs_, peakKb_);
                if (firstInstructions_ >= 0)
                    std::fprintf(f, "first_instructions %lld\n", firstInstructions_);
                else
                    std::fprintf(f, "instructions_errno %d\n", Instructions().error);
                for (const Rest& r : rest_)
                    std::fprintf(f, "%s_cpu_ms %.3f\n%s_wall_ms %.3f\n%s_frames %ld\n", r.name, r.cpuMs, r.name,
                                 r.wallMs, r.name, r.frames);
                std::fclose(f);
            }
        }
        // Skip the teardown: only the start is measured.
        _exit(0);
    }

    bool handling_ = false;
    bool painted_ = false;
    double firstMs_ = -1;
    long long firstInstructions_ = -1;
    double mainMs_ = -1;
    long peakKb_ = -1;
    QWidget* other_ = nullptr;
    struct Rest {
        const char* name;
        double cpuMs;
        double wallMs;
        long frames;
    };
    std::vector<Rest> rest_;
    std::vector<State> states_;
    int idleMs_ = 0;
    long frames_ = 0;
};

void InstallProbe() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QCoreApplication::instance()->installEventFilter(new Probe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
