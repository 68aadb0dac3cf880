#pragma once
// The tool panel (left dock), the piece and cell cards (right dock) and the
// footer (status bar), placed in the main window and wired to the canvas and
// to the shell's shown piece, cochlea and render style.
class MainWindow;
class AnnotateWidget;
class CellSidebarInfoWidget;
class FooterWidget;
class PieceSidebarInfoWidget;

struct InfoPanels {
    AnnotateWidget* tools = nullptr;
    PieceSidebarInfoWidget* piece_card = nullptr;
    CellSidebarInfoWidget* cell_card = nullptr;
    FooterWidget* footer = nullptr;
};

// Call once from the window's constructor, after its canvas actions exist.
InfoPanels wire_info_panels(MainWindow* window);
