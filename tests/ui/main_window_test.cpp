#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>

#include "tests/ui/qt_app.h"
#include "ui/fonts.h"
#include "ui/main_window.h"

TEST(MainWindow, OpensWithTheVersionInItsTitle) {
    kz::ui::testing::App();
    EXPECT_EQ(kz::ui::LoadEmbeddedFonts(), QStringLiteral("Inter"));
    kz::ui::MainWindow window;
    window.show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("KORVANE Zorariviv 18.4.1"));
}
