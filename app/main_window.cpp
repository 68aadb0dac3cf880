#include "app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "app/abr_workbench.h"
#include "app/adjust_wiring.h"
#include "app/canvas_actions.h"
#include "app/detector_control.h"
#include "app/dock_room.h"
#include "app/file_actions.h"
#include "app/image_actions.h"
#include "app/import_wiring.h"
#include "app/info_wiring.h"
#include "app/live_wiring.h"
#include "app/message_space.h"
#include "app/outline_wiring.h"
#include "app/render_wiring.h"
#include "app/tensor_entry.h"
#include "app/user_text.h"
#include "app/workbench_chrome.h"
#include "app/window_room.h"
#include "app/workbench_pages.h"
#include "gui/canvas.h"
#include "gui/cell_card.h"
#include "gui/intake_panel.h"
#include "gui/learning_panel.h"
#include "gui/slide_card.h"
#include "gui/tone_panel.h"
#include "platform/config_defaults.h"
#include "gui/status_strip.h"
#include "gui/render_records.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "state/save.h"
#include "utils/qt_guard.h"
#include "widgets/plain_text.h"

namespace {

// The workbench's messages are the window's failure boxes.
class WindowABRWorkbench final : public ABRWorkbench {
public:
    using Show = std::function<void(const QString& title, const QString& message)>;
    WindowABRWorkbench(QStatusBar* status_bar, Show show)
        : ABRWorkbench(status_bar, ABRWorkbench::default_store_directory()), _show(std::move(show)) {}

protected:
    void _show_message(const QString& title, const QString& text) override { _show(title, text); }

private:
    Show _show;
};

}  // namespace

MainWindow::MainWindow(QWidget* parent, const std::function<void(const QString&)>& announce)
    : QMainWindow(parent), _cochlea(std::make_shared<Cochlea>(0, nullptr)) {
    const auto say = [&announce](const QString& text) {
        if (announce) announce(text);
    };
    say(tr("Building the annotation panels…"));
    setWindowTitle("Tarnel");
    // Its frame is not known before it shows: room is kept for a common one,
    // and the frame it gets is brought within the screen's room.
    resize(tarnel::shell::first_window_size(QSize(1280, 800), screen()->availableGeometry(), _frame_margins(*this)));
    tarnel::shell::keep_frame_in_room(*this, [this](const QWidget& window) { return _frame_margins(window); });
    statusBar()->showMessage("Ready");

    // The canvas: the active piece, its modes, zoom and Escape.
    _canvas = new PieceViewerWidget();
    auto* tools = addToolBar("Tools");
    tools->setObjectName("tools");
    _add_file_actions();
    _add_image_actions(tools);
    _add_canvas_actions(tools);
    say(tr("Building the training panel…"));
    _add_workbench_pages();
    say(tr("Wiring the panels…"));
    _add_info_panels();
    _add_outline();
    _wire_one_selection();
    _wire_messages();
    // The footer and the tool panel show the mode the canvas starts in.
    tarnel::guarded("emitCurrentMode", [this] { _canvas->emitCurrentMode(); });
    _add_image_adjustments();
    _add_render_settings_and_detector();
    _arrange_workbench_chrome();
    tarnel::guarded("unsaved changes", [this] { _mark_saved(); });
}

void MainWindow::_add_file_actions() {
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
}

void MainWindow::_add_image_actions(QToolBar* tools) {
    _image_actions = new ImageActions(
        this, [this] { return _cochlea; }, _canvas, [this](const std::shared_ptr<Piece>& piece) { showPiece(piece); });
    _image_actions->addTo(menuBar(), tools);
    _import_wiring = new ImportWiring(
        this, statusBar(),
        ImportWiring::Hooks{[this] { return _cochlea; }, [this] { return _canvas->active_piece; },
                            [this](const std::vector<std::shared_ptr<Piece>>& pieces) { _image_actions->addPieces(pieces); },
                            [this](const std::shared_ptr<Piece>& piece) { _image_actions->show(piece); },
                            [this] { _image_actions->refreshPieces(); }, [this] { _canvas->update(); }});
    connect(_image_actions->open_action, &QAction::triggered, _import_wiring, &ImportWiring::showPanel);
    connect(_import_wiring, &ImportWiring::piecesAdded, this, &MainWindow::piecesAdded);
    connect(_import_wiring, &ImportWiring::pieceRemoved, this, &MainWindow::pieceRemoved);
    connect(_import_wiring, &ImportWiring::piecesChanged, this, &MainWindow::piecesUpdated);
    connect(this, &MainWindow::cochleaReplaced, _import_wiring, &ImportWiring::setCochlea);
}

void MainWindow::_add_canvas_actions(QToolBar* tools) {
    _canvas_actions = new CanvasActions(this, _canvas);
    _canvas_actions->addTo(menuBar(), tools);
    _view_menu = _canvas_actions->view_menu;
}

void MainWindow::_add_workbench_pages() {
    // The canvas is the first workbench page; the ABR workbench the next.
    // The ABR store and training reach the tensor library through the
    // shell's plugin, loaded when they are first used (the store's on its
    // own thread).
    _pages = new WorkbenchPages(this, _canvas, tr("Annotation"));
    _abr = new WindowABRWorkbench(statusBar(), [this](const QString& title, const QString& message) {
        _show_failure(title, message);
    });
    _pages->add_page(tr("ABR"), _abr);
    // A close that waits for the store goes on once the last Store ended.
    connect(_abr, &ABRWorkbench::storingEnded, this,
            [this] { tarnel::guarded("storingEnded", [&] { _store_ended_while_closing(); }); });
    // Told once, after the page that opened the store is up.
    connect(_abr, &ABRWorkbench::storeNoticeGiven, this,
            [this](const QString& notice) { _show_failure(tr("ABR store"), notice); }, Qt::QueuedConnection);
    _pages->add_page(tr("Training"), new TrainWidget(tarnel::config::get_cfg_defaults(),
                                                     [] { return tarnel::shell::tensor_entry().init_model(); }));
}

void MainWindow::_add_info_panels() {
    // The tool panel's dock first, so the outline stacks below it.
    _info = std::make_unique<InfoPanels>(wire_info_panels(InfoParts{
        this, _view_menu, statusBar(), _canvas, _cochlea, _render_style, _canvas_actions->mode_actions->actions(),
        _canvas_actions->zoom_in_action, _canvas_actions->zoom_out_action, _canvas_actions->zoom_fit_action}));
    connect(this, &MainWindow::activePieceShown, _info->footer,
            [info = *_info](const std::shared_ptr<Piece>& piece) { info.showPiece(piece); });
    connect(this, &MainWindow::cochleaReplaced, _info->piece_card,
            [info = *_info](const std::shared_ptr<Cochlea>& cochlea) { info.setCochlea(cochlea); });
    // UPDATE in the import panel: the pixel size and the size follow at once.
    connect(this, &MainWindow::piecesUpdated, _info->footer, [info = *_info] { info.followMetadata(); });
    connect(this, &MainWindow::renderStyleGiven, _info->cell_card,
            [info = *_info](const RenderStyleDict& style) { info.setRenderStyle(style); });
    keep_message_space(statusBar(), _info->footer);
}

void MainWindow::_add_outline() {
    _outline_wiring = new OutlineWiring(
        this, _view_menu, statusBar(), _canvas, _cochlea,
        OutlineWiring::Hooks{[this](const std::shared_ptr<Piece>& piece) {
                                 return _confirm_piece_deletion(tarnel::shell::delete_piece_question(
                                     tarnel::shell::piece_name(piece->filename, piece->id)));
                             },
                             [this](const std::shared_ptr<Piece>& piece) {
                                 // As the chooser shows it, when it lists the piece.
                                 const int entry = _image_actions->piece_chooser->findData(QVariant::fromValue(piece->id));
                                 if (entry >= 0)
                                     _image_actions->showPiece(entry);
                                 else
                                     showPiece(piece);
                             }});
    connect(_image_actions, &ImageActions::piecesOpened, _outline_wiring, &OutlineWiring::addRows);
    connect(this, &MainWindow::cochleaReplaced, _outline_wiring, &OutlineWiring::setCochlea);
    connect(this, &MainWindow::pieceRemoved, _outline_wiring, &OutlineWiring::removeRow);
    connect(this, &MainWindow::piecesUpdated, _outline_wiring, &OutlineWiring::reorderRows);
    connect(_outline_wiring, &OutlineWiring::importRequested, this, &MainWindow::showImportPanel);
    connect(_outline_wiring, &OutlineWiring::pieceDeleted, this, [this](const std::shared_ptr<Piece>& piece) {
        tarnel::guarded("deleteSelectedPiece", [&] {
            _image_actions->refreshPieces();
            if (_image_actions->piece_chooser->count() > 0)
                _image_actions->showPiece(0);
            else
                showPiece(nullptr);
            // The import panel drops the piece's candidate.
            removePiece(piece);
        });
    });
}

void MainWindow::_wire_one_selection() {
    connect(this, &MainWindow::activePieceShown, _image_actions, &ImageActions::followShownPiece);
    // One selection: the outline and the cell card follow the canvas, and the
    // card follows a row picked in the outline.
    connect(this, &MainWindow::activePieceShown, _outline_wiring, &OutlineWiring::followShownPiece);
    const auto outline_follows = [this] { _outline_wiring->followSelection(_canvas->active_piece); };
    connect(_canvas, &PieceViewerWidget::selected_child_changed, _outline_wiring, outline_follows);
    connect(_canvas, &PieceViewerWidget::children_removed, _outline_wiring, outline_follows);
    connect(_canvas, &PieceViewerWidget::updated_state, _outline_wiring, outline_follows);  // a click selects so
    connect(_outline_wiring, &OutlineWiring::picked, _info->cell_card,
            [this] { _info->showSelection(_canvas->active_piece); });
    wire_live_evaluation(_canvas, _canvas_actions->escape_action);
    connect(this, &MainWindow::activePieceAboutToChange, this, [this] {
        tarnel::guarded("activePieceAboutToChange: live mode", [&] { leave_live_mode(_canvas); });
    });
    // Imported cells show at once (updated_state repaints the canvas), and
    // whatever counts cells hears of them.
    connect(_file_actions, &FileActions::cellsImported, _canvas, [this] { emit _canvas->updated_state(); });
    // Deleting children neither repaints nor refreshes anything by itself.
    connect(_canvas, &PieceViewerWidget::children_removed, _canvas, [this] { _canvas->update(); });
    connect(_canvas, &PieceViewerWidget::updated_state, _canvas, [this] { _canvas->update(); });
}

void MainWindow::_wire_messages() {
    auto show_message = [this](const QString& message) { statusBar()->showMessage(message); };
    connect(_file_actions, &FileActions::reported, this, show_message);
    connect(_image_actions, &ImageActions::reported, this, show_message);
    connect(_canvas, &PieceViewerWidget::evalRegionNotTiled, this, [show_message](const QString& reason) {
        show_message(tarnel::shell::untiled_region_message(reason));
    });
    connect(_canvas, &PieceViewerWidget::freqPathRefused, this, show_message);
    const auto show_failure = [this](const QString& title, const QString& message) { _show_failure(title, message); };
    connect(_image_actions, &ImageActions::failed, this, show_failure);
    connect(_import_wiring, &ImportWiring::failed, this, show_failure);
}

void MainWindow::_add_image_adjustments() {
    auto* adjustments = add_image_adjustments(*this, _view_menu, _canvas);
    connect(this, &MainWindow::activePieceAboutToChange, adjustments,
            [adjustments] { adjustments_before_piece_change(adjustments); });
    connect(this, &MainWindow::activePieceShown, adjustments,
            [adjustments](const std::shared_ptr<Piece>& piece) { adjustments_follow_piece(adjustments, piece); });
}

void MainWindow::_add_render_settings_and_detector() {
    _render_wiring = new RenderWiring(this, _view_menu, _canvas,
                                      RenderWiring::Hooks{[this](const RenderStyleDict& style) { setRenderStyle(style); },
                                                          [this] { return _cochlea; }});
    _detector_control =
        new DetectorControl(this, _render_wiring->eval_panel, _canvas, statusBar(), [this] { return _cochlea; });
    // An edited path moves the cells' frequencies; the cards show them.
    connect(_canvas, &PieceViewerWidget::tonotopyPathEdited, _detector_control, [this] {
        tarnel::guarded("tonotopyPathEdited", [&] { _detector_control->followFrequencyPath(); });
        emit _canvas->updated_state();
    });
    connect(this, &MainWindow::activePieceShown, _render_wiring,
            tarnel::guarded_slot("activePieceShown",
                                 [this](const std::shared_ptr<Piece>& p) { _render_wiring->showThresholds(p); }));
    // After the window's own handler, so the cochlea is already replaced.
    connect(_file_actions, &FileActions::documentLoaded, _render_wiring,
            tarnel::guarded_slot("documentLoaded",
                                 [this](const LoadedCochlea& d) { _render_wiring->adoptDocument(d); }));
}

void MainWindow::_arrange_workbench_chrome() {
    tabify_right_docks(this);
    auto* chrome = new WorkbenchChrome(this, _pages->stack(), _canvas);
    // The outline has half of the left column; the columns keep their share of the window.
    auto* room = new DockRoom(this, _outline_wiring->dock);
    connect(chrome, &WorkbenchChrome::annotationChromeHidden, room, &DockRoom::docksHidden);
    connect(chrome, &WorkbenchChrome::annotationChromeBack, room, &DockRoom::docksBack);
    chrome->keep_with_annotation(_info->footer);
    // Its commands act on the annotation alone: off while another page shows.
    QList<QAction*> commands = _canvas_actions->mode_actions->actions();
    commands << _canvas_actions->zoom_in_action << _canvas_actions->zoom_out_action << _canvas_actions->zoom_fit_action
             << _canvas_actions->escape_action << _canvas_actions->delete_action
             << _canvas_actions->clear_region_action << _canvas_actions->clear_path_action
             << _canvas_actions->reverse_path_action << _image_actions->open_action << _file_actions->import_action;
    chrome->keep_with_annotation(commands);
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
    tarnel::plain_message_box(QMessageBox::Warning, title, message, QMessageBox::Ok, this)->exec();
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
    // A Store that ends while the question is open leaves the close to its answer.
    if (_asking_to_close) return event->ignore();
    if (!_store_failures_at_quit) _store_failures_at_quit = _abr->failedStores();
    CloseStep step = CloseStep::kept;
    tarnel::guarded("closeEvent", [&] { step = _settle_close(); });
    switch (step) {
        case CloseStep::close:
            _end_close();
            return event->accept();
        case CloseStep::kept:
            _end_close();
            return event->ignore();
        case CloseStep::store_failed:
            // The Store's own message says to press Store again: the user chooses.
            _end_close();
            statusBar()->showMessage(
                tr("The window stays open: the experiment was not stored. Press Store to try again, or Quit to "
                   "close without it."));
            return event->ignore();
        case CloseStep::wait_for_store:
            // A Store under way is written, never lost: the window waits for it.
            _closing_after_store = true;
            statusBar()->showMessage(tr("The window closes once the ABR store has been written…"));
            return event->ignore();
    }
}

MainWindow::CloseStep MainWindow::_settle_close() {
    if (_store_failed_since_quit()) return CloseStep::store_failed;
    if (!_close_settled()) {
        const QScopedValueRollback asking(_asking_to_close, true);
        if (!_settle_unsaved_changes()) return CloseStep::kept;
        _settled_digest = _digest();
        // The question runs the event loop: a Store may have failed meanwhile.
        if (_store_failed_since_quit()) return CloseStep::store_failed;
    }
    return _abr->storing() ? CloseStep::wait_for_store : CloseStep::close;
}

bool MainWindow::_close_settled() const {
    // The window stays usable while it waits, so what changed meanwhile is asked about again.
    return _closing_after_store && (_abr->storing() || _digest() == _settled_digest);
}

bool MainWindow::_store_failed_since_quit() const {
    return _store_failures_at_quit && _abr->failedStores() != *_store_failures_at_quit;
}

void MainWindow::_end_close() {
    _closing_after_store = false;
    _store_failures_at_quit.reset();
}

void MainWindow::_store_ended_while_closing() {
    if (_closing_after_store && !_asking_to_close) close();
}

bool MainWindow::_confirm_piece_deletion(const QString& question) { return ask_to_delete_piece(question); }
void MainWindow::setRenderStyle(const RenderStyleDict& style) {
    // The canvas first: a style it refuses is not what a document would save.
    _canvas->setRenderParams(style);
    _render_style = style;
    emit renderStyleGiven(style);
}


void MainWindow::showPiece(const std::shared_ptr<Piece>& piece) {
    emit activePieceAboutToChange();
    // A snapshot's window belongs to the piece it was taken on.
    if (piece != _canvas->active_piece) _canvas->clearEvalWindow();
    if (piece)
        _canvas->setActivePiece(piece);
    else
        _canvas->resetImageViewer();
    emit activePieceShown(piece);
}
