// The yardstick of the start-up benchmark: a bare Qt Widgets program that
// loads the same embedded fonts and shows one window, either of the splash's
// size ("splash") or one QMainWindow of the main window's size ("main").
#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QWidget>

#include <cstring>

#include "ui/fonts.h"

namespace {

// One window that draws its background, as the smallest splash would.
class Plain : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kz::ui::LoadEmbeddedFonts();
    const bool main = argc > 1 && std::strcmp(argv[1], "main") == 0;
    QWidget* window = main ? new QMainWindow : static_cast<QWidget*>(new Plain);
    if (main)
        window->resize(1380, 880);
    else
        window->resize(780, 460);
    window->show();
    return QApplication::exec();
}
