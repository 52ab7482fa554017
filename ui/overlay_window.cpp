/*
 * Runs the overlay window: a timer drives Refresh, which copies system figures from the host and
 * frame figures from a capture into the canvas and then asks for a repaint. Start shows the window
 * and opens a capture when the process is elevated and a tool is available; Stop ends the capture
 * and hides the window, and Start can follow it again on the same object. ApplyPrefs has to set
 * look_ before Place can use its size. Host callbacks are tested before they are called, so one
 * left empty just leaves its part out.
 */
#include "ui/overlay_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "core/analysis/live_sample.h"
#include "core/base/error_types.h"
#include "core/games/processes.h"
#include "core/platform/process_control.h"
#include "core/platform/win32.h"
#include "core/storage/app_prefs.h"
#include "core/storage/log.h"
#include "ui/overlay_canvas.h"

namespace kz::ui {

std::optional<std::string> ForegroundApp() {
    const std::uint32_t pid = Win32::ForegroundPid();
    if (pid == 0) return std::nullopt;
    const std::optional<ProcessControl::ProcessEntry> process = ProcessControl::Find(pid);
    if (!process) return std::nullopt;
    // ExeName gives the name with its ".exe" already.
    return Processes::ExeName(*process);
}

OverlayWindow::OverlayWindow(OverlayHost host)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint),
      host_(std::move(host)),
      canvas_(new OverlayCanvas),
      timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("overlayWindow"));
    setWindowTitle(QStringLiteral("KORVANE Overlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);
    ApplyPrefs();
    timer_->setInterval(OverlayRules::kRefreshMs);
    connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
    // The timer runs from construction on, so Refresh has to cope with a hidden window and no
    // capture.
    timer_->start();
}

OverlayWindow::~OverlayWindow() {
    // Covers a window destroyed without a call to Stop.
    if (capture_) capture_->Stop();
}

void OverlayWindow::ApplyPrefs() {
    look_ = OverlayRules::LookFromPrefs(::kz::App::Prefs());
    canvas_->Style = look_.style;
    canvas_->Opacity = look_.opacity;
    setFixedSize(look_.size);
    if (isVisible()) Place();
    canvas_->update();
}

void OverlayWindow::Place() {
    // Used when Qt reports no primary screen; with scaling at 1 these numbers are logical and
    // physical at once.
    QRect area(0, 0, 1920, 1080);
    double scaling = 1;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        scaling = screen->devicePixelRatio();
        area = OverlayRules::PhysicalArea(screen->availableGeometry(), scaling);
    }
    const QString corner = QString::fromStdString(Json::Str(::kz::App::Prefs(), "overlay_corner", "top-left"));
    const QPoint pixels = OverlayRules::Place(area, scaling, look_.size, corner);
    // Qt places windows in logical pixels.
    move(QPoint(static_cast<int>(std::lround(pixels.x() / scaling)),
                static_cast<int>(std::lround(pixels.y() / scaling))));
}

void OverlayWindow::ClickThrough() {
    // Only a window that has its native handle already: internalWinId never makes one.
    const WId id = internalWinId();
    if (id == 0) return;
    Win32::MakeClickThrough(static_cast<Win32::Hwnd>(id));
}

void OverlayWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A shown window has its native handle, which ClickThrough needs; without one it returns and
    // changes nothing.
    ClickThrough();
    Place();
}

void OverlayWindow::Start() {
    ApplyPrefs();
    show();
    Place();
    timer_->start();
    const bool admin = host_.isAdmin && host_.isAdmin();
    // A second Start without a Stop keeps the running capture and its tally. A new capture gets a
    // fresh start time and an empty tally, because its frame list begins again and ReadFrames
    // counts its seconds from that moment.
    if (!capture_ && admin && host_.frameTool && host_.startCapture) {
        if (const std::optional<std::filesystem::path> tool = host_.frameTool()) {
            capture_ = host_.startCapture(*tool);
            captureStart_ = Clock::Monotonic();
            tally_ = {};
        }
    }
    canvas_->NotElevated = !admin;
    Refresh();
}

void OverlayWindow::Stop() {
    // The timer stops first, so no further refresh falls due while the capture is being ended,
    // which can take seconds.
    timer_->stop();
    if (capture_) {
        capture_->Stop();
        capture_.reset();
    }
    hide();
}

void OverlayWindow::Refresh() {
    try {
        const std::shared_ptr<const LiveSample> sample = host_.lastSample ? host_.lastSample() : nullptr;
        canvas_->Cpu = sample ? std::optional<double>(sample->Cpu) : std::nullopt;
        canvas_->Gpu = sample ? sample->Gpu : std::nullopt;
        canvas_->Ram = sample ? std::optional<double>(sample->Ram) : std::nullopt;
        // The GPU temperature is preferred; ThermalC is used when the sample has none.
        canvas_->Temp = sample ? (sample->GpuTemp ? sample->GpuTemp : sample->ThermalC) : std::nullopt;
        canvas_->Ping = host_.pingAvg ? host_.pingAvg() : std::nullopt;
        if (capture_) {
            const int restored = capture_->RestoredProviders();
            // Neither Start nor Stop clears this flag, so the notice is given once in the window's
            // life, even over several captures.
            if (restored > 0 && !providerToastShown_) {
                providerToastShown_ = true;
                if (host_.toast) host_.toast(OverlayRules::ProvidersRestoredText(restored), QStringLiteral("ok"));
            }
            const std::optional<std::string> foreground = host_.foregroundApp ? host_.foregroundApp() : std::nullopt;
            const std::vector<std::string> games =
                host_.detectedGames ? host_.detectedGames() : std::vector<std::string>{};
            const double seconds = std::chrono::duration<double>(Clock::Monotonic() - captureStart_).count();
            OverlayRules::FrameFigures figures =
                OverlayRules::ReadFrames(*capture_, foreground, games, seconds, tally_);
            canvas_->Fps = figures.fps;
            canvas_->FrameMs = figures.frameMs;
            canvas_->Low1 = figures.low1;
            canvas_->Series = std::move(figures.graph);
            canvas_->Stutters = figures.stutters;
            canvas_->MicroStutters = figures.micro;
            canvas_->App = OverlayRules::AppLabel(figures.app);
            canvas_->StatusMessage = figures.status;
        }
    } catch (const std::exception& e) {
        // An exception must not leave a timer handler and travel through Qt's event loop. Figures
        // assigned before the throw stay in the canvas, and the repaint below still happens.
        Log::Write("Overlay: " + ErrorTypeName(e) + ": " + e.what());
    }
    canvas_->update();
}

}  // namespace kz::ui
