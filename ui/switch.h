#pragma once
#include <QColor>
#include <QWidget>

#include <functional>
#include <vector>

class QTimer;

namespace kz::ui {

// The interface's toggle: a 40 x 22 rounded track whose knob slides
// between off (0) and on (1). The widget keeps a 3-pixel margin around the
// track so the halo and the focus ring are not cut off.
class Switch : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTrackWidth = 40;
    static constexpr int kTrackHeight = 22;
    static constexpr int kMargin = 3;

    explicit Switch(bool checked = false, QWidget* parent = nullptr);

    bool Checked() const { return checked_; }
    // Knob position, 0 (off) to 1 (on).
    double Position() const { return position_; }
    bool Animating() const;

    // Changes the state (nothing when it is already `checked`): the knob
    // eases to its end, or jumps there with reduced motion; with `raise`
    // the Toggled callbacks then run.
    void SetChecked(bool checked, bool raise = false);
    void Toggled(std::function<void(bool)> callback);

    // The track colour at knob position p: Th.Surface3 at 0 to Th.Accent at 1.
    static QColor TrackColor(double p);
    // The knob's left edge within the track at position p.
    static double KnobX(double p);
    // One easing step of the knob towards `target` (snapping when close).
    static double EaseStep(double position, double target);

    QSize sizeHint() const override;

signals:
    void toggled(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool checked_;
    double position_;
    QTimer* timer_ = nullptr;
    std::vector<std::function<void(bool)>> callbacks_;
};

}  // namespace kz::ui
