/*
 * Builds the annotation panels and connects them in both directions: canvas signals update the
 * cards and the footer, while tool buttons and edits in the cell card act on the canvas.
 * wire_info_panels does this once and returns an InfoPanels, a set of plain pointers that handlers
 * may copy, whose methods pass in a new piece, cochlea, style or selection. The mode and zoom
 * actions must exist beforehand, since a missing one throws before the cards are built.
 */
#include "app/info_wiring.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCursor>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/dock_panel.h"
#include "app/mode_highlights.h"
#include "gui/canvas.h"
#include "gui/cell_card.h"
#include "gui/markup_panel.h"
#include "gui/slide_card.h"
#include "gui/status_strip.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "utils/errors.h"
#include "utils/qt_guard.h"

namespace {

// Matches the visible text exactly, so renaming or translating a mode action without changing its
// label in connect_tools makes the wiring throw at startup.
QAction* mode_action(const InfoParts& parts, const char* label) {
    for (QAction* action : parts.mode_actions)
        if (action->text() == label) return action;
    throw tarnel::RuntimeError(std::string("the canvas actions have no \"") + label + "\"");
}

QDockWidget* dock(const InfoParts& parts, const char* title, const char* name, QWidget* content,
                  Qt::DockWidgetArea area) {
    auto* d = new QDockWidget(title, parts.window);
    // QMainWindow tells docks apart by object name when it saves or restores a layout, so each
    // name must be unique and stay the same.
    d->setObjectName(name);
    d->setWidget(content);
    parts.window->addDockWidget(area, d);
    // The toggle action belongs to the dock and follows its visibility, so the menu entry needs no
    // further wiring.
    if (parts.view_menu) parts.view_menu->addAction(d->toggleViewAction());
    return d;
}

// Tool buttons run the canvas actions, which keep the Mode menu in step.
void connect_tools(const InfoParts& parts, AnnotateWidget* tools) {
    if (!parts.zoom_in || !parts.zoom_out || !parts.zoom_fit) throw tarnel::RuntimeError("the canvas has no zoom actions");
    const std::pair<TPushButton*, QAction*> buttons[] = {
        {tools->set_move_mode_button, mode_action(parts, "Move")},
        {tools->select_cell, mode_action(parts, "Select cells")},
        {tools->draw_cell, mode_action(parts, "Draw cell")},
        {tools->edit_cell, mode_action(parts, "Edit cell")},
        {tools->select_synapse, mode_action(parts, "Select synapses")},
        {tools->draw_synapse, mode_action(parts, "Draw synapse")},
        {tools->edit_synapse, mode_action(parts, "Edit synapse")},
        {tools->draw_eval_region, mode_action(parts, "Draw evaluation region")},
        {tools->edit_eval_region, mode_action(parts, "Edit evaluation region")},
        {tools->draw_freq_region, mode_action(parts, "Draw frequency path")},
        {tools->edit_freq_region, mode_action(parts, "Edit frequency path")},
        {tools->zoom_in_button, parts.zoom_in},
        {tools->zoom_out_button, parts.zoom_out},
        {tools->reset_view_button, parts.zoom_fit},
    };
    // The action is the connection's context, so a click never reaches an action that has been
    // destroyed.
    for (const auto& [button, action] : buttons)
        QObject::connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });

    PieceViewerWidget* canvas = parts.canvas;
    QObject::connect(tools->clear_eval_region, &QPushButton::clicked, canvas,
                     [canvas] { tarnel::guarded("clearROI", [&] { canvas->clearROI(); }); });
    QObject::connect(tools->clear_freq_region, &QPushButton::clicked, canvas,
                     [canvas] { tarnel::guarded("clearFreqPath", [&] { canvas->clearFreqPath(); }); });
    QObject::connect(tools->switch_freq_region, &QPushButton::clicked, canvas,
                     [canvas] { tarnel::guarded("reverseFreqPath", [&] { canvas->reverseFreqPath(); }); });
    // The signal fires on a change only, so this connection does not send the type the box starts
    // with.
    QObject::connect(tools->celltype_combobox, &QComboBox::currentTextChanged, canvas, [canvas](const QString& type) {
        tarnel::guarded("setAnotatingCellType", [&] { canvas->setAnotatingCellType(type); });
    });
}

void show_mode(AnnotateWidget* tools, const QString& mode) {
    const auto highlight = highlight_of_mode(mode.toStdString());
    // A mode without a highlight returns before the reset, so the previous mode's button stays
    // highlighted.
    if (!highlight) return;
    tools->reset_subdomain_style();
    tools->highlight_subdomain(highlight->group);
    tools->highlight_button(highlight->tool);
}

}  // namespace

// The window, status bar and canvas are used unchecked and must be set; only the view menu may be
// null.
InfoPanels wire_info_panels(const InfoParts& parts) {
    InfoPanels panels;
    PieceViewerWidget* canvas = parts.canvas;

    panels.tools = new AnnotateWidget();
    // The tool column scrolls where its dock is shorter, so that the outline
    // below it has room in a small window.
    dock(parts, "Tools", "tools_dock", tarnel::shell::scrolling_panel(panels.tools, Qt::ScrollBarAlwaysOff),
         Qt::LeftDockWidgetArea);
    connect_tools(parts, panels.tools);

    panels.piece_card = new PieceSidebarInfoWidget(parts.cochlea);
    panels.cell_card = new CellSidebarInfoWidget();
    auto* cards = new QWidget();
    auto* column = new QVBoxLayout(cards);
    column->addWidget(panels.piece_card);
    column->addWidget(panels.cell_card);
    // The stretch takes the spare height, which keeps both cards at the top.
    column->addStretch(1);
    dock(parts, "Piece", "cards_dock", tarnel::shell::scrolling_panel(cards), Qt::RightDockWidgetArea);

    panels.footer = new FooterWidget();
    // Temporary status messages do not cover a permanent widget.
    parts.status->addPermanentWidget(panels.footer, 1);

    auto* tools = panels.tools;
    auto* piece_card = panels.piece_card;
    auto* cell_card = panels.cell_card;
    auto* footer = panels.footer;

    QObject::connect(canvas, &PieceViewerWidget::modeChanged, footer, &FooterWidget::setModeLabel);
    QObject::connect(canvas, &PieceViewerWidget::modeChanged, tools,
                     [tools](const QString& mode) { show_mode(tools, mode); });
    QObject::connect(canvas, &PieceViewerWidget::mouse_position_signal, footer, [footer](const std::vector<double>& p) {
        tarnel::guarded("populate_mouse_position", [&] { footer->populate_mouse_position(p); });
    });
    QObject::connect(canvas, &PieceViewerWidget::selected_child_changed, cell_card,
                     [cell_card](const std::vector<std::shared_ptr<StateItem>>& items) {
                         tarnel::guarded("set_active_cell", [&] { cell_card->set_active_cell(items); });
                     });

    // A zoom moves the image under a pointer that stays put: the footer
    // names the point now under it.
    QObject::connect(canvas, &PieceViewerWidget::rescaled, footer, [canvas, footer] {
        tarnel::guarded("rescaled", [&] {
            // The cursor position is in screen coordinates and to_image expects canvas ones. With
            // the canvas corner at screen (100, 50), a cursor at (130, 90) becomes (30, 40) before
            // to_image turns it into an image point.
            const QPoint at = canvas->mapFromGlobal(QCursor::pos());
            // With no piece, or with the pointer off the canvas, there is no image point to name,
            // so the footer keeps its last reading.
            if (!canvas->active_piece || !canvas->rect().contains(at)) return;
            const QPointF under = canvas->to_image(QPointF(at));
            footer->populate_mouse_position({under.x(), under.y()});
        });
    });

    // After an edit: counts, the summary and the shown piece's selection.
    const auto refresh = [canvas, footer, piece_card, panels] {
        tarnel::guarded("update_cell_counts", [&] { footer->update_cell_counts(); });
        tarnel::guarded("PieceSidebarInfoWidget::update", [&] { piece_card->update(); });
        // Reads the selection from the piece again, as the edit may have removed or changed what
        // the card shows. The lambda holds a copy of panels because the local is gone once signals
        // arrive.
        panels.showSelection(canvas->active_piece);
    };
    QObject::connect(canvas, &PieceViewerWidget::children_removed, cell_card, refresh);
    // The main window also emits updated_state after a cell import or a frequency path edit, so
    // those refresh the panels too.
    QObject::connect(canvas, &PieceViewerWidget::updated_state, cell_card, refresh);

    // The card itself made this change, so unlike refresh this handler does not set its cell
    // again; it repaints the canvas instead.
    QObject::connect(cell_card, &CellSidebarInfoWidget::cellChanged, canvas, [canvas, footer, piece_card] {
        canvas->update();
        tarnel::guarded("update_cell_counts", [&] { footer->update_cell_counts(); });
        tarnel::guarded("PieceSidebarInfoWidget::update", [&] { piece_card->update(); });
    });

    // Gives the card its starting style; later ones arrive through setRenderStyle.
    tarnel::guarded("setRenderParams", [&] { cell_card->setRenderParams(parts.style); });
    return panels;
}

// The piece may be null, when nothing is left to show. The footer must get it here, because
// followMetadata later refreshes the footer without passing a piece.
void InfoPanels::showPiece(const std::shared_ptr<Piece>& piece) const {
    tarnel::guarded("setActivePiece", [&] { footer->setActivePiece(piece); });
    tarnel::guarded("set_active_piece", [&] {
        cell_card->set_active_piece(piece);
        // Without a piece no selection can follow, so the card's cell is cleared explicitly.
        if (!piece) cell_card->set_active_cell();
    });
    tarnel::guarded("PieceSidebarInfoWidget::update", [&] { piece_card->update(); });
}

void InfoPanels::followMetadata() const {
    tarnel::guarded("populate_info_from_piece", [&] { footer->populate_info_from_piece(); });
    tarnel::guarded("PieceSidebarInfoWidget::update", [&] { piece_card->update(); });
}

// Reads the selection at the time of the call, so callers change the piece first and call this
// afterwards.
void InfoPanels::showSelection(const std::shared_ptr<Piece>& piece) const {
    tarnel::guarded("set_active_cell", [&] {
        if (piece)
            cell_card->set_active_cell(piece->get_selected_children());
        else
            cell_card->set_active_cell();
    });
}

// Needed whenever the cochlea is replaced, since the piece card was built with the earlier one.
// The main window does this before it shows the new cochlea's piece, so the update in showPiece
// works on the new state.
void InfoPanels::setCochlea(const std::shared_ptr<Cochlea>& cochlea) const {
    tarnel::guarded("setState", [&] { piece_card->setState(cochlea); });
}

void InfoPanels::setRenderStyle(const RenderStyleDict& style) const {
    tarnel::guarded("setRenderParams", [&] { cell_card->setRenderParams(style); });
}
