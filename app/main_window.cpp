#include "app/main_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "app/abr_workbench.h"
#include "app/adjust_wiring.h"
#include "app/canvas_actions.h"
#include "app/file_actions.h"
#include "app/image_actions.h"
#include "app/import_wiring.h"
#include "app/message_space.h"
#include "app/workbench_chrome.h"
#include "app/workbench_pages.h"
#include "gui/learning_panel.h"
#include "platform/config_defaults.h"
#include "app/outline_wiring.h"
#include "gui/intake_panel.h"
#include "app/render_wiring.h"
#include "app/live_wiring.h"
#include "app/info_wiring.h"
#include "gui/canvas.h"
#include "gui/status_strip.h"
#include "gui/render_records.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "state/save.h"
#include "utils/qt_guard.h"

MainWindow::MainWindow(QWidget* parent, const std::function<void(const QString&)>& announce)
    : QMainWindow(parent), _cochlea(std::make_shared<Cochlea>(0, nullptr)) {
    const auto say = [&announce](const QString& text) {
        if (announce) announce(text);
    };
    say(tr("Building the annotation panels…"));
    setWindowTitle("Tarnel");
    resize(1280, 800);
    statusBar()->showMessage("Ready");

    // The canvas: the active piece, its modes, zoom and Escape.
    _canvas = new PieceViewerWidget();
    auto* tools = addToolBar("Tools");
    tools->setObjectName("tools");

    // File menu: the document carries the canvas's render style and hints.
    _file_actions = new FileActions(this, FileActions::Hooks{
                                              [this] { return _cochlea; },
                                              [this] { return std::optional<QVariantMap>(to_map(_render_style)); },
                                              [this] { return std::optional<QVariantMap>(to_map(_canvas->render_hints)); },
                                              load_tarnel_file,
                                              [this] { return _settle_unsaved_changes(); },
                                          });
    _file_actions->addTo(menuBar());
    connect(_file_actions, &FileActions::documentSaved, this,
            [this] { tarnel::guarded("documentSaved", [this] { _mark_saved(); }); });
    connect(_file_actions, &FileActions::documentLoaded, this,
            [this](const LoadedCochlea& document) { tarnel::guarded("documentLoaded", [&] { _adopt(document); }); });

    _image_actions = new ImageActions(
        this, [this] { return _cochlea; }, _canvas, [this](const std::shared_ptr<Piece>& piece) { showPiece(piece); });
    _image_actions->addTo(menuBar(), tools);
    _import_wiring = new ImportWiring(this, _image_actions);
    _canvas_actions = new CanvasActions(this, _canvas);
    _canvas_actions->addTo(menuBar(), tools);
    _view_menu = _canvas_actions->view_menu;
    // The canvas is the first workbench page; the ABR workbench the next.
    _pages = new WorkbenchPages(this, _canvas, tr("Annotation"));
    say(tr("Opening the ABR store…"));
    auto* abr = new ABRWorkbench(statusBar(), ABRWorkbench::default_store_directory());
    _pages->add_page(tr("ABR"), abr);
    // Told once, when the window is up.
    if (!abr->storeNotice().isEmpty())
        QTimer::singleShot(0, this, [this, notice = abr->storeNotice()] { _show_failure(tr("ABR store"), notice); });
    say(tr("Building the training panel…"));
    _pages->add_page(tr("Training"), new TrainWidget(tarnel::config::get_cfg_defaults()));
    say(tr("Wiring the panels…"));
    // The tool panel's dock first, so the outline stacks below it.
    const InfoPanels info = wire_info_panels(this);
    keep_message_space(statusBar());
    _outline_wiring = new OutlineWiring(this, _image_actions, [this] { return _confirm_piece_deletion(); });
    connect(this, &MainWindow::activePieceShown, _image_actions, &ImageActions::followShownPiece);
    wire_live_evaluation(this, _canvas_actions->escape_action);
    // Imported cells show at once (updated_state repaints the canvas), and
    // whatever counts cells hears of them.
    connect(_file_actions, &FileActions::cellsImported, _canvas, [this] { emit _canvas->updated_state(); });

    auto show_message = [this](const QString& message) { statusBar()->showMessage(message); };
    connect(_file_actions, &FileActions::reported, this, show_message);
    connect(_image_actions, &ImageActions::reported, this, show_message);
    connect(_image_actions, &ImageActions::failed, this,
            [this](const QString& title, const QString& message) { _show_failure(title, message); });
    // Deleting children neither repaints nor refreshes anything by itself.
    connect(_canvas, &PieceViewerWidget::children_removed, _canvas, [this] { _canvas->update(); });
    connect(_canvas, &PieceViewerWidget::updated_state, _canvas, [this] { _canvas->update(); });
    tarnel::guarded("emitCurrentMode", [this] { _canvas->emitCurrentMode(); });
    add_image_adjustments(*this);
    _render_wiring = new RenderWiring(this, _file_actions);
    tabify_right_docks(this);
    (new WorkbenchChrome(this, _pages->stack(), _canvas))->keep_with_annotation(info.footer);
    tarnel::guarded("unsaved changes", [this] { _mark_saved(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::openImages(const QStringList& paths) { _import_wiring->openPaths(paths); }

void MainWindow::showImportPanel() {
    _import_wiring->panel()->set_state(_cochlea);
    _import_wiring->panel()->show();
}

void MainWindow::removePiece(const std::shared_ptr<Piece>& piece) { _import_wiring->removePieceElsewhere(piece); }

void MainWindow::_adopt(const LoadedCochlea& document) {
    // Check the records before anything changes: a bad hint keeps the old cochlea.
    const RenderStyleDict style = document.style_hint ? render_style_from_map(*document.style_hint) : _render_style;
    const RenderHintDict hints = document.render_hint ? render_hint_from_map(*document.render_hint) : _canvas->render_hints;
    _cochlea = document.cochlea;
    setRenderStyle(style);
    _canvas->setRenderHint(hints);
    emit cochleaReplaced(_cochlea);
    _image_actions->refreshPieces();
    showPiece(_cochlea->get_selected_piece());
    _mark_saved();
}

QByteArray MainWindow::_digest() const {
    return cochlea_digest(*_cochlea, to_map(_render_style), to_map(_canvas->render_hints));
}

void MainWindow::_mark_saved() { _saved_digest = _digest(); }

bool MainWindow::hasUnsavedChanges() const { return _digest() != _saved_digest; }

bool MainWindow::_settle_unsaved_changes() {
    if (!hasUnsavedChanges()) return true;
    switch (_ask_save_changes()) {
        case SaveChoice::save: return _save_document();
        case SaveChoice::discard: return true;
        case SaveChoice::cancel: return false;
    }
    return false;
}

bool MainWindow::_save_document() { return _file_actions->saveDocument(); }

void MainWindow::_show_failure(const QString& title, const QString& message) {
    QMessageBox::warning(this, title, message);
}

MainWindow::SaveChoice MainWindow::_ask_save_changes() {
    QMessageBox box(QMessageBox::Warning, windowTitle(), "Save changes?",
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText("The annotation has changed since it was last saved.");
    box.setDefaultButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Save: return SaveChoice::save;
        case QMessageBox::Discard: return SaveChoice::discard;
        default: return SaveChoice::cancel;
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    bool may_close = false;
    tarnel::guarded("closeEvent", [&] { may_close = _settle_unsaved_changes(); });
    if (may_close)
        event->accept();
    else
        event->ignore();
}

bool MainWindow::_confirm_piece_deletion() { return ask_to_delete_piece(); }
void MainWindow::setRenderStyle(const RenderStyleDict& style) {
    // The canvas first: a style it refuses is not what a document would save.
    _canvas->setRenderParams(style);
    _render_style = style;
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
