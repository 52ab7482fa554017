#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QTimer;

namespace kz::ui {

class Icon;
class TextBlock;

// One sidebar entry: icon and label behind a rounded face, with the accent
// bar at its left while its page is shown.
class NavItem : public QWidget {
    Q_OBJECT
public:
    NavItem(const QString& key, const QString& title, const QString& iconName, const QString& toolTip,
            std::function<void(const QString&)> navigate, QWidget* parent = nullptr);

    QString Key() const { return key_; }
    bool Active() const { return active_; }
    // Paints the active or inactive look.
    void SetActive(bool active);
    Icon* IconControl() const { return icon_; }
    TextBlock* Label() const { return label_; }
    QColor Background() const;
    QColor IndicatorColor() const { return active_ ? indicator_ : QColor(Qt::transparent); }

    QSize sizeHint() const override;

    // How long the pointer rests on an item before its tooltip shows.
    static constexpr int kToolTipDelayMs = 900;
    // The pending tooltip's timer (active while the pointer rests on the item).
    QTimer* ToolTipTimer() const { return tipTimer_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString key_;
    std::function<void(const QString&)> navigate_;
    Icon* icon_;
    TextBlock* label_;
    QColor indicator_;
    QTimer* tipTimer_;
    bool active_ = false;
    bool hovered_ = false;
    bool focused_ = false;
};

}  // namespace kz::ui
