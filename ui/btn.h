#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace kz::ui {

enum class BtnKind { Primary = 0, Secondary = 1, Ghost = 2, Danger = 3 };

// What a button's state paints: fill, text and icon, border.
struct BtnColors {
    QColor fill;
    QColor text;
    QColor border;
};

// The outer glow of a button, when it has one.
struct BtnGlow {
    double blur;
    QColor color;
};

// The interface's own button: a rounded, bordered face holding an optional
// icon and an optional label, drawn from Th at every state change.
class Btn : public QWidget {
    Q_OBJECT
public:
    // size: "sm", "md", "lg" (anything else is "md"). An empty text makes an
    // icon-only button; an empty icon name a text-only one. The tool tip is
    // shown as plain text.
    explicit Btn(const QString& text, std::function<void()> onClick = {}, BtnKind kind = BtnKind::Secondary,
                 const QString& iconName = {}, const QString& size = {}, const QString& toolTip = {},
                 QWidget* parent = nullptr);

    BtnKind Kind() const { return kind_; }
    void SetKind(BtnKind kind);
    // Replaces the label (hidden while empty); does nothing on a button
    // built without text.
    void Text(const QString& text);
    QString LabelText() const { return text_; }
    bool HasLabel() const { return hasLabel_; }
    QString IconName() const { return iconName_; }
    void SetIconName(const QString& name);

    // Subscribes a callback to clicks.
    void Click(std::function<void()> callback);

    bool Hovered() const { return hovered_; }
    bool Pressed() const { return pressed_; }

    // The colours and glow of a state, from Th as it is now.
    static BtnColors ColorsFor(BtnKind kind, bool hovered, bool pressed, bool focused);
    static std::optional<BtnGlow> GlowFor(BtnKind kind, bool enabled, bool hovered);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Refresh();
    void RaiseClick();
    bool Small() const { return size_ == QLatin1String("sm"); }
    bool Large() const { return size_ == QLatin1String("lg"); }
    double IconSize() const { return Small() ? 14 : 16; }
    QFont LabelFont() const;

    BtnKind kind_;
    QString text_;
    bool hasLabel_;
    QString iconName_;
    QString size_;
    bool hovered_ = false;
    bool pressed_ = false;
    std::vector<std::function<void()>> callbacks_;
};

}  // namespace kz::ui
