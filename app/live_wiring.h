#pragma once
// Live evaluation, wired by the shell: the canvas's square puts the active
// piece into live mode on that square; leaving the mode (another mode, Escape,
// another piece shown) ends the piece's live mode.
class MainWindow;
class QAction;

void wire_live_evaluation(MainWindow* window, QAction* escape);
