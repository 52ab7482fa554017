// One refresh of the in-game overlay over a capture holding an hour of one
// game at 144 fps (518,400 frames): a real FrameCapture reads them from a
// stand-in tool, then the overlay window refreshes over it as its 400 ms
// timer does, the capture growing by 58 frames (0.4 s at 144 fps) between
// refreshes. Prints the refresh's median, 95th percentile and worst, the
// first refresh after a source change (the whole run sorted once), and the
// whole-run statistics as Frames::Compute gives them for comparison.
// Target: at most 20 ms, 5 % of the 400 ms period. Not a test.
//
//   kz_overlay_refresh_bench [frames] [rounds]   (518,400 and 50 unless given)
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/performance/frame_tool.h"
#include "core/performance/frames.h"
#include "core/platform/integrity.h"
#include "tests/bench/bench_home.h"
#include "ui/overlay_frames.h"
#include "ui/overlay_window.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The capture's readers, with frames the benchmark appends between refreshes
// (the capture itself has ended once the stand-in tool is done).
class GrowingFrames : public kz::ui::OverlayFrames {
public:
    explicit GrowingFrames(std::unique_ptr<kz::ui::OverlayFrames> capture) : capture_(std::move(capture)) {}
    void Grow(std::vector<double> more) {
        std::lock_guard lock(mutex_);
        extra_.insert(extra_.end(), more.begin(), more.end());
    }
    std::map<std::string, int, kz::AppNameLess> AppCounts() const override {
        auto counts = capture_->AppCounts();
        std::lock_guard lock(mutex_);
        counts["game.exe"] += static_cast<int>(extra_.size());
        return counts;
    }
    std::string MainApp() const override { return capture_->MainApp(); }
    // FrameCapture's walk from the newest frame, over the appended ones first.
    std::vector<double> Recent(std::string_view app, double ms) const override {
        std::vector<double> tail;
        double sum = 0;
        {
            std::lock_guard lock(mutex_);
            for (auto it = extra_.rbegin(); it != extra_.rend() && sum < ms; ++it) {
                tail.push_back(*it);
                sum += *it;
            }
        }
        std::reverse(tail.begin(), tail.end());
        if (sum >= ms) return tail;
        std::vector<double> head = capture_->Recent(app, ms - sum);
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }
    std::vector<double> All(std::string_view app) const override {
        std::vector<double> all = capture_->All(app);
        std::lock_guard lock(mutex_);
        all.insert(all.end(), extra_.begin(), extra_.end());
        return all;
    }
    std::optional<std::string> Error() const override { return std::nullopt; }
    bool IsRunning() const override { return true; }
    int RestoredProviders() const override { return 0; }
    void Stop() override { capture_->Stop(); }

private:
    std::unique_ptr<kz::ui::OverlayFrames> capture_;
    mutable std::mutex mutex_;
    std::vector<double> extra_;
};

double FrameTime(std::mt19937& random) {
    std::normal_distribution<double> wobble(6.944, 0.35);
    double t = std::max(1.0, wobble(random));
    if (random() % 97 == 0) t *= 2.3;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const long long frames = argc > 1 ? std::atoll(argv[1]) : 518400;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const fs::path home = kz::bench::PrivateHome();
    QApplication app(argc, argv);

    const fs::path folder = home / "tools";
    if (!kz::FrameTool::SecureFolder(folder)) {
        std::fprintf(stderr, "no se pudo preparar %s\n", folder.c_str());
        return 1;
    }
    const fs::path tool = folder / "PresentMon-2.6.0-x64.exe";
    fs::copy_file(fs::path(KZ_TEST_CHILD_PROGRAM), tool);
    std::mt19937 random(2024);
    const fs::path script = home / "script.txt";
    {
        std::ofstream out(script);
        out << "out Application,MsBetweenPresents\n";
        char value[32];
        for (long long i = 0; i < frames; ++i) {
            std::snprintf(value, sizeof value, "%.4f", FrameTime(random));
            out << "rows game.exe " << value << " 1\n";
        }
    }
    setenv("KZ_CHILD_SCRIPT", script.c_str(), 1);

    GrowingFrames* growing = nullptr;
    kz::ui::OverlayHost host;
    host.isAdmin = [] { return true; };
    host.frameTool = [tool] { return std::optional<fs::path>(tool); };
    host.startCapture = [&growing](const fs::path& path) {
        auto capture = std::make_unique<GrowingFrames>(
            kz::ui::StartFrameCapture(path, kz::Integrity::Sha256File(path).value_or("")));
        growing = capture.get();
        return capture;
    };
    host.foregroundApp = [] { return std::optional<std::string>("game.exe"); };
    host.detectedGames = [] { return std::vector<std::string>{"game.exe"}; };

    kz::ui::OverlayWindow overlay(host);
    overlay.RefreshTimer()->stop();
    overlay.Start();
    overlay.RefreshTimer()->stop();  // the benchmark refreshes by itself
    // The stand-in tool's rows are all in once the count stops growing.
    long long counted = 0;
    for (int still = 0; still < 4;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        long long now = 0;
        for (const auto& [name, count] : growing->AppCounts()) now += count;
        still = now == counted ? still + 1 : 0;
        counted = now;
    }
    std::printf("fotogramas en la captura: %lld\n", counted);

    // The first refresh after the source appears sorts the whole run once.
    const auto firstStart = Clock::now();
    overlay.Refresh();
    const double first = Ms(Clock::now() - firstStart);

    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        std::vector<double> more;
        for (int k = 0; k < 58; ++k) more.push_back(FrameTime(random));
        growing->Grow(std::move(more));
        const auto start = Clock::now();
        overlay.Refresh();
        times.push_back(Ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];

    const std::vector<double> all = growing->All("game.exe");
    const auto computeStart = Clock::now();
    const std::optional<kz::FrameStats> stats = kz::Frames::Compute(all);
    const double compute = Ms(Clock::now() - computeStart);

    std::printf("refresco (mediana / p95 / peor): %.2f / %.2f / %.2f ms  (objetivo <= 20 ms)\n", median, p95,
                times.back());
    std::printf("primer refresco tras cambiar de fuente: %.2f ms\n", first);
    std::printf("Frames::Compute sobre los %zu fotogramas (como referencia): %.2f ms\n", all.size(), compute);
    std::printf("tirones %d, microtirones %d\n", stats ? stats->Stutters : 0, stats ? stats->MicroStutters : 0);
    overlay.Stop();
    std::error_code ec;
    fs::remove_all(home, ec);
    return median <= 20 ? 0 : 1;
}
