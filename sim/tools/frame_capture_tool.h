#pragma once
// The simulated frame-capture tool of the Linux build: the same switches as
// the outside tool the program carries on Windows, a few banner lines, a CSV
// header with "Application" and the frame-time columns, then one row per frame
// for every application that presents on the simulated machine (the
// foreground game fast, the other windowed programs and the compositor at
// 60 frames a second), paced in real time. Without elevation it prints an
// "access denied" line and exits with code 5, as the real tool does.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace kz::sim::FrameCaptureTool {

struct Options {
    bool valid = true;
    std::string error;  // why the switches were refused
    std::string sessionName = "PresentMon";
    std::string processName;
    int timedSeconds = 0;
    bool terminateAfterTimed = false;
};

// The switches: --output_stdout, --stop_existing_session, --session_name <n>,
// --no_console_stats, --process_name <file>, --timed <s>,
// --terminate_after_timed. --output_stdout is required.
Options Parse(const std::vector<std::string>& args);

// One application presenting frames, and its frame time.
struct Presenter {
    std::string app;
    unsigned pid = 0;
    double frameMs = 0;
};

// Who presents on the machine `system` (the document's "system" member),
// limited to `processName` (any letter case) when it is not empty.
std::vector<Presenter> Presenters(const JsonValue& system, std::string_view processName);

// The CSV header line.
std::string Header();

// How the tool meets the world: `write` sends text to standard output
// (false when nobody reads any more), `sleepSeconds` waits, `now` is a
// monotonic time in seconds.
struct Io {
    std::function<bool(const std::string&)> write;
    std::function<void(const std::string&)> writeError;
    std::function<void(double)> sleepSeconds;
    std::function<double()> now;
};

// Runs the tool; returns its exit code. An untimed capture (or a timed one
// without --terminate_after_timed) runs until the process is ended.
int Run(const std::vector<std::string>& args, const JsonValue& system, bool elevated, const Io& io);

}  // namespace kz::sim::FrameCaptureTool
