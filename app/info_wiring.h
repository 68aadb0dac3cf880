#pragma once
// The tool panel (left dock), the piece and cell cards (right dock) and the
// footer (status bar), placed in the main window and wired to the canvas; the
// shell passes on the shown piece, the cochlea and the render style.
#include <QList>
#include <memory>

#include "gui/render_records.h"

class AnnotateWidget;
class CellSidebarInfoWidget;
class Cochlea;
class FooterWidget;
class Piece;
class PieceSidebarInfoWidget;
class PieceViewerWidget;
class QAction;
class QMainWindow;
class QMenu;
class QStatusBar;

// What the panels are placed in and wired to.
struct InfoParts {
    QMainWindow* window = nullptr;
    QMenu* view_menu = nullptr;  // each dock adds its toggle
    QStatusBar* status = nullptr;
    PieceViewerWidget* canvas = nullptr;
    std::shared_ptr<Cochlea> cochlea;
    RenderStyleDict style;
    // The canvas's mode actions (found by their text) and its zoom actions,
    // which the tool buttons run, so the Mode menu keeps in step.
    QList<QAction*> mode_actions;
    QAction* zoom_in = nullptr;
    QAction* zoom_out = nullptr;
    QAction* zoom_fit = nullptr;
};

struct InfoPanels {
    AnnotateWidget* tools = nullptr;
    PieceSidebarInfoWidget* piece_card = nullptr;
    CellSidebarInfoWidget* cell_card = nullptr;
    FooterWidget* footer = nullptr;

    // The shell's shown piece, cochlea and render style reach the panels.
    void showPiece(const std::shared_ptr<Piece>& piece) const;
    void setCochlea(const std::shared_ptr<Cochlea>& cochlea) const;
    void setRenderStyle(const RenderStyleDict& style) const;
    // Piece metadata changed: the footer's image facts and the piece card follow.
    void followMetadata() const;
    // The cell card shows the piece's selection (none: no cell).
    void showSelection(const std::shared_ptr<Piece>& piece) const;
};

InfoPanels wire_info_panels(const InfoParts& parts);
