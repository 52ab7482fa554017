#pragma once
// The in-game overlay: a small always-on-top, click-through window in a
// corner of the primary screen with live frame and system figures. The main
// window creates it on the first show and keeps it.
#include <QSize>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/clock.h"
#include "ui/overlay_frames.h"
#include "ui/overlay_rules.h"

class QTimer;

namespace kz {
struct LiveSample;
}

namespace kz::ui {

class OverlayCanvas;

// What the overlay reads and calls of the program; the main window fills it.
struct OverlayHost {
    std::function<std::shared_ptr<const LiveSample>()> lastSample;
    std::function<std::optional<double>()> pingAvg;
    std::function<void(const QString& message, const QString& kind)> toast;
    // The exes of the games the game watcher detects now.
    std::function<std::vector<std::string>()> detectedGames;
    std::function<bool()> isAdmin;
    // The verified frame-capture tool, none when there is none.
    std::function<std::optional<std::filesystem::path>()> frameTool;
    std::function<std::unique_ptr<OverlayFrames>(const std::filesystem::path& tool)> startCapture;
    // The process file name of the foreground window's process.
    std::function<std::optional<std::string>()> foregroundApp;
};

// The foreground window's process as "name.exe"; none when there is no
// foreground process or it cannot be opened.
std::optional<std::string> ForegroundApp();

class OverlayWindow : public QWidget {
public:
    explicit OverlayWindow(OverlayHost host);
    ~OverlayWindow() override;

    // Style, opacity and size from the live preferences; placed again when visible.
    void ApplyPrefs();
    // Into its corner of the primary screen's work area.
    void Place();
    // Shows it and starts the refresh; a capture when elevated with a tool.
    void Start();
    // Stops the refresh and the capture, and hides it.
    void Stop();
    // Copies the current figures into the canvas and repaints it.
    void Refresh();
    // Transparent to the mouse, a tool window, layered, never activated.
    void ClickThrough();

    OverlayCanvas* Canvas() const { return canvas_; }
    QTimer* RefreshTimer() const { return timer_; }
    bool Capturing() const { return capture_ != nullptr; }
    // The width and height the preferences set.
    QSize SizeSetting() const { return look_.size; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    OverlayHost host_;
    OverlayCanvas* canvas_;
    QTimer* timer_;
    OverlayRules::Look look_;
    std::unique_ptr<OverlayFrames> capture_;
    Clock::MonoTime captureStart_{};
    OverlayRules::StutterTally tally_;
    bool providerToastShown_ = false;
};

}  // namespace kz::ui
