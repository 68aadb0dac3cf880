/*
 * Runs the cell detector on a single background thread and turns its proposals into cells of a
 * piece. Three entry points, for full, snapshot and live runs, check their conditions and build a
 * request, which _start hands to the pool together with a shared outcome. The task fills that
 * outcome, and _finish reads it back on the GUI thread, where pieces are changed and signals
 * emitted. One run goes at a time: _running refuses further full and snapshot runs, while the
 * newest live square waits and is started when the current run ends. The chosen path and the
 * loaded model are separate, since loading happens inside the run.
 */
#include "app/detector_actions.h"

#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <iostream>

#include "lib/pool_threads.h"
#include "lib/roi.h"
#include "lib/task_runner.h"
#include "platform/analyze.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "utils/errors.h"
#include "utils/pool_hand_over.h"
#include "utils/qt_guard.h"

// What a run hands back to the GUI thread: written by the task before it
// returns, read only after its finished signal arrived.
struct DetectorActions::Outcome {
    // Kept here because the chosen path may change while the run is under way; failure messages
    // must name the file this run used.
    QString path;  // of the model file
    std::shared_ptr<const tarnel::detector::Model> model;
    tarnel::detector::Detections run;
    std::optional<QString> error;
    // With an error set, this flag and the next tell the stage that failed; if both are false, the
    // model was loaded and its run failed.
    bool load_failed = false;
    bool no_back_end = false;  // the detector's steps could not be had
};

DetectorActions::DetectorActions(QObject* parent, Hooks hooks) : QObject(parent), _hooks(std::move(hooks)) {
    // A single thread keeps model runs from overlapping.
    _pool.setMaxThreadCount(1);
    tarnel::make_pool_threads_now(_pool);  // handed a run while the tensor library loads
}

// The task uses this object and its _stop flag, so the members must not go before it has ended.
DetectorActions::~DetectorActions() { stopAndWait(); }

// Blocks the caller until the pool is idle. The flag, which run_tiles was given, is lowered only
// after the wait: lowered earlier, the run could miss it; left up, it would reach the next run
// too.
void DetectorActions::stopAndWait() {
    _stop = true;
    _pool.waitForDone();
    _stop = false;
}

// Only notes the path. The file is read by the next run, so a bad file shows up there and not
// here.
void DetectorActions::chooseModel(const QString& path) { _chosen = path; }

// A run under way keeps its own reference to the model, and _finish does not cache it again once
// nothing is chosen.
void DetectorActions::forgetModel() {
    _chosen.reset();
    _model.reset();
}

std::vector<std::shared_ptr<Cell>> DetectorActions::make_cells(const std::shared_ptr<Piece>& piece,
                                                               const std::vector<tarnel::detector::Proposal>& found) {
    // Every accepted child is a candidate too: the candidates hold every id.
    std::int64_t next = 0;
    // New ids start one above the highest in use: with 0, 1 and 5 taken the first new cell gets 6,
    // and with no candidates it gets 0. The cells are not added here, so a second call before they
    // are would hand out the same ids.
    for (const auto& [id, child] : piece->_candidate_children) next = std::max(next, id + 1);
    std::vector<std::shared_ptr<Cell>> cells;
    cells.reserve(found.size());
    for (const auto& p : found) {
        // Label 1 makes an "OHC"; every other label makes an "IHC".
        auto cell = std::make_shared<Cell>(next++, piece, p.score, std::vector<double>(p.box.begin(), p.box.end()),
                                           std::string(p.label == 1 ? "OHC" : "IHC"));
        cell->setGroundTruth(false);
        cell->set_image_adjustments_at_creation(piece->adjustments);
        cells.push_back(std::move(cell));
    }
    return cells;
}

// Frequencies are assigned only if the cochlea passes assert_validity, and before cellsAdded is
// emitted, so its receivers find them in place. An empty list still emits both signals, with a
// count of 0.
void DetectorActions::addProposals(const std::shared_ptr<Piece>& piece,
                                   const std::vector<tarnel::detector::Proposal>& found, std::size_t dropped) {
    auto cells = make_cells(piece, found);
    piece->add_children(std::vector<StateItem::Ptr>(cells.begin(), cells.end()));
    if (tarnel::analyze::assert_validity(_hooks.cochlea()).first)
        for (const auto& cell : cells) tarnel::analyze::assign_frequency(cell);
    emit cellsAdded(piece, static_cast<int>(cells.size()));
    emit reported(proposals_message(cells.size(), dropped));
}

QString DetectorActions::run_failure_message(const QString& model_path, const QString& error) {
    // The two-argument arg fills both places in one pass, so a "%2" inside the path is not taken
    // for a placeholder.
    return QString("The model %1 failed: %2").arg(model_path, error);
}

// With 3 cells and 2 dropped it reads "The detector proposed 3 cells. 2 proposals outside the
// image or without area were dropped."; with none dropped the second sentence is absent.
QString DetectorActions::proposals_message(std::size_t cells, std::size_t dropped) {
    QString text = QString("The detector proposed %1 %2.").arg(cells).arg(cells == 1 ? "cell" : "cells");
    if (dropped == 1) text += " 1 proposal outside the image or without area was dropped.";
    if (dropped > 1) text += QString(" %1 proposals outside the image or without area were dropped.").arg(dropped);
    return text;
}

void DetectorActions::runFullAnalysis() {
    tarnel::guarded("runFullAnalysis", [&] {
        if (_running) return void(emit reported("The detector is already running."));
        if (!_chosen) return void(emit reported("No detector model is loaded."));
        auto piece = _hooks.active_piece();
        if (!piece) return void(emit reported("No piece is shown."));
        // A copy, so editing the region during the run does not change the tiles being worked on.
        std::vector<SquareTile> squares = piece->eval_region_boxes;
        if (squares.empty()) {
            // Without a region the whole image is tiled by the piece's tile rule.
            try {
                const double w = static_cast<double>(piece->image.cols()), h = static_cast<double>(piece->image.rows());
                squares = get_squares({{0, 0}, {w, 0}, {w, h}, {0, h}}, Piece::eval_tile_side(piece->pixel_size_xy), 0.1);
            } catch (const std::exception& e) {
                return void(emit reported(QString("The image cannot be tiled: %1").arg(e.what())));
            }
        }
        _start({Kind::Full, piece, std::move(squares)});
    });
}

void DetectorActions::runSnapshot() {
    tarnel::guarded("runSnapshot", [&] {
        if (_running) return void(emit reported("The detector is already running."));
        if (!_chosen) return void(emit reported("No detector model is loaded."));
        auto piece = _hooks.active_piece();
        if (!piece) return void(emit reported("No piece is shown."));
        const std::vector<double> window = _hooks.visible_window();
        // The window is left, top, right, bottom. The negated comparisons refuse NaN as well as an
        // empty or reversed window.
        if (window.size() != 4 || !(window[2] > window[0]) || !(window[3] > window[1]))
            return void(emit reported("No part of the image is visible."));
        // Corners become origin and size: {100, 50, 400, 250} gives {100, 50, 300, 200}, which is
        // both marked on the canvas and run as one tile.
        const std::vector<double> marked = {window[0], window[1], window[2] - window[0], window[3] - window[1]};
        _hooks.mark_window(marked);
        _start({Kind::Snapshot, piece, {{marked[0], marked[1], marked[2], marked[3]}}});
    });
}

// The square comes as two corners, like the visible window. One that arrives during a run is
// stored before the other checks; those are made when _finish submits it again.
void DetectorActions::runLive(const std::vector<double>& square) {
    tarnel::guarded("runLive", [&] {
        if (square.size() != 4) return;
        if (_running) {
            _pending_live = square;  // only the newest square waits
            return;
        }
        if (!_chosen) return void(emit reported("No detector model is loaded."));
        auto piece = _hooks.active_piece();
        // Silent on purpose of the flow: squares can arrive after live mode has ended, and then
        // there is nothing to run.
        if (!piece || !piece->live_mode) return;
        _start({Kind::Live, piece, {{square[0], square[1], square[2] - square[0], square[3] - square[1]}}});
    });
}

// Callers have made sure that a model is chosen and nothing is running. Everything the task needs
// from the hooks is fetched or copied here, on the calling thread, so the task does not reach into
// _hooks.
void DetectorActions::_start(Request request) {
    auto outcome = std::make_shared<Outcome>();
    const QString path = *_chosen;
    outcome->path = path;
    // The loaded model is used again only if it came from the chosen path; otherwise the null
    // pointer makes the task load the file.
    const auto model = (_model && QString::fromStdString(_model->path()) == path) ? _model : nullptr;
    const tarnel::detector::ChannelMask leave_out = _hooks.leave_out();
    // The GUI thread keeps the piece alive through `request` until the run is
    // over; the task only reads its image.
    const tarnel::ImageArray* image = &request.piece->image;
    const std::vector<SquareTile> squares = request.squares;
    WorkerTask task = [this, outcome, path, model, leave_out, image, squares,
                       entry_of = _hooks.detector_entry](const QVariantMap&) -> QVariant {
        tarnel::shell::DetectorEntry detector;
        // Getting the detector, loading and running are caught separately, so that each failure
        // sets its own flag. Nothing is thrown out of the task for these; finished then leads to
        // _finish, which reads the error.
        try {
            detector = entry_of();
        } catch (const std::exception& e) {
            outcome->error = QString::fromStdString(e.what());
            outcome->no_back_end = true;
            return {};
        }
        try {
            outcome->model = model ? model : detector.load_model(path.toStdString());
        } catch (const std::exception& e) {
            outcome->error = QString::fromStdString(e.what());
            outcome->load_failed = true;
            return {};
        }
        try {
            outcome->run = detector.run_tiles(
                *outcome->model, *image, squares, leave_out,
                [this](int done, int total) {
                    // Queued to this object's thread, so progress is emitted there and not on the
                    // pool thread that runs the tiles.
                    QMetaObject::invokeMethod(
                        this, tarnel::handed_call([this, done, total] { emit progress(done, total); }),
                        Qt::QueuedConnection);
                },
                &_stop);
        } catch (const std::exception& e) {
            outcome->error = QString::fromStdString(e.what());
        }
        return {};
    };
    // Built before the request is moved into the connection below, after which its kind could no
    // longer be read.
    const QString started = request.kind == Kind::Live ? QString("Detecting in the live square…")
                                                       : QString("Running the detector on %1 tiles…").arg(squares.size());
    // Set before the worker starts, and cleared only in _finish.
    _running = true;
    auto* worker = new Worker(task);
    connect(worker->signals_, &WorkerSignals::finished, this,
            [this, request = std::move(request), outcome] { _finish(request, outcome); });
    tarnel::start_in(_pool, worker);
    emit reported(started);
}

// Both the id and the object have to match, so another piece that has since taken the same id does
// not receive the results.
bool DetectorActions::_piece_is_held(const std::shared_ptr<Piece>& piece) const {
    auto cochlea = _hooks.cochlea();
    return cochlea && cochlea->children.contains(piece->id) && cochlea->children.at(piece->id) == piece;
}

// Returns inside the guarded block leave only that block, so finishedRun and the waiting live
// square are handled after every outcome. _running is cleared first, or that square would just be
// put back to wait.
void DetectorActions::_finish(const Request& request, const std::shared_ptr<Outcome>& outcome) {
    _running = false;
    tarnel::guarded("detector result", [&] {
        if (outcome->error) {
            // A file that would not load is given up in favour of the last loaded model: with A
            // loaded and B failing, A is chosen again; with none loaded, nothing is.
            if (outcome->load_failed) _chosen = _model ? std::optional(QString::fromStdString(_model->path())) : std::nullopt;
            std::cout << "detector: " << outcome->error->toStdString() << std::endl;
            emit reported("The detector run failed.");
            // A file that is no model names itself; one that ran is named here.
            const bool model_ran = !outcome->load_failed && !outcome->no_back_end;
            emit failed(model_ran ? run_failure_message(outcome->path, *outcome->error) : *outcome->error);
            return;
        }
        // Another model may have been chosen or this one forgotten during the run; then it is not
        // kept.
        if (_chosen && outcome->model && QString::fromStdString(outcome->model->path()) == *_chosen)
            _model = outcome->model;
        if (!_piece_is_held(request.piece)) {
            emit reported("The piece left the cochlea while the detector ran; its results were dropped.");
            return;
        }
        // Full and snapshot runs add lasting cells. Live results go to set_live_children below
        // instead, without a frequency or a message.
        if (request.kind != Kind::Live) return addProposals(request.piece, outcome->run.found, outcome->run.dropped);
        // Live mode may have been switched off while the square was being worked on; its result is
        // then dropped.
        if (!request.piece->live_mode) return;
        request.piece->set_live_children(make_cells(request.piece, outcome->run.found));
        emit liveUpdated(request.piece);
    });
    emit finishedRun();
    if (_pending_live) {
        const std::vector<double> square = *_pending_live;
        // Cleared before the call, because runLive stores the square again if a receiver of
        // finishedRun has already started another run.
        _pending_live.reset();
        runLive(square);
    }
}
