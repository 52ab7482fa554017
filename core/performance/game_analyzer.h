#pragma once
// What limited a game during a frame capture: one live sample a second while
// the capture runs, then a verdict from those samples, the frame statistics
// and the hardware snapshot.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis/live_sample.h"
#include "core/analysis/snapshot.h"
#include "core/performance/frames.h"

namespace kz {

struct Bottleneck {
    std::string Kind;  // "ram", "gpu", "cpu", "limit", "balanced" or "unknown"
    std::string Title;
    std::string Detail;
    std::string Level;  // "info", "warn" or "bad"
    std::vector<std::string> Tips;
    bool operator==(const Bottleneck&) const = default;
};

std::string ToString(const Bottleneck& b);

class GameAnalyzer {
public:
    static constexpr const char* kThreadName = "KorvaneGameAnalyzer";
    static constexpr std::chrono::milliseconds kInterval{1000};
    static constexpr std::chrono::milliseconds kStopWait{2000};

    // One reading; none when it failed. Owned and called by the sampling
    // thread only, and destroyed when that thread ends.
    using SampleSource = std::function<std::optional<LiveSample>()>;
    // Makes the source on the sampling thread (the machine's live sampler by
    // default).
    using SourceFactory = std::function<SampleSource()>;

    GameAnalyzer();
    GameAnalyzer(SourceFactory factory, std::chrono::milliseconds interval);
    ~GameAnalyzer();
    GameAnalyzer(const GameAnalyzer&) = delete;
    GameAnalyzer& operator=(const GameAnalyzer&) = delete;

    // Starts the sampling thread; returns at once. Only the first call counts.
    void Start();

    // Ends sampling and returns the samples gathered. Waits up to kStopWait
    // for the thread; one still inside a sample then finishes on its own and
    // adds nothing.
    std::vector<LiveSample> Stop();

    // The verdict. `frames` is none when the capture had too few frames,
    // `snapshot` none when no hardware snapshot is cached.
    static Bottleneck Analyze(const std::optional<FrameStats>& frames, const std::vector<LiveSample>& samples,
                              const std::optional<Snapshot>& snapshot);

private:
    // What the sampling thread and the analyzer share; the thread keeps it
    // alive past the analyzer when it outlives Stop.
    struct Shared {
        std::mutex lock;
        std::condition_variable wake;
        bool stop = false;
        bool closed = false;    // Stop took its copy: later samples are dropped
        bool finished = false;  // the thread has left its loop and freed its source
        std::vector<LiveSample> samples;
    };
    static void Run(std::shared_ptr<Shared> shared, SourceFactory factory, std::chrono::milliseconds interval);

    SourceFactory factory_;
    std::chrono::milliseconds interval_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread thread_;
    bool started_ = false;
    bool stopped_ = false;
    std::vector<LiveSample> result_;
};

}  // namespace kz
