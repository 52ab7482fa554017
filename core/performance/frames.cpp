/*
 * Supplies a capture with a tool file that matches its expected digest, the processes worth
 * capturing and the header's frame-time column, then turns the recorded times into statistics and
 * compares two stored runs. PresentMonPath fills in a ToolSource and ProvideTool does the work: it
 * reuses the copy on disk or writes the carried bytes, and hashes the file again before giving out
 * its path. Compute's figures are already rounded when ToJson names them, and Compare reads four
 * of those keys back, so its percentages rest on rounded values.
 */
#include "core/performance/frames.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iomanip>
#include <numeric>
#include <sstream>
#include <system_error>

#include "core/base/ascii.h"
#include "core/base/case_mapping.h"
#include "core/base/rounding.h"
#include "core/base/stats.h"
#include "core/performance/frame_tool.h"
#include "core/platform/clock.h"
#include "core/platform/desktop_processes.h"
#include "core/platform/elevation.h"
#include "core/platform/file_io.h"
#include "core/platform/integrity.h"
#include "core/platform/sha256.h"
#include "core/storage/assets.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"

// The digest of the carried tool, computed by the build (Assets/CMakeLists.txt).
namespace kz::detail::assets {
extern const char kFrameToolSha256[];
}  // namespace kz::detail::assets

namespace kz {

JsonValue FrameStats::ToJson() const {
    JsonValue o = JsonValue::object();
    o["frames"] = Frames;
    o["seconds"] = Seconds;
    o["avg_fps"] = AvgFps;
    o["low_1"] = Low1;
    o["low_01"] = Low01;
    o["frametime_avg_ms"] = FrametimeAvgMs;
    o["frametime_p99_ms"] = FrametimeP99Ms;
    o["stutters"] = Stutters;
    o["micro_stutters"] = MicroStutters;
    o["frametime_std_ms"] = FrametimeStdMs;
    o["pacing_score"] = PacingScore;
    return o;
}

std::string ToString(const FrameStats& s) {
    std::ostringstream out;
    out << "FrameStats { Frames = " << s.Frames << ", Seconds = " << s.Seconds << ", AvgFps = " << s.AvgFps
        << ", Low1 = " << s.Low1 << ", Low01 = " << s.Low01 << ", FrametimeAvgMs = " << s.FrametimeAvgMs
        << ", FrametimeP99Ms = " << s.FrametimeP99Ms << ", Stutters = " << s.Stutters
        << ", MicroStutters = " << s.MicroStutters << ", FrametimeStdMs = " << s.FrametimeStdMs
        << ", PacingScore = " << s.PacingScore << " }";
    return out.str();
}

namespace Frames {
namespace {

std::string DigestOf(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return Ascii::Lower(hash.HexUpper());
}

bool HasDigest(const std::filesystem::path& file, const std::string& expected) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    const std::optional<std::string> digest = Integrity::Sha256File(file);
    // The comparison is exact, letter case included, and an empty expected digest matches nothing.
    return digest && !expected.empty() && *digest == expected;
}

// An elevated program finds the folder without its access list (made by the
// program unelevated, or by someone else): what lies in it may have been
// planted, so the folder is moved aside, not used and not deleted.
bool SetAside(const std::filesystem::path& folder) {
    // The millisecond stamp keeps the names of folders set aside at different times apart, so an
    // earlier one does not block the rename.
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::Now().time_since_epoch()).count();
    std::filesystem::path aside = folder;
    aside += ".sin-verificar-" + std::to_string(stamp);
    std::error_code ec;
    std::filesystem::rename(folder, aside, ec);
    if (ec) return false;
    Log::Write("FPS: la carpeta de herramientas no estaba protegida; se apartó como " + Paths::ToUtf8(aside));
    return true;
}

}  // namespace

std::string_view CarriedToolDigest() {
    return detail::assets::kFrameToolSha256;
}

std::optional<std::filesystem::path> ProvideTool(const ToolSource& source) {
    try {
        const std::filesystem::path file = source.Folder / Paths::FromUtf8(source.FileName);
        std::error_code ec;
        // symlink_status does not follow links, so even a link that leads nowhere counts as
        // existing and has to pass the folder check below.
        const bool folderExists = std::filesystem::exists(std::filesystem::symlink_status(source.Folder, ec));
        // When elevated, the folder is judged before the file: a tool with the right digest is
        // still not used from an unsecured folder, because other files there could be loaded with
        // it. Once the folder is set aside, control falls through and the tool is written afresh.
        if (source.Elevated && folderExists && !FrameTool::FolderIsSecured(source.Folder)) {
            if (!SetAside(source.Folder)) return std::nullopt;
        } else if (HasDigest(file, source.ExpectedDigest)) {
            return file;
        }
        if (!source.ReadCarried || source.ExpectedDigest.empty()) return std::nullopt;
        const std::optional<std::vector<std::uint8_t>> bytes = source.ReadCarried();
        // The carried bytes are hashed before the disk is touched, so a wrong resource leaves no
        // folder or file behind.
        if (!bytes || DigestOf(*bytes) != source.ExpectedDigest) return std::nullopt;
        if (source.Elevated) {
            // The access list is in place before the tool is written into the folder.
            if (!FrameTool::SecureFolder(source.Folder)) return std::nullopt;
        } else {
            std::filesystem::create_directories(source.Folder, ec);
            if (ec || !std::filesystem::is_directory(source.Folder, ec)) return std::nullopt;
        }
        // Written beside and moved over, so a failed write never leaves half a tool.
        std::filesystem::path part = file;
        part += ".part";
        const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        // The part file is made runnable before the move, so the final name never stands for a new
        // copy that cannot be started.
        if (!FileIo::WriteWhole(part, view) || !FrameTool::MakeRunnable(part) || !FileIo::MoveReplace(part, file)) {
            std::filesystem::remove(part, ec);
            return std::nullopt;
        }
        // The earlier digest was of the bytes in memory; this one is of what actually reached the
        // disk.
        if (!HasDigest(file, source.ExpectedDigest)) return std::nullopt;
        return file;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> PresentMonPath() {
    try {
        ToolSource source;
        source.Folder = Paths::LocalDataDir() / "tools";
        source.FileName = std::string(kToolName);
        // Passed as a function, so the resource is read only when the copy on disk cannot be used.
        source.ReadCarried = [] { return Assets::ReadBytes(kToolName); };
        source.ExpectedDigest = std::string(CarriedToolDigest());
        source.Elevated = Elevation::IsAdmin();
        return ProvideTool(source);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> CandidateProcesses(int minimumMiB) {
    // A negative minimum counts as 0. Widening before the multiplication matters: 4096 MiB is
    // 4294967296 bytes, one more than 32 bits can hold.
    const std::uint64_t floor = static_cast<std::uint64_t>(std::max(0, minimumMiB)) * 1048576ull;
    struct Candidate {
        std::string key;
        std::uint64_t workingSet;
    };
    std::vector<Candidate> found;
    for (const auto& p : DesktopProcesses::Snapshot()) {
        if (!p.WorkingSetBytes || *p.WorkingSetBytes < floor) continue;
        std::string key = p.Name + ".exe";
        auto same = std::find_if(found.begin(), found.end(),
                                 [&](const Candidate& c) { return Ascii::EqualsIgnoreCase(c.key, key); });
        // The first spelling seen stays as the name; later processes of that name can only raise
        // its working set.
        if (same == found.end())
            found.push_back({std::move(key), *p.WorkingSetBytes});
        else
            same->workingSet = std::max(same->workingSet, *p.WorkingSetBytes);
    }
    // Stable, so names with equal working sets keep the order of the snapshot.
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.workingSet > b.workingSet; });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < found.size() && i < 40; ++i) names.push_back(found[i].key);
    return names;
}

namespace {

template <class Field>
int FrameColumnOf(std::span<const Field> fields) {
    // The names form the outer loop, so preference beats position: for
    // "FrameTime,MsBetweenPresents" the result is 1, not 0.
    for (std::string_view name : kFrameColumns)
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (std::string_view(fields[i]) == name) return static_cast<int>(i);
    return -1;
}

}  // namespace

int FrameColumn(std::span<const std::string> fields) {
    return FrameColumnOf(fields);
}

int FrameColumn(std::span<const std::string_view> fields) {
    return FrameColumnOf(fields);
}

std::optional<FrameStats> Compute(std::span<const double> frameTimesMs) {
    std::vector<double> kept;
    kept.reserve(frameTimesMs.size());
    for (double t : frameTimesMs)
        if (t > 0.05 && t < 5000) kept.push_back(t);
    if (kept.size() < 10) return std::nullopt;
    // Percentiles need sorted times, while the micro-stutter loop compares neighbours and needs
    // kept in its original order.
    std::vector<double> sorted = kept;
    std::sort(sorted.begin(), sorted.end());
    const double n = static_cast<double>(kept.size());
    const double sum = std::accumulate(kept.begin(), kept.end(), 0.0);
    const double mean = sum / n;
    const double median = Stats::Percentile(sorted, 0.5);
    const double p99 = Stats::Percentile(sorted, 0.99);
    const double p999 = Stats::Percentile(sorted, 0.999);

    int micro = 0;
    for (std::size_t i = 1; i < kept.size(); ++i) {
        const double t = kept[i];
        // A micro-stutter is a sudden jump that stays within twice the median. With a median of 10
        // ms, a 16 ms frame after an 11 ms one counts (5 ms more, above 15, not above 20). A 21 ms
        // frame is counted as a stutter below instead, so no frame is in both counts.
        if (t - kept[i - 1] > 4 && t > 1.5 * median && t <= 2 * median) ++micro;
    }
    const double std = Stats::StdDev(kept);
    // The spread is taken relative to the median: a deviation of 2 ms around a median of 10 ms
    // scores 80, and one as large as the median scores 0. The 0.1 floor limits the ratio for tiny
    // medians.
    const double pacing = std::clamp(100 - std / std::max(0.1, median) * 100, 0.0, 100.0);
    int stutters = 0;
    for (double t : kept)
        if (t > 2 * median) ++stutters;

    FrameStats s;
    s.Frames = static_cast<int>(kept.size());
    s.Seconds = RoundHalfEven(sum / 1000, 2);
    // Taken from the mean time, not from the mean of the single rates: frames of 10 and 30 ms
    // average 20 ms, hence 50 fps and not 66.7.
    s.AvgFps = RoundHalfEven(1000 / mean, 1);
    // The lows are the rates at the slow end of the times: a 99th percentile of 25 ms gives 40
    // fps.
    s.Low1 = RoundHalfEven(1000 / p99, 1);
    s.Low01 = RoundHalfEven(1000 / p999, 1);
    s.FrametimeAvgMs = RoundHalfEven(mean, 2);
    s.FrametimeP99Ms = RoundHalfEven(p99, 2);
    s.Stutters = stutters;
    s.MicroStutters = micro;
    s.FrametimeStdMs = RoundHalfEven(std, 2);
    s.PacingScore = RoundHalfEven(pacing, 0);
    return s;
}

std::map<std::string, double> Compare(const JsonValue& a, const JsonValue& b) {
    std::map<std::string, double> change;
    if (CaseMapping::Lower(Json::Str(a, "app"), false) != CaseMapping::Lower(Json::Str(b, "app"), false)) return change;
    for (std::string_view key : {"avg_fps", "low_1", "low_01", "frametime_avg_ms"}) {
        const double x = Json::Num(a, key, 0);
        const double y = Json::Num(b, key, 0);
        // A missing key reads as 0 and is dropped here, which also keeps x from being a zero
        // divisor.
        if (!(x > 0 && y > 0)) continue;
        // Frame time improves by falling, so its sign is turned round: from 10 to 8 ms gives 20,
        // while from 100 to 125 fps gives 25.
        const double percent = key == "frametime_avg_ms" ? (x - y) / x * 100 : (y / x - 1) * 100;
        change[std::string(key)] = RoundHalfEven(percent, 1);
    }
    return change;
}

}  // namespace Frames
}  // namespace kz
