#pragma once
// Live evaluation, wired by the shell: the canvas's square puts the active
// piece into live mode on that square; leaving the mode (another mode, Escape,
// another piece shown) ends the piece's live mode.
class PieceViewerWidget;
class QAction;

void wire_live_evaluation(PieceViewerWidget* canvas, QAction* escape);
// Another piece is about to be shown: the canvas leaves live mode.
void leave_live_mode(PieceViewerWidget* canvas);
