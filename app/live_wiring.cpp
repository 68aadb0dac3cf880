#include "app/live_wiring.h"

#include <QAction>

#include "app/main_window.h"
#include "gui/canvas.h"
#include "state/piece.h"
#include "utils/number.h"
#include "utils/qt_guard.h"

namespace {

const QString kLiveMode = "LIVE EVAL MODE";

void end_live_mode(PieceViewerWidget* canvas) {
    const auto& piece = canvas->active_piece;
    if (!piece || !piece->live_mode) return;
    piece->disable_live_mode();
    canvas->update();
}

}  // namespace

void wire_live_evaluation(MainWindow* window, QAction* escape) {
    PieceViewerWidget* canvas = window->canvas();
    QObject::connect(canvas, &PieceViewerWidget::liveUpdateRegionChanged, window,
                     [canvas](const std::vector<double>& square) {
                         tarnel::guarded("liveUpdateRegionChanged", [&] {
                             if (!canvas->active_piece) return;
                             canvas->active_piece->enable_live_mode(
                                 std::vector<tarnel::Number>(square.begin(), square.end()));
                             canvas->update();
                         });
                     });
    QObject::connect(canvas, &PieceViewerWidget::modeChanged, window, [canvas](const QString& mode) {
        if (mode != kLiveMode) tarnel::guarded("modeChanged: live mode", [&] { end_live_mode(canvas); });
    });
    // Escape and another piece leave the mode itself, so the canvas does not
    // stay in a mode whose piece is no longer live.
    const auto leave = [canvas](const char* where) {
        tarnel::guarded(where, [&] {
            if (canvas->live_eval_mode) canvas->enableMoveMode();
            end_live_mode(canvas);
        });
    };
    QObject::connect(escape, &QAction::triggered, window, [leave] { leave("Escape: live mode"); });
    QObject::connect(window, &MainWindow::activePieceAboutToChange, window,
                     [leave] { leave("activePieceAboutToChange: live mode"); });
}
