#pragma once
// Frame statistics and the outside frame-capture tool around them: the
// verified copy of the tool on disk, the processes worth capturing, the
// frame-time column of its CSV, the statistics of a frame-time series and the
// comparison of two stored runs. (The graphics event providers the tool needs
// are core/analysis/event_providers.h.)
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace kz {

struct FrameStats {
    int Frames = 0;
    double Seconds = 0;
    double AvgFps = 0;
    double Low1 = 0;
    double Low01 = 0;
    double FrametimeAvgMs = 0;
    double FrametimeP99Ms = 0;
    int Stutters = 0;
    int MicroStutters = 0;
    double FrametimeStdMs = 0;
    double PacingScore = 0;
    bool operator==(const FrameStats&) const = default;

    // The eleven keys in this order: "frames", "seconds", "avg_fps", "low_1",
    // "low_01", "frametime_avg_ms", "frametime_p99_ms", "stutters",
    // "micro_stutters", "frametime_std_ms", "pacing_score".
    JsonValue ToJson() const;
};

std::string ToString(const FrameStats& s);

namespace Frames {

// The tool's file name, which is also the name of the resource that carries it.
inline constexpr std::string_view kToolName = "PresentMon-2.6.0-x64.exe";

// The frame-time columns of the tool's CSV, in order of preference.
inline constexpr std::string_view kFrameColumns[] = {"MsBetweenPresents", "msBetweenPresents", "FrameTime",
                                                     "MsBetweenDisplayChange"};

// The lower-case SHA-256 of the tool this build carries; empty when it
// carries none (the default Windows build).
std::string_view CarriedToolDigest();

// Where a verified copy of the tool comes from.
struct ToolSource {
    std::filesystem::path Folder;  // the "tools" folder
    std::string FileName;
    std::function<std::optional<std::vector<std::uint8_t>>()> ReadCarried;
    std::string ExpectedDigest;  // lower-case hexadecimal SHA-256
    bool Elevated = false;       // the program runs with administrator rights
};

// The copy in Folder/FileName when its digest is the expected one; otherwise
// the carried bytes are written there (when they hash to the expected
// digest) and the path returned. Nothing when no verified copy can be
// provided. When elevated, the folder must carry the restricted access list
// (frame_tool.h): a folder without it is set aside and made again.
std::optional<std::filesystem::path> ProvideTool(const ToolSource& source);

// The verified copy of the carried tool in the "tools" folder of the local
// data folder; nothing when none can be provided. Never throws.
std::optional<std::filesystem::path> PresentMonPath();

// The process file names (name + ".exe") of the running processes with at
// least `minimumMiB` of working set, largest first, one per name (any letter
// case, its largest working set), at most 40.
std::vector<std::string> CandidateProcesses(int minimumMiB);

// Index of the frame-time column in a header split into fields, or -1.
int FrameColumn(std::span<const std::string> fields);
int FrameColumn(std::span<const std::string_view> fields);

// The statistics of the frame times strictly between 0.05 and 5000 ms;
// nothing when fewer than 10 remain.
std::optional<FrameStats> Compute(std::span<const double> frameTimesMs);

// Percentage change per key ("avg_fps", "low_1", "low_01",
// "frametime_avg_ms") from run a to run b, positive when b is better; a key is
// left out when either run lacks a positive number for it. Empty when the
// runs' "app" differ (ignoring letter case).
std::map<std::string, double> Compare(const JsonValue& a, const JsonValue& b);

}  // namespace Frames
}  // namespace kz
