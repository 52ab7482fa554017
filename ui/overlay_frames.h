#pragma once
// What the in-game overlay reads of a running frame capture, behind an
// interface so that its refresh can be tested over a fake capture.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/performance/frame_capture.h"

namespace kz::ui {

// Every reader returns a copy (FrameCapture's own readers, or a fake).
class OverlayFrames {
public:
    virtual ~OverlayFrames() = default;
    virtual std::map<std::string, int, AppNameLess> AppCounts() const = 0;
    virtual std::string MainApp() const = 0;
    virtual std::vector<double> Recent(std::string_view app, double ms) const = 0;
    virtual std::vector<double> All(std::string_view app) const = 0;
    virtual std::optional<std::string> Error() const = 0;
    virtual bool IsRunning() const = 0;
    virtual int RestoredProviders() const = 0;
    // Ends the capture (may wait up to about 10 s).
    virtual void Stop() = 0;
};

// An untimed capture of every application with the tool at `tool`, started;
// the tool must hash to `digest` (the carried tool's when none).
std::unique_ptr<OverlayFrames> StartFrameCapture(const std::filesystem::path& tool,
                                                 std::optional<std::string> digest = std::nullopt);

}  // namespace kz::ui
