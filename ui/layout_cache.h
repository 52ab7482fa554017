#pragma once
#include <QSize>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kz::ui {

// What a layout measured since it was last invalidated: its size hint, its
// minimum size and its heights for the last few widths. The layouts that
// measure their children (which may measure theirs) keep one, as Qt's own
// layouts do, and clear it in invalidate(); without it a nested layout is
// measured again for every question its parents ask.
class LayoutCache {
public:
    QSize Hint(const std::function<QSize()>& measure) {
        if (!hint_) hint_ = measure();
        return *hint_;
    }
    QSize Minimum(const std::function<QSize()>& measure) {
        if (!minimum_) minimum_ = measure();
        return *minimum_;
    }
    int HeightForWidth(int width, const std::function<int(int)>& measure) {
        for (const auto& [w, h] : heights_)
            if (w == width) return h;
        const int h = measure(width);
        if (heights_.size() >= kWidths) heights_.erase(heights_.begin());
        heights_.emplace_back(width, h);
        return h;
    }
    void Clear() {
        hint_.reset();
        minimum_.reset();
        heights_.clear();
    }

private:
    static constexpr std::size_t kWidths = 8;
    std::optional<QSize> hint_;
    std::optional<QSize> minimum_;
    std::vector<std::pair<int, int>> heights_;
};

}  // namespace kz::ui
