/*
 * Turns a list of switches and the machine's process and window data into a paced stream of CSV
 * rows. Run drives it: Parse decides whether the switches are accepted, Presenters fixes the list
 * of applications once, and a loop then makes rows with FrameTime and Row as the clock passes
 * them. Two vectors parallel to the presenter list hold the time reached and the frames made, so
 * each application advances at its own rate. Text, waiting and time all go through Io, so the
 * caller decides how they behave.
 */
#include "sim/tools/frame_capture_tool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/base/ascii.h"

namespace kz::sim::FrameCaptureTool {
namespace {

// About 6.944 ms. The floating-point 1000.0 matters: integer division would give 6.
constexpr double kGameFrameMs = 1000.0 / 144;
constexpr double kAppFrameMs = 1000.0 / 60;

// The result points into `object`, so it is usable only while that document lives. A missing key
// and a non-object both give null.
const JsonValue* Member(const JsonValue& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A frame time that wanders a little around the presenter's own, with a
// longer frame now and then, the same on every run.
double FrameTime(const Presenter& p, long long frame) {
    // The pid shifts the phase so that presenters do not move in step, and the sine keeps the
    // change within 4%: a 6.944 ms frame stays between about 6.67 and 7.22.
    const double wobble = std::sin(static_cast<double>(frame) * 0.7 + p.pid % 97) * 0.04;
    double ms = p.frameMs * (1 + wobble);
    // Frames 96, 193, 290 and so on are stretched; at 60 frames a second that is about 38.3 ms
    // instead of 16.7.
    if (frame % 97 == 96) ms *= 2.3;
    return ms;
}

// The fields must stay in the column order of Header. The swap-chain address comes from the pid,
// so it is constant for a process: pid 4660 (0x1234) ends in 00012340.
std::string Row(const Presenter& p, double ms, double cpuStart) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "%s,%u,0x0000021A%08X,DXGI,0,0,1,Hardware: Independent Flip,%.4f,%.4f,%.4f,0.1523,%.4f\n",
                  p.app.c_str(), p.pid, p.pid * 16u, cpuStart, ms, ms, ms * 1.5);
    return buffer;
}

}  // namespace

// Stops at the first bad switch, leaving valid false and the reason in error. Switch names are
// compared exactly, letter case included.
Options Parse(const std::vector<std::string>& args) {
    Options o;
    bool toStdout = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advancing i consumes the value, so the loop does not take it for a switch. On false the
        // error is already in o.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                o.valid = false;
                o.error = "error: " + a + " requires an argument.";
                return false;
            }
            into = args[++i];
            return true;
        };
        if (a == "--output_stdout") {
            toStdout = true;
        } else if (a == "--stop_existing_session" || a == "--no_console_stats") {
        } else if (a == "--session_name") {
            if (!value(o.sessionName)) return o;
        } else if (a == "--process_name") {
            if (!value(o.processName)) return o;
        } else if (a == "--timed") {
            std::string seconds;
            if (!value(seconds)) return o;
            char* end = nullptr;
            const long n = std::strtol(seconds.c_str(), &end, 10);
            // Trailing text such as "10s" leaves *end non-zero. An empty string needs its own
            // test, because there end already points at the terminator.
            if (seconds.empty() || *end || n <= 0) {
                o.valid = false;
                o.error = "error: invalid --timed value: " + seconds;
                return o;
            }
            o.timedSeconds = static_cast<int>(n);
        } else if (a == "--terminate_after_timed") {
            o.terminateAfterTimed = true;
        } else {
            o.valid = false;
            o.error = "error: unrecognized argument: " + a;
            return o;
        }
    }
    // Tested after the loop so that the switch may stand anywhere in the list.
    if (!toStdout) {
        o.valid = false;
        o.error = "error: this build writes only to standard output (--output_stdout).";
    }
    return o;
}

std::vector<Presenter> Presenters(const JsonValue& system, std::string_view processName) {
    std::vector<Presenter> out;
    const JsonValue* processes = Member(system, "processes");
    const JsonValue* windows = Member(system, "windows");
    const double foreground = Json::Num(system, "foreground_pid", 0);
    // An unknown pid gives an empty name, which `add` then drops.
    auto nameOf = [&](double pid) -> std::string {
        if (!processes || !processes->is_array()) return {};
        for (const JsonValue& p : *processes)
            if (Json::Num(p, "pid", -1) == pid) return Json::Str(p, "name");
        return {};
    };
    auto add = [&](const std::string& app, double pid, double ms) {
        if (app.empty()) return;
        if (!processName.empty() && !Ascii::EqualsIgnoreCase(app, processName)) return;
        // One entry per pid, and the first one wins, so a process with several windows is listed
        // once.
        for (const Presenter& p : out)
            if (p.pid == static_cast<unsigned>(pid)) return;
        out.push_back(Presenter{app, static_cast<unsigned>(pid), ms});
    };
    // Added first so that the game keeps its 144 Hz frame time when its own visible window is met
    // below.
    if (foreground > 0) add(nameOf(foreground), foreground, kGameFrameMs);
    if (windows && windows->is_array())
        for (const JsonValue& w : *windows)
            if (Json::Bool(w, "visible", false)) {
                const double pid = Json::Num(w, "pid", 0);
                add(nameOf(pid), pid, kAppFrameMs);
            }
    // The compositor is taken from the process list, so it needs no window record, but the name
    // filter still applies to it.
    if (processes && processes->is_array())
        for (const JsonValue& p : *processes)
            if (Ascii::EqualsIgnoreCase(Json::Str(p, "name"), "dwm.exe"))
                add("dwm.exe", Json::Num(p, "pid", 0), kAppFrameMs);
    return out;
}

std::string Header() {
    return "Application,ProcessID,SwapChainAddress,PresentRuntime,SyncInterval,PresentFlags,AllowsTearing,"
           "PresentMode,CPUStartTime,MsBetweenPresents,MsBetweenDisplayChange,MsInPresentAPI,MsUntilDisplayed\n";
}

int Run(const std::vector<std::string>& args, const JsonValue& system, bool elevated, const Io& io) {
    const Options o = Parse(args);
    if (!o.valid) {
        io.writeError(o.error + "\n");
        return 1;
    }
    if (!io.write("Simulated frame capture 2.6.0\nSession " + o.sessionName + ": starting trace.\n")) return 0;
    // The banner is already out at this point, so a refused trace still shows its session line.
    if (!elevated) {
        io.write("error: failed to start trace session: access denied.\n");
        io.writeError("warning: run as administrator or join the Performance Log Users group.\n");
        return 5;
    }
    if (!io.write(Header())) return 0;
    // Taken once: the list does not change during the capture. When it is empty the loop still
    // runs and still honours the time limit.
    const std::vector<Presenter> presenters = Presenters(system, o.processName);
    std::vector<double> next(presenters.size(), 0.0);
    std::vector<long long> frames(presenters.size(), 0);
    const double start = io.now();
    while (true) {
        const double elapsed = io.now() - start;
        // Caps the rows at the limit when a wake-up comes late: with --timed 10 and 10.03 s
        // elapsed, until is 10.
        const double until = o.timedSeconds > 0 ? std::min<double>(elapsed, o.timedSeconds) : elapsed;
        std::string chunk;
        for (std::size_t i = 0; i < presenters.size(); ++i) {
            // next counts milliseconds and until seconds, hence the division. The loop catches up
            // on all frames due since the last wake-up, about 7 for the game in 50 ms.
            while (next[i] / 1000 <= until) {
                const double ms = FrameTime(presenters[i], frames[i]++);
                next[i] += ms;
                chunk += Row(presenters[i], ms, next[i] / 1000);
            }
        }
        if (!chunk.empty() && !io.write(chunk)) return 0;
        // Tested after the write, so the last rows go out before the capture ends or goes idle.
        if (o.timedSeconds > 0 && elapsed >= o.timedSeconds) {
            if (o.terminateAfterTimed) return 0;
            while (true) io.sleepSeconds(1);
        }
        io.sleepSeconds(0.05);
    }
}

}  // namespace kz::sim::FrameCaptureTool
