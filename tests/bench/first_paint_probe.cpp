// Loaded into a Qt program with LD_PRELOAD by the start-up benchmark: notes
// when the first window and the main window have painted their first frame,
// the peak resident memory at that moment, and (on request) the process's
// processor time while the main window sits inactive. It writes "key value"
// lines to $KZ_PROBE_OUT and ends the process. The program itself has no
// switch for any of this.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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
    void AfterMainPaint(QWidget* main) {
        const char* idle = std::getenv("KZ_PROBE_IDLE_MS");
        const int idleMs = idle ? std::atoi(idle) : 0;
        if (idleMs <= 0) return Finish();
        // Let the fade-in end, then put another window in front so the main
        // window is inactive, as it is when the user works elsewhere.
        QTimer::singleShot(3000, this, [this, main, idleMs] {
            other_ = new QWidget;
            other_->resize(200, 120);
            other_->show();
            other_->activateWindow();
            QTimer::singleShot(500, this, [this, main, idleMs] {
                mainActive_ = main && main->isActiveWindow();
                const double cpu0 = ProcessCpuMs(), wall0 = MonotonicMs();
                QTimer::singleShot(idleMs, this, [this, cpu0, wall0] {
                    idleCpuMs_ = ProcessCpuMs() - cpu0;
                    idleWallMs_ = MonotonicMs() - wall0;
                    Finish();
                });
            });
        });
    }

    void Finish() {
        if (const char* out = std::getenv("KZ_PROBE_OUT")) {
            if (FILE* f = std::fopen(out, "w")) {
                std::fprintf(f, "first_ms %.3f\nmain_ms %.3f\npeak_kb %ld\n", firstMs_, mainMs_, peakKb_);
                if (idleWallMs_ > 0)
                    std::fprintf(f, "idle_cpu_ms %.3f\nidle_wall_ms %.3f\nmain_active %d\n", idleCpuMs_, idleWallMs_,
                                 mainActive_ ? 1 : 0);
                std::fclose(f);
            }
        }
        // Skip the teardown: only the start is measured.
        _exit(0);
    }

    bool handling_ = false;
    bool painted_ = false;
    double firstMs_ = -1;
    double mainMs_ = -1;
    long peakKb_ = -1;
    QWidget* other_ = nullptr;
    bool mainActive_ = false;
    double idleCpuMs_ = 0;
    double idleWallMs_ = 0;
};

void InstallProbe() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QCoreApplication::instance()->installEventFilter(new Probe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
