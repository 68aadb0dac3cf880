/*
 * Connects the evaluation panel's signals and buttons to handlers, and the detector runs' signals
 * back to the status bar, message boxes and canvas. A run request passes from the panel through
 * runRequested to DetectorActions, whose hooks read the canvas and panel; its progress, result and
 * failure return as signals. Both frequency paths check the cochlea first and then share
 * _assign_all. Handlers that can fail are mostly wrapped in guarded_slot.
 */
#include "app/detector_control.h"

#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <stdexcept>

#include "app/detector_actions.h"
#include "app/tensor_entry.h"
#include "app/user_text.h"
#include "gui/canvas.h"
#include "gui/inference_panel.h"
#include "platform/analyze.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "utils/qt_guard.h"
#include "widgets/plain_text.h"
#include "widgets/tapper.h"

DetectorControl::DetectorControl(QWidget* window, EvalWidget* panel, PieceViewerWidget* canvas, QStatusBar* status,
                                 std::function<std::shared_ptr<Cochlea>()> cochlea)
    : QObject(window), eval_panel(panel), _window(window), _canvas(canvas), _status(status),
      _cochlea(std::move(cochlea)) {
    using tarnel::guarded_slot;
    connect(panel, &EvalWidget::modelFileSelected, this,
            guarded_slot("modelFileSelected", [this](const QString& path) { modelChosen(path); }));
    // The default is passed on as an empty string, which modelChosen treats as no path at all, so
    // this ends in its early return.
    connect(panel, &EvalWidget::defaultModelSelected, this,
            guarded_slot("defaultModelSelected", [this] { modelChosen(QString()); }));
    connect(panel, &EvalWidget::modelDeletedSignal, this, guarded_slot("modelDeletedSignal", [this] { modelDeleted(); }));
    connect(panel, &EvalWidget::runSnapshot, this, guarded_slot("runSnapshot", [this] { runRequested(false); }));
    connect(panel, &EvalWidget::runFullAnalysis, this, guarded_slot("runFullAnalysis", [this] { runRequested(true); }));

    // The hooks are filled by position, so their order here must match the fields of
    // DetectorActions::Hooks. The last one is called on the run's thread and must not touch
    // widgets; panel and canvas are captured as raw pointers and must outlive the runs.
    detector = new DetectorActions(
        this, DetectorActions::Hooks{_cochlea, [canvas] { return canvas->active_piece; },
                                     [panel] { return panel->get_use_channel_state(); },
                                     [canvas] { return canvas->getCurrentWindowCoords(); },
                                     [canvas](const std::vector<double>& w) { canvas->setEvalWindow(w); },
                                     [] { return tarnel::shell::tensor_entry().detector; }});
    // Created without a parent; addPermanentWidget hands it to the status bar. Hidden before that,
    // it stays out of sight until a run first reports progress.
    progress = new QProgressBar();
    progress->setMaximumWidth(160);
    progress->hide();
    status->addPermanentWidget(progress);
    connect(detector, &DetectorActions::reported, this, [this](const QString& text) { _status_line(text); });
    // user_message is given an exception, so the signal's text is wrapped in one. The title is the
    // same for a failed snapshot or live run.
    connect(detector, &DetectorActions::failed, this,
            guarded_slot("detector failed", [this](const QString& text) {
                _show_warning("RUN ANALYSIS", tarnel::shell::user_message(std::runtime_error(text.toStdString())));
            }));
    // The range is set before the value because QProgressBar ignores a value outside its range:
    // after a run of 4 tiles, tile 9 of 12 would otherwise be dropped.
    connect(detector, &DetectorActions::progress, this, [this](int done, int total) {
        progress->setRange(0, total);
        progress->setValue(done);
        progress->show();
    });
    connect(detector, &DetectorActions::finishedRun, progress, &QProgressBar::hide);
    // Counts and panels follow the new cells as they follow any change of the piece.
    connect(detector, &DetectorActions::cellsAdded, canvas, [canvas] { emit canvas->updated_state(); });
    connect(detector, &DetectorActions::liveUpdated, canvas, [canvas] { canvas->update(); });
    // The live run's "Detecting…" line would otherwise stay after it ended.
    connect(detector, &DetectorActions::liveUpdated, this, [status] { status->clearMessage(); });
    // After the shell's own handler has put the piece in live mode.
    connect(canvas, &PieceViewerWidget::liveUpdateRegionChanged, detector, &DetectorActions::runLive);
    connect(panel->assign_freq_button, &QPushButton::clicked, this,
            guarded_slot("ASSIGN FREQ", [this] { assignFrequencies(); }));
    connect(panel->set_gt, &QPushButton::clicked, this, guarded_slot("SET ALL GT", [this] { setAllGroundTruth(); }));
}

void DetectorControl::modelChosen(const std::optional<QString>& path) {
    if (!path || path->isEmpty()) {
        // No model ships with the workbench: the choice stays as it was.
        _status_line("No default model is installed");
        return;
    }
    // This records the path only; the model loads when first needed, so the status line doesn't
    // confirm that the file can be loaded.
    detector->chooseModel(*path);
    _status_line("Model file chosen: " + *path);
}

void DetectorControl::modelDeleted() {
    // The shell's own choice goes too, whatever the chooser still holds.
    detector->forgetModel();
    eval_panel->deleteModel();
    _status_line("Model removed");
}

// Checks only that a path was chosen. Both kinds of run share this check and its notice title.
void DetectorControl::runRequested(bool full) {
    if (!detector->chosenModel()) {
        const QString text = "No detector model is loaded.";
        _status_line(text);
        _show_notice("RUN ANALYSIS", text);
        return;
    }
    if (full)
        detector->runFullAnalysis();
    else
        detector->runSnapshot();
}

// Dereferencing the cochlea relies on assert_validity accepting only a non-null one.
void DetectorControl::assignFrequencies() {
    const std::shared_ptr<Cochlea> cochlea = _cochlea();
    const auto [valid, why] = tarnel::analyze::assert_validity(cochlea);
    if (!valid) {
        _status_line(QString::fromStdString(why));
        _show_notice("ASSIGN FREQ", QString::fromStdString(why));
        return;
    }
    const int assigned = _assign_all(*cochlea);
    _canvas->update();
    _status_line(QString("Frequencies assigned to %1 cells").arg(assigned));
}

// The quiet counterpart of assignFrequencies: with no valid cochlea it does nothing, and it
// neither reports nor repaints.
void DetectorControl::followFrequencyPath() {
    const std::shared_ptr<Cochlea> cochlea = _cochlea();
    if (tarnel::analyze::assert_validity(cochlea).first) _assign_all(*cochlea);
}

// Callers check the cochlea's validity first. Children of other types are skipped; pieces with 3
// and 4 cells return 7, counting cells handled, whether or not they had a frequency before.
int DetectorControl::_assign_all(const Cochlea& cochlea) {
    int assigned = 0;
    for (const auto& [piece_id, item] : cochlea.children) {
        auto piece = std::dynamic_pointer_cast<Piece>(item);
        if (!piece) continue;
        for (const auto& [cell_id, child] : piece->children)
            if (auto cell = std::dynamic_pointer_cast<Cell>(child)) {
                tarnel::analyze::assign_frequency(cell);
                ++assigned;
            }
    }
    return assigned;
}

void DetectorControl::setAllGroundTruth() {
    // This copy keeps the piece alive while the dialog runs its own event loop, and the answer
    // applies to the piece asked about even if another becomes active.
    const std::shared_ptr<Piece> piece = _canvas->active_piece;
    if (!piece) {
        _status_line("No piece is shown.");
        return;
    }
    if (!_confirm("SET ALL GT", "Mark every cell of this piece as ground truth?")) return;
    for (const auto& [id, child] : piece->children)
        if (auto cell = std::dynamic_pointer_cast<Cell>(child)) cell->setGroundTruth(true);
    _canvas->update();
    _status_line("Every cell of the piece is ground truth");
}

// Without a timeout the text stays until replaced or cleared.
void DetectorControl::_status_line(const QString& text) { _status->showMessage(text); }

namespace {

// Not modal for the event loop: the message needs no answer. Names of files
// and a model's own words show as they stand.
void open_box(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* window) {
    // Ownership leaves the smart pointer here, and WA_DeleteOnClose takes over; without it, closed
    // boxes would pile up under the window.
    QMessageBox* box = tarnel::plain_message_box(icon, title, text, QMessageBox::Ok, window).release();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace

void DetectorControl::_show_notice(const QString& title, const QString& text) {
    open_box(QMessageBox::Information, title, text, _window);
}

void DetectorControl::_show_warning(const QString& title, const QString& text) {
    open_box(QMessageBox::Warning, title, text, _window);
}

bool DetectorControl::_confirm(const QString& title, const QString& text) {
    // Cancel is the default, and Escape also cancels, so a stray Enter changes nothing.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, _window);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}
