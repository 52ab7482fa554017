/*
 * Reads the tool's output in two phases told apart by frameIndex_. While it is negative, a line is
 * either the header, which fixes the column positions for the rest of the reader's life, or text
 * kept for RecentText. After that, each line is split again and its fields are looked up by those
 * positions. The views in fields_ point into the caller's line, so they hold good only during the
 * Feed call that made them.
 */
#include "core/performance/frame_csv.h"

#include "core/base/ascii.h"
#include "core/base/json.h"
#include "core/performance/frames.h"

namespace kz {
namespace {

// Every comma splits, empty fields are kept.
void Split(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t start = 0;
    while (true) {
        std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            // What follows the last comma is a field too: "a,,b" gives three fields and an empty
            // line gives one empty field.
            fields.push_back(line.substr(start));
            return;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

}  // namespace

std::optional<FrameRow> FrameCsvReader::Feed(std::string_view line) {
    Split(line, fields_);
    if (frameIndex_ < 0) {
        const int column = Frames::FrameColumn(std::span<const std::string_view>(fields_));
        if (column < 0) {
            if (!Ascii::Trim(line).empty()) {
                recent_.emplace_back(line);
                if (recent_.size() > 5) recent_.pop_front();
            }
            return std::nullopt;
        }
        frameIndex_ = column;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i] == "Application") {
                appIndex_ = static_cast<int>(i);
                break;
            }
        }
        return std::nullopt;
    }
    if (static_cast<std::size_t>(frameIndex_) >= fields_.size()) return std::nullopt;
    const std::optional<double> ms = Json::ParseNumber(fields_[static_cast<std::size_t>(frameIndex_)]);
    if (!ms) return std::nullopt;
    std::string_view app;
    if (appIndex_ >= 0 && static_cast<std::size_t>(appIndex_) < fields_.size())
        app = fields_[static_cast<std::size_t>(appIndex_)];
    // Without an "Application" column app is empty, matches neither name, and the row is kept.
    if (!filtered_ && (Ascii::EqualsIgnoreCase(app, "dwm.exe") || Ascii::StartsWithIgnoreCase(app, "presentmon")))
        return std::nullopt;
    if (!(*ms > 0.05 && *ms < 5000)) return std::nullopt;
    return FrameRow{app, *ms};
}

std::string FrameCsvReader::RecentText() const {
    std::string text;
    for (const std::string& l : recent_) {
        if (!text.empty()) text += ' ';
        text += l;
    }
    return text;
}

}  // namespace kz
