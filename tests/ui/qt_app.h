#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>

#include "ui/theme.h"

namespace kz::ui::testing {

// The one QApplication of the test process (created on first use), with the
// embedded fonts registered.
QApplication& App();

// A test that starts from the initial theme and leaves it so.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        Th::ResetForTests();
    }
    void TearDown() override { Th::ResetForTests(); }
};

// The widget painted into an image of its size at `scale` device pixels per
// pixel, on a background of `background`.
QImage Render(QWidget& widget, double scale = 1.0, QColor background = Qt::transparent);

// Whether two colours match within `tolerance` on every channel.
bool Near(QColor a, QColor b, int tolerance = 2);

// How many pixels of `image` inside `area` match `color` within `tolerance`.
int CountNear(const QImage& image, QColor color, int tolerance = 8, QRect area = {});

// Runs the event loop until `done` holds or a generous limit passes; whether
// it held. (QTRY_* report through QTest, which gtest never sees.)
bool WaitUntil(const std::function<bool()>& done);

}  // namespace kz::ui::testing
