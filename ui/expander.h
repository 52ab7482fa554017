#pragma once
#include <QString>
#include <QWidget>

namespace kz::ui {

class Border;
class Icon;
class TextBlock;

// A header that opens and closes the content under it (collapsed at first),
// stretched to the width it is given. Colours from the theme's expander slots.
class Expander : public QWidget {
    Q_OBJECT
public:
    // `header` is the header text, already sized and coloured by the caller.
    Expander(TextBlock* header, QWidget* content, QWidget* parent = nullptr);

    bool Expanded() const { return expanded_; }
    void SetExpanded(bool expanded);
    void Toggle() { SetExpanded(!expanded_); }

    TextBlock* Header() const { return header_; }
    QWidget* HeaderBar() const;
    QWidget* Content() const { return content_; }

signals:
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Paint();
    TextBlock* header_;
    QWidget* content_;
    Border* bar_;
    Border* body_;
    Icon* chevron_;
    bool expanded_ = false;
    bool hovered_ = false;
};

}  // namespace kz::ui
