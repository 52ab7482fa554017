#pragma once
#include <QMainWindow>

namespace kz::ui {

// The application window. Its sidebar, top bar and page host grow here.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace kz::ui
