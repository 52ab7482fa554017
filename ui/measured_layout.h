#pragma once
#include <QLayout>
#include <QList>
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

// A layout that keeps its children in a list and measures them: the list,
// the cache of what was measured, and the cache cleared on invalidate().
class MeasuredLayout : public QLayout {
public:
    explicit MeasuredLayout(QWidget* parent = nullptr) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~MeasuredLayout() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }

    void addItem(QLayoutItem* item) override {
        items_.append(item);
        invalidate();
    }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
    }
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= items_.size()) return nullptr;
        QLayoutItem* item = items_.takeAt(index);
        invalidate();
        return item;
    }
    void invalidate() override {
        cache_.Clear();
        QLayout::invalidate();
    }

protected:
    QList<QLayoutItem*> items_;
    mutable LayoutCache cache_;
};

}  // namespace kz::ui
