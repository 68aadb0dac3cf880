#include "app/main_window.h"

#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "app/canvas_actions.h"
#include "app/file_actions.h"
#include "app/image_actions.h"
#include "app/info_wiring.h"
#include "gui/canvas.h"
#include "gui/render_records.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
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

    // File menu: the document carries the canvas's render style and hints.
    _file_actions = new FileActions(this, FileActions::Hooks{
                                              [this] { return _cochlea; },
                                              [this] { return std::optional<QVariantMap>(to_map(_render_style)); },
                                              [this] { return std::optional<QVariantMap>(to_map(_canvas->render_hints)); },
                                          });
    _file_actions->addTo(menuBar());
    connect(_file_actions, &FileActions::documentLoaded, this,
            [this](const LoadedCochlea& document) { tarnel::guarded("documentLoaded", [&] { _adopt(document); }); });

    _image_actions = new ImageActions(
        this, [this] { return _cochlea; }, _canvas, [this](const std::shared_ptr<Piece>& piece) { showPiece(piece); });
    _image_actions->addTo(menuBar(), tools);
    _canvas_actions = new CanvasActions(this, _canvas);
    _canvas_actions->addTo(menuBar(), tools);
    _view_menu = _canvas_actions->view_menu;

    auto show_message = [this](const QString& message) { statusBar()->showMessage(message); };
    connect(_file_actions, &FileActions::reported, this, show_message);
    connect(_image_actions, &ImageActions::reported, this, show_message);
    wire_info_panels(this);
    // Deleting children neither repaints nor refreshes anything by itself.
    connect(_canvas, &PieceViewerWidget::children_removed, _canvas, [this] { _canvas->update(); });
    connect(_canvas, &PieceViewerWidget::updated_state, _canvas, [this] { _canvas->update(); });
    tarnel::guarded("emitCurrentMode", [this] { _canvas->emitCurrentMode(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::openImages(const QStringList& paths) { _image_actions->openPaths(paths); }

void MainWindow::_adopt(const LoadedCochlea& document) {
    // Check the records before anything changes: a bad hint keeps the old cochlea.
    const RenderStyleDict style = document.style_hint ? render_style_from_map(*document.style_hint) : _render_style;
    const RenderHintDict hints = document.render_hint ? render_hint_from_map(*document.render_hint) : _canvas->render_hints;
    _cochlea = document.cochlea;
    giveRenderStyle(style);
    _canvas->setRenderHint(hints);
    emit cochleaReplaced(_cochlea);
    _image_actions->refreshPieces();
    showPiece(_cochlea->get_selected_piece());
}

void MainWindow::giveRenderStyle(const RenderStyleDict& style) {
    _render_style = style;
    _canvas->setRenderParams(style);
    emit renderStyleGiven(style);
}

void MainWindow::showPiece(const std::shared_ptr<Piece>& piece) {
    emit activePieceAboutToChange();
    if (piece)
        _canvas->setActivePiece(piece);
    else
        _canvas->resetImageViewer();
    emit activePieceShown(piece);
}
