#pragma once
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace kz::ui {

class Icon;
class TextBlock;

// A header that opens and closes the content under it. The content is made
// by `build` the first time the expander opens.
class LazyExpander : public QWidget {
public:
    LazyExpander(const QString& header, std::function<QWidget*()> build, QWidget* parent = nullptr);

    bool IsOpen() const { return open_; }
    void SetOpen(bool open);
    QWidget* Content() const { return content_; }
    QWidget* HeaderArea() const { return header_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<QWidget*()> build_;
    QWidget* header_;
    Icon* chevron_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    bool open_ = false;
};

}  // namespace kz::ui
