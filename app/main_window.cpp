#include "app/main_window.h"

#include <QStatusBar>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Tarnel");
    resize(1280, 800);
    statusBar()->showMessage("Ready");
}
