/*
 * Runs PresentMon as a child process and turns its output into frame times per application, plus a
 * live rate for the one with the most frames. Start launches one detached thread, which checks the
 * tool, starts it, reads its output to the end and settles on an error text if no frame arrived.
 * That thread and the queries share one state under two locks, one for frames and one for status,
 * never both held at once. Stop raises a flag, kills the process and waits, within limits, for the
 * thread. A second Start does nothing.
 */
#include "core/performance/frame_capture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "core/analysis/event_providers.h"
#include "core/base/program_names.h"
#include "core/base/rounding.h"
#include "core/performance/frame_csv.h"
#include "core/performance/frame_tool.h"
#include "core/performance/frames.h"
#include "core/platform/child_process.h"
#include "core/platform/clock.h"
#include "core/platform/elevation.h"
#include "core/platform/threads.h"

namespace kz {
namespace {

constexpr const char* kCannotStart = "No se pudo iniciar PresentMon.";
constexpr const char* kNeedsAdmin =
    "PresentMon necesita administrador (o pertenecer al grupo «Usuarios del registro de rendimiento»).";
constexpr const char* kNoFrames = "No se capturaron fotogramas: abre el juego en primer plano mientras mide.";

double MonotonicSeconds() {
    return std::chrono::duration<double>(Clock::Monotonic().time_since_epoch()).count();
}

// The first `n` characters (UTF-8 sequences kept whole).
std::string FirstCharacters(const std::string& text, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < n) {
        // Steps over a lead byte, then its continuation bytes (10xxxxxx), so the two bytes of "ó"
        // count as one character and are never split.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++count;
    }
    return text.substr(0, i);
}

}  // namespace

std::optional<double> LiveWindow::Add(std::string_view app, double ms, double now) {
    // Frames of two applications must not mix in one average. The time of the last report survives
    // the switch, so the new application waits out the same 0.25 s.
    if (app != app_) {
        entries_.clear();
        sum_ = 0;
        app_ = std::string(app);
    }
    entries_.emplace_back(now, ms);
    sum_ += ms;
    // Entries age by arrival time, not by the sum of their durations.
    while (!entries_.empty() && now - entries_.front().first > 1.0) {
        sum_ -= entries_.front().second;
        entries_.pop_front();
    }
    // A rate needs two frames, and a sum of zero would divide by zero.
    if (entries_.size() < 2 || sum_ <= 0) return std::nullopt;
    if (lastReport_ && now - *lastReport_ < 0.25) return std::nullopt;
    lastReport_ = now;
    // Frames per second over the window: three frames of 20 ms give 3 * 1000 / 60 = 50.0.
    return RoundHalfEven(static_cast<double>(entries_.size()) * 1000 / sum_, 1);
}

// Owned jointly by the FrameCapture and its thread, so it stays valid if the object goes away
// before the thread has ended.
struct FrameCapture::Shared {
    std::filesystem::path tool;
    std::string filter;
    int seconds = 0;
    std::string digest;
    LiveCallback onLive;

    // The capture's lock: the frame lists and counts.
    mutable std::mutex frames;
    struct App {
        std::string name;  // as first seen
        std::vector<double> times;
        int count = 0;
    };
    std::vector<App> apps;  // in order of first appearance
    std::map<std::string, std::size_t, AppNameLess> index;
    // An index into apps; the largest value means none yet, which the bounds checks in Append,
    // MainApp and Frametimes catch.
    std::size_t main = static_cast<std::size_t>(-1);

    // The run's status, the tool's process and the end of the thread.
    mutable std::mutex status;
    std::condition_variable ended;
    std::optional<std::string> error;
    int restored = 0;
    bool started = false;
    bool running = false;
    std::shared_ptr<ChildProcess> child;
    std::atomic<bool> stopping{false};

    const App* Find(std::string_view app) const {
        auto it = index.find(app);
        return it == index.end() ? nullptr : &apps[it->second];
    }

    // Appends one frame; whether its application is the main one (exactly).
    bool Append(std::string_view app, double ms) {
        std::lock_guard<std::mutex> lock(frames);
        auto it = index.find(app);
        std::size_t at;
        if (it == index.end()) {
            at = apps.size();
            apps.push_back(App{std::string(app), {}, 0});
            index.emplace(std::string(app), at);
        } else {
            at = it->second;
        }
        App& a = apps[at];
        a.times.push_back(ms);
        // With A at 1 and B at 2, B is main; A's next frame makes it 2 to 2, and A takes the place
        // back through its lower index.
        ++a.count;
        // The first seen wins among equal counts, and indexes follow first sight.
        if (main >= apps.size() || a.count > apps[main].count || (a.count == apps[main].count && at < main)) main = at;
        return apps[main].name == app;
    }

    void SetError(std::string text) {
        std::lock_guard<std::mutex> lock(status);
        error = std::move(text);
    }

    bool HasError() const {
        std::lock_guard<std::mutex> lock(status);
        return error.has_value();
    }

    int Counted() const {
        std::lock_guard<std::mutex> lock(frames);
        int n = 0;
        for (const App& a : apps) n += a.count;
        return n;
    }
};

namespace {

// The thread's whole work. It catches everything, because an exception leaving a thread ends the
// program.
void RunCapture(const std::shared_ptr<FrameCapture::Shared>& s) {
    try {
        const int restored = Frames::EnsureProviders();
        {
            std::lock_guard<std::mutex> lock(s->status);
            s->restored = restored;
        }
        // Only a plain program file name may reach the tool's command line.
        if (!s->filter.empty() && !GameProfiles::ValidExe(s->filter)) {
            s->SetError(kCannotStart);
            return;
        }
        const std::string arguments = FrameCapture::ArgumentLine(s->filter, s->seconds);

        // Held from the hash until the process runs, so the file that was
        // verified is the file that starts.
        std::string why;
        std::unique_ptr<FrameTool::HeldFile> held = FrameTool::HeldFile::Open(s->tool, &why);
        const bool folderOk = !Elevation::IsAdmin() || FrameTool::FolderAccepted(s->tool.parent_path());
        // An empty expected digest refuses the start too. The folder is examined only when running
        // elevated.
        if (!held || !folderOk || s->digest.empty() || held->Sha256() != s->digest) {
            s->SetError(kCannotStart);
            return;
        }
        std::shared_ptr<ChildProcess> child = ChildProcess::Start(s->tool, arguments, &why);
        held.reset();
        if (!child) {
            s->SetError(kCannotStart);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(s->status);
            // Stored before the flag is read, while Stop sets the flag before it reads the child.
            // Whichever comes second sees the other, so the process is killed either way.
            s->child = child;
        }
        if (s->stopping) child->KillTree();  // Stop came while it started

        FrameCsvReader reader(!s->filter.empty());
        LiveWindow window;
        std::string line;
        while (child->ReadLine(line)) {
            const std::optional<FrameRow> row = reader.Feed(line);
            if (!row) continue;
            // Frames of other applications are still recorded, but only the main one feeds the
            // live window.
            if (!s->Append(row->App, row->Ms)) continue;
            const std::optional<double> fps = window.Add(row->App, row->Ms, MonotonicSeconds());
            // Called on the capture thread with neither lock held, so the callback may use the
            // queries.
            if (fps && s->onLive) s->onLive(*fps, std::string(row->App));
        }
        // The output ended: the tool ends too, or Stop ends it.
        while (!child->WaitForExit(200) && !s->stopping) {
        }
        if (s->stopping) child->WaitForExit(5000);
        // Without an exit code, -1 matches neither 0 nor 5 below.
        const int code = child->ExitCode().value_or(-1);

        // Captured frames outweigh a bad exit code, and an error already set is kept.
        if (s->Counted() > 0 || s->HasError()) return;
        // The denied-access test comes first, so that text wins even with exit code 0 or after
        // Stop.
        const std::string recent = reader.RecentText();
        if (Ascii::ContainsIgnoreCase(recent, "access") || Ascii::ContainsIgnoreCase(recent, "acceso") || code == 5)
            s->SetError(kNeedsAdmin);
        else if (code == 0 || s->stopping)
            s->SetError(kNoFrames);
        else
            s->SetError("PresentMon terminó con error. " + FirstCharacters(recent, 160));
    } catch (const std::exception& e) {
        s->SetError(std::string("No se pudo iniciar PresentMon: ") + e.what());
    } catch (...) {
        s->SetError(kCannotStart);
    }
}

}  // namespace

FrameCapture::FrameCapture(std::filesystem::path toolPath, std::string processFilter, int seconds)
    : FrameCapture(std::move(toolPath), std::move(processFilter), seconds, std::string(Frames::CarriedToolDigest())) {}

FrameCapture::FrameCapture(std::filesystem::path toolPath, std::string processFilter, int seconds,
                           std::string expectedDigest)
    : shared_(std::make_shared<Shared>()) {
    shared_->tool = std::move(toolPath);
    shared_->filter = std::move(processFilter);
    shared_->seconds = seconds;
    shared_->digest = std::move(expectedDigest);
}

// Can block for as long as Stop does.
FrameCapture::~FrameCapture() {
    if (IsRunning()) Stop();
}

// "game.exe" and 30 add --process_name "game.exe" --timed 30 --terminate_after_timed. Zero seconds
// sets no limit. The filter is quoted but not escaped, hence the name check in RunCapture.
std::string FrameCapture::ArgumentLine(std::string_view processFilter, int seconds) {
    std::string line = "--output_stdout --stop_existing_session --session_name KORVANE_FPS --no_console_stats";
    if (!processFilter.empty()) line += " --process_name \"" + std::string(processFilter) + "\"";
    if (seconds > 0) line += " --timed " + std::to_string(seconds) + " --terminate_after_timed";
    return line;
}

void FrameCapture::Start() {
    {
        std::lock_guard<std::mutex> lock(shared_->status);
        if (shared_->started) return;
        shared_->started = true;
        // Set before the thread exists, so IsRunning holds as soon as the thread can be waited
        // for.
        shared_->running = true;
    }
    // Copied once, so OnLive must be assigned before Start; later changes do not reach the thread.
    shared_->onLive = OnLive;
    std::thread([s = shared_] {
        Threads::NameCurrent("KorvanePresentMon");
        RunCapture(s);
        std::shared_ptr<ChildProcess> child;
        {
            std::lock_guard<std::mutex> lock(s->status);
            s->running = false;
            // Moved out so that the last reference is not dropped under the status lock.
            child = std::move(s->child);
        }
        s->ended.notify_all();
    }).detach();
}

void FrameCapture::Stop() {
    // Never cleared: after a Stop, a first Start would kill its tool right after launching it.
    shared_->stopping = true;
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard<std::mutex> lock(shared_->status);
        child = shared_->child;
    }
    // Failures to kill are swallowed because the destructor calls this.
    try {
        if (child && !child->ExitCode()) {
            child->KillTree();
            child->WaitForExit(5000);
        }
    } catch (...) {
    }
    std::unique_lock<std::mutex> lock(shared_->status);
    // Returns at once if nothing runs; otherwise waits at most 5 s, on top of up to 5 s for the
    // process.
    shared_->ended.wait_for(lock, std::chrono::milliseconds(5000), [&] { return !shared_->running; });
}

std::vector<double> FrameCapture::Recent(std::string_view app, double ms) const {
    std::lock_guard<std::mutex> lock(shared_->frames);
    const Shared::App* a = shared_->Find(app);
    if (!a) return {};
    // Walks back from the newest frame until the sum reaches ms, including the frame that crosses
    // it: times 10, 20, 30 with ms 40 return 20, 30. Order stays oldest first.
    double sum = 0;
    std::size_t first = a->times.size();
    while (first > 0 && sum < ms) sum += a->times[--first];
    return std::vector<double>(a->times.begin() + static_cast<std::ptrdiff_t>(first), a->times.end());
}

std::vector<double> FrameCapture::All(std::string_view app) const {
    std::lock_guard<std::mutex> lock(shared_->frames);
    const Shared::App* a = shared_->Find(app);
    return a ? a->times : std::vector<double>{};
}

std::map<std::string, int, AppNameLess> FrameCapture::AppCounts() const {
    std::lock_guard<std::mutex> lock(shared_->frames);
    std::map<std::string, int, AppNameLess> counts;
    for (const Shared::App& a : shared_->apps) counts.emplace(a.name, a.count);
    return counts;
}

std::string FrameCapture::MainApp() const {
    std::lock_guard<std::mutex> lock(shared_->frames);
    // Gives the name as first seen, or an empty string before the first frame.
    return shared_->main < shared_->apps.size() ? shared_->apps[shared_->main].name : std::string();
}

std::vector<double> FrameCapture::Frametimes() const {
    std::lock_guard<std::mutex> lock(shared_->frames);
    return shared_->main < shared_->apps.size() ? shared_->apps[shared_->main].times : std::vector<double>{};
}

std::optional<std::string> FrameCapture::Error() const {
    std::lock_guard<std::mutex> lock(shared_->status);
    return shared_->error;
}

// Zero until the provider check at the start of the run has finished.
int FrameCapture::RestoredProviders() const {
    std::lock_guard<std::mutex> lock(shared_->status);
    return shared_->restored;
}

bool FrameCapture::IsRunning() const {
    std::lock_guard<std::mutex> lock(shared_->status);
    return shared_->running;
}

}  // namespace kz
