#include "ui/main_window.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/base/version.h"

namespace kz::ui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("KORVANE Zorariviv %1").arg(QString::fromUtf8(AppVersion)));
    setMinimumSize(1100, 720);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* title = new QLabel(QStringLiteral("KORVANE Zorariviv"), central);
    title->setObjectName(QStringLiteral("appTitle"));
    layout->addWidget(title, 0, Qt::AlignCenter);
    setCentralWidget(central);
}

}  // namespace kz::ui
