#pragma once
// The frame-capture tool's standard output, one line at a time: the lines it
// prints before its CSV header (banners, warnings, errors), the header with
// the frame-time and "Application" columns, then one row per presented frame.
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

struct FrameRow {
    std::string_view App;  // points into the line given to Feed
    double Ms = 0;
};

class FrameCsvReader {
public:
    // `filtered`: the capture names one process, so the desktop compositor's
    // and the tool's own rows are kept.
    explicit FrameCsvReader(bool filtered) : filtered_(filtered) {}

    // The frame a line holds: nothing for the lines before the header, the
    // header itself, rows without a number in the frame-time column, rows of
    // "dwm.exe" and of "presentmon..." (unfiltered) and frame times outside
    // 0.05 < t < 5000 ms.
    std::optional<FrameRow> Feed(std::string_view line);

    bool HeaderSeen() const { return frameIndex_ >= 0; }
    // The last five non-empty lines printed before the header, joined with
    // single spaces (what an error message quotes).
    std::string RecentText() const;

private:
    bool filtered_;
    int frameIndex_ = -1;
    int appIndex_ = -1;
    std::deque<std::string> recent_;
    std::vector<std::string_view> fields_;
};

}  // namespace kz
