#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>

#include "ui/fonts.h"
#include "ui/main_window.h"

TEST(MainWindow, OpensWithTheVersionInItsTitle) {
    int argc = 1;
    char name[] = "kz_ui_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    EXPECT_EQ(kz::ui::LoadEmbeddedFonts(), QStringLiteral("Inter"));
    kz::ui::MainWindow window;
    window.show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("KORVANE Zorariviv 18.4.1"));
}
