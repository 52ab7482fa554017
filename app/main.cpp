#include <QApplication>
#include <QFont>

#include "ui/fonts.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KORVANE Zorariviv"));
    const QString family = kz::ui::LoadEmbeddedFonts();
    if (!family.isEmpty()) QApplication::setFont(QFont(family, 10));
    kz::ui::MainWindow window;
    window.show();
    return QApplication::exec();
}
