/*
 * Keeps two separate states in step: the canvas's live mode and the active piece's own live flag.
 * A changed square turns the piece live, and a mode change or Escape ends it.
 */
#include "app/live_wiring.h"

#include <QAction>

#include "gui/canvas.h"
#include "state/piece.h"
#include "utils/number.h"
#include "utils/qt_guard.h"

namespace {

const QString kLiveMode = "LIVE EVAL MODE";

void end_live_mode(PieceViewerWidget* canvas) {
    const auto& piece = canvas->active_piece;
    // Makes repeated calls harmless, and spares a repaint when nothing was live.
    if (!piece || !piece->live_mode) return;
    piece->disable_live_mode();
    canvas->update();
}

}  // namespace

void leave_live_mode(PieceViewerWidget* canvas) {
    // Escape and another piece leave the mode itself, so the canvas does not
    // stay in a mode whose piece is no longer live.
    if (canvas->live_eval_mode) canvas->enableMoveMode();
    // Runs even if the canvas was not in live mode, as the piece may still be live. Call it before
    // the canvas gets another piece, because it acts on the active one.
    end_live_mode(canvas);
}

void wire_live_evaluation(PieceViewerWidget* canvas, QAction* escape) {
    QObject::connect(canvas, &PieceViewerWidget::liveUpdateRegionChanged, canvas,
                     [canvas](const std::vector<double>& square) {
                         tarnel::guarded("liveUpdateRegionChanged", [&] {
                             if (!canvas->active_piece) return;
                             canvas->active_piece->enable_live_mode(
                                 std::vector<tarnel::Number>(square.begin(), square.end()));
                             canvas->update();
                         });
                     });
    QObject::connect(canvas, &PieceViewerWidget::modeChanged, canvas, [canvas](const QString& mode) {
        // Entering live mode sends this signal too, and must not end it.
        if (mode != kLiveMode) tarnel::guarded("modeChanged: live mode", [&] { end_live_mode(canvas); });
    });
    QObject::connect(escape, &QAction::triggered, canvas,
                     [canvas] { tarnel::guarded("Escape: live mode", [&] { leave_live_mode(canvas); }); });
}
