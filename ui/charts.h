#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

#include "ui/chart_rules.h"

class QTimer;

namespace kz::ui {

// A scrolling line chart over a fixed number of samples, newest at the
// right, with a read-out of the sample under the pointer.
class LiveChart : public QWidget {
    Q_OBJECT
public:
    LiveChart(int capacity, int height, QWidget* parent = nullptr);

    void Push(double value);
    // Empties the chart, then keeps the last Capacity() values in order.
    void SetAll(const std::vector<double>& values);
    double At(std::size_t i) const { return samples_.At(i); }
    std::size_t Count() const { return samples_.Count(); }
    const ChartRules::SampleRing& Samples() const { return samples_; }

    QColor Color;
    bool FixedMax = true;
    double Max = 100;
    QString Unit = QStringLiteral("%");
    QString Format = QStringLiteral("0");
    bool Grid = true;

    // The read-out of sample i ("42 %"), in the user's culture.
    QString ReadOut(std::size_t i) const;
    // The hovered sample, or -1.
    long HoveredIndex() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ChartRules::SampleRing samples_;
    bool hover_ = false;
    double hoverX_ = 0;
};

// A circular percentage gauge whose arc eases to each new value.
class Ring : public QWidget {
    Q_OBJECT
public:
    explicit Ring(int size, QWidget* parent = nullptr);

    // Clamped to 0..100; eased there (or set at once with reduced motion).
    void Value(double value);
    double Target() const { return target_; }
    double Shown() const { return shown_; }
    bool Animating() const;

    QString Label;
    QColor Color;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double target_ = 0;
    double shown_ = 0;
    QTimer* timer_ = nullptr;
};

// A thin progress bar with a glowing tip. The bar is `height` tall; the
// widget adds kGlowRoom above and below it so the 24-pixel tip glow is not
// cut off.
class GlowBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGlowRoom = 9;
    explicit GlowBar(int height, QWidget* parent = nullptr);
    int BarHeight() const { return barHeight_; }

    double Value() const { return value_; }
    void SetValue(double value);
    QColor Color;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int barHeight_;
    double value_ = 0;
};

// Rows of labelled horizontal bars, coloured by level.
class BarList : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString label;
        double value = 0;
        QString valueText;
    };

    explicit BarList(QWidget* parent = nullptr);
    void SetRows(std::vector<Row> rows);
    const std::vector<Row>& Rows() const { return rows_; }

    double Max = 100;
    int RowHeight = 22;
    QColor Color;

    // The fill colour of a row's bar.
    QColor FillColor(const Row& row) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Row> rows_;
};

}  // namespace kz::ui
