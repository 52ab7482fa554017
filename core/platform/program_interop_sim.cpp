// The Linux build's window calls: the simulated machine's windows, an
// in-process table for window styles, and the error stream for message boxes.
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/platform/program_interop.h"
#include "core/platform/simulated/facts.h"

namespace kz::Interop {
namespace {

// Guards g_longs; both accessors hold it for their whole lookup.
std::mutex g_mutex;
// Keyed by window and index. An entry never set reads as 0, and values last only as long as this
// process.
std::map<std::pair<Win32::Hwnd, int>, std::intptr_t> g_longs;

}  // namespace

int MessageBox(Win32::Hwnd, std::string_view text, std::string_view caption, std::uint32_t) {
    // Precision-limited formats are needed because a string_view need not end in a null character.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    return kIdOk;
}

bool SetForegroundWindow(Win32::Hwnd window) {
    if (window == 0) return false;
    return sim::Machine::Write([&](JsonValue& doc) {
        const JsonValue& windows = simfacts::Slot(doc, "windows", JsonValue::array());
        for (const auto& w : windows) {
            // Only a window listed in the machine document can come to the front; for an unknown
            // handle nothing is marked as foreground and the result is false.
            if (w.is_object() && Json::Num(w, "hwnd", 0) == static_cast<double>(window)) {
                simfacts::Slot(doc, "foreground_window", JsonValue(0)) = window;
                // Window and pid change within the same Write, so they stay in step.
                simfacts::Slot(doc, "foreground_pid", JsonValue(0)) = Json::Num(w, "pid", 0);
                return true;
            }
        }
        return false;
    });
}

std::intptr_t GetWindowLongPtr(Win32::Hwnd window, int index) {
    if (window == 0) return 0;
    std::lock_guard lock(g_mutex);
    auto it = g_longs.find({window, index});
    return it == g_longs.end() ? 0 : it->second;
}

std::intptr_t SetWindowLongPtr(Win32::Hwnd window, int index, std::intptr_t value) {
    if (window == 0) return 0;
    std::lock_guard lock(g_mutex);
    // A first write inserts 0 here, so the returned previous value is 0.
    std::intptr_t& slot = g_longs[{window, index}];
    return std::exchange(slot, value);
}

}  // namespace kz::Interop
