#include "app/main_window.h"

#include <QMenuBar>
#include <QStatusBar>

#include "app/file_actions.h"
#include "state/cochlea.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), _cochlea(std::make_shared<Cochlea>(0, nullptr)) {
    setWindowTitle("Tarnel");
    resize(1280, 800);
    statusBar()->showMessage("Ready");

    // File menu. The render style and hints are the canvas's: pass its records
    // in the hooks (and hand a loaded document's records back to it) once the
    // shell has a canvas.
    auto* files = new FileActions(this, FileActions::Hooks{[this] { return _cochlea; }});
    files->addTo(menuBar());
    connect(files, &FileActions::documentLoaded, this,
            [this](const LoadedCochlea& document) { _cochlea = document.cochlea; });
    connect(files, &FileActions::reported, this, [this](const QString& message) { statusBar()->showMessage(message); });
}

MainWindow::~MainWindow() = default;
