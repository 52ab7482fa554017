#pragma once
// One run of the frame-capture tool on a thread of its own: the frame times
// of every application it reports, a live frame rate for the main one, and a
// stop that ends the tool's whole process tree.
//
// The readers copy under the capture's lock and may be called from any
// thread while the capture runs. The capture's state is shared with its
// thread, so a Stop whose waits run out frees nothing the thread still uses.
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ascii.h"

namespace kz {

// Application names compare without regard to ASCII letter case.
struct AppNameLess {
    bool operator()(std::string_view a, std::string_view b) const {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const char x = Ascii::Lower(a[i]), y = Ascii::Lower(b[i]);
            if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
        return a.size() < b.size();
    }
    using is_transparent = void;
};

// The frame rate of the last second of one application's frames, reported at
// most every 0.25 s. Trimmed in place: its cost does not grow with the run.
class LiveWindow {
public:
    // One frame of `app` (ms) at `now` (monotonic seconds); the rate to report
    // (frames per second, one decimal) when a report is due.
    std::optional<double> Add(std::string_view app, double ms, double now);

private:
    std::deque<std::pair<double, double>> entries_;  // (time, frame time)
    double sum_ = 0;
    std::string app_;
    std::optional<double> lastReport_;
};

class FrameCapture {
public:
    using LiveCallback = std::function<void(double fps, const std::string& app)>;

    // `processFilter`: a process file name ("game.exe"), or "" for every
    // application; `seconds`: the capture's length, 0 for untimed. The tool
    // must hash to `expectedDigest` (the carried tool's by default).
    FrameCapture(std::filesystem::path toolPath, std::string processFilter, int seconds);
    FrameCapture(std::filesystem::path toolPath, std::string processFilter, int seconds, std::string expectedDigest);
    ~FrameCapture();  // stops a capture still running
    FrameCapture(const FrameCapture&) = delete;
    FrameCapture& operator=(const FrameCapture&) = delete;

    // Called on the capture thread with the main application's live rate;
    // set before Start.
    LiveCallback OnLive;

    // Starts the capture thread and returns at once (a second call does nothing).
    void Start();
    // Ends the tool's tree and waits at most 5 s for it, then at most 5 s for
    // the thread.
    void Stop();

    // The newest frame times of `app` whose running sum first reaches `ms`,
    // oldest first.
    std::vector<double> Recent(std::string_view app, double ms) const;
    std::vector<double> All(std::string_view app) const;
    std::map<std::string, int, AppNameLess> AppCounts() const;
    // The application with the most frames (the first seen among equals); "".
    std::string MainApp() const;
    std::vector<double> Frametimes() const;
    std::optional<std::string> Error() const;
    int RestoredProviders() const;
    bool IsRunning() const;

    // The tool's argument line for a filter and a length.
    static std::string ArgumentLine(std::string_view processFilter, int seconds);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace kz
