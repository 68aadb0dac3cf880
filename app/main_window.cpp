#include "app/main_window.h"

#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "app/canvas_actions.h"
#include "app/image_actions.h"
#include "gui/canvas.h"
#include "state/cochlea.h"
#include "utils/qt_guard.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), _cochlea(std::make_shared<Cochlea>(0, nullptr)) {
    setWindowTitle("Tarnel");
    resize(1280, 800);
    statusBar()->showMessage("Ready");

    // The canvas: the active piece, its modes, zoom and Escape.
    _canvas = new PieceViewerWidget();
    setCentralWidget(_canvas);
    auto* tools = addToolBar("Tools");
    tools->setObjectName("tools");
    _image_actions = new ImageActions(this, [this] { return _cochlea; }, _canvas);
    _image_actions->addTo(menuBar(), tools);
    _canvas_actions = new CanvasActions(this, _canvas);
    _canvas_actions->addTo(menuBar(), tools);
    connect(_image_actions, &ImageActions::reported, this,
            [this](const QString& message) { statusBar()->showMessage(message); });
    _mode_label = new QLabel(this);
    statusBar()->addPermanentWidget(_mode_label);
    connect(_canvas, &PieceViewerWidget::modeChanged, _mode_label, &QLabel::setText);
    // Deleting children neither repaints nor refreshes anything by itself.
    connect(_canvas, &PieceViewerWidget::children_removed, _canvas, [this] { _canvas->update(); });
    connect(_canvas, &PieceViewerWidget::updated_state, _canvas, [this] { _canvas->update(); });
    tarnel::guarded("emitCurrentMode", [this] { _canvas->emitCurrentMode(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::openImages(const QStringList& paths) { _image_actions->openPaths(paths); }
