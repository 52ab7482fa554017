/*
 * Starts a frame capture and presents it through the OverlayFrames interface. StartFrameCapture
 * builds the adapter, whose constructor creates and starts the capture; each query then goes
 * straight to it.
 */
#include "ui/overlay_frames.h"

namespace kz::ui {
namespace {

class CaptureFrames : public OverlayFrames {
public:
    // The digest is handed on only when there is one; otherwise the shorter constructor call is
    // used. The capture has been started by the time this returns.
    CaptureFrames(const std::filesystem::path& tool, std::optional<std::string> digest)
        : capture_(digest ? std::make_unique<FrameCapture>(tool, "", 0, std::move(*digest))
                          : std::make_unique<FrameCapture>(tool, "", 0)) {
        capture_->Start();
    }
    std::map<std::string, int, AppNameLess> AppCounts() const override { return capture_->AppCounts(); }
    std::string MainApp() const override { return capture_->MainApp(); }
    std::vector<double> Recent(std::string_view app, double ms) const override { return capture_->Recent(app, ms); }
    std::vector<double> All(std::string_view app) const override { return capture_->All(app); }
    std::optional<std::string> Error() const override { return capture_->Error(); }
    bool IsRunning() const override { return capture_->IsRunning(); }
    int RestoredProviders() const override { return capture_->RestoredProviders(); }
    void Stop() override { capture_->Stop(); }

private:
    // Set in the constructor and never reset, so the forwarding methods use it without a null
    // check.
    std::unique_ptr<FrameCapture> capture_;
};

}  // namespace

std::unique_ptr<OverlayFrames> StartFrameCapture(const std::filesystem::path& tool, std::optional<std::string> digest) {
    return std::make_unique<CaptureFrames>(tool, std::move(digest));
}

}  // namespace kz::ui
