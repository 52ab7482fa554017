#include <QApplication>
#include <QFont>
#include <string_view>

#include "core/tools/maintenance.h"

#include "ui/fonts.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    // The scheduled maintenance runs before anything else, without a window.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--mantenimiento") return kz::Maintenance::RunFromCommandLine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KORVANE Zorariviv"));
    const QString family = kz::ui::LoadEmbeddedFonts();
    if (!family.isEmpty()) QApplication::setFont(QFont(family, 10));
    kz::ui::MainWindow window;
    window.show();
    return QApplication::exec();
}
