#include "app/info_wiring.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDockWidget>
#include <QMenu>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/canvas_actions.h"
#include "app/main_window.h"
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

QAction* mode_action(const CanvasActions& actions, const char* label) {
    for (QAction* action : actions.mode_actions->actions())
        if (action->text() == label) return action;
    throw tarnel::RuntimeError(std::string("the canvas actions have no \"") + label + "\"");
}

QDockWidget* dock(MainWindow* window, const char* title, const char* name, QWidget* content, Qt::DockWidgetArea area) {
    auto* d = new QDockWidget(title, window);
    d->setObjectName(name);
    d->setWidget(content);
    window->addDockWidget(area, d);
    window->viewMenu()->addAction(d->toggleViewAction());
    return d;
}

// Tool buttons run the canvas actions, which keep the Mode menu in step.
void connect_tools(MainWindow* window, AnnotateWidget* tools) {
    const CanvasActions* actions = window->findChild<CanvasActions*>();
    if (!actions) throw tarnel::RuntimeError("the window has no canvas actions");
    const std::pair<TPushButton*, QAction*> buttons[] = {
        {tools->set_move_mode_button, mode_action(*actions, "Move")},
        {tools->select_cell, mode_action(*actions, "Select cells")},
        {tools->draw_cell, mode_action(*actions, "Draw cell")},
        {tools->edit_cell, mode_action(*actions, "Edit cell")},
        {tools->select_synapse, mode_action(*actions, "Select synapses")},
        {tools->draw_synapse, mode_action(*actions, "Draw synapse")},
        {tools->edit_synapse, mode_action(*actions, "Edit synapse")},
        {tools->draw_eval_region, mode_action(*actions, "Draw evaluation region")},
        {tools->edit_eval_region, mode_action(*actions, "Edit evaluation region")},
        {tools->draw_freq_region, mode_action(*actions, "Draw frequency path")},
        {tools->edit_freq_region, mode_action(*actions, "Edit frequency path")},
        {tools->zoom_in_button, actions->zoom_in_action},
        {tools->zoom_out_button, actions->zoom_out_action},
        {tools->reset_view_button, actions->zoom_fit_action},
    };
    for (const auto& [button, action] : buttons)
        QObject::connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });

    PieceViewerWidget* canvas = window->canvas();
    QObject::connect(tools->clear_eval_region, &QPushButton::clicked, canvas,
                     [canvas] { tarnel::guarded("clearROI", [&] { canvas->clearROI(); }); });
    QObject::connect(tools->clear_freq_region, &QPushButton::clicked, canvas,
                     [canvas] { tarnel::guarded("clearFreqPath", [&] { canvas->clearFreqPath(); }); });
    QObject::connect(tools->switch_freq_region, &QPushButton::clicked, canvas,
                     [canvas] { tarnel::guarded("reverseFreqPath", [&] { canvas->reverseFreqPath(); }); });
    QObject::connect(tools->celltype_combobox, &QComboBox::currentTextChanged, canvas, [canvas](const QString& type) {
        tarnel::guarded("setAnotatingCellType", [&] { canvas->setAnotatingCellType(type); });
    });
}

void show_mode(AnnotateWidget* tools, const QString& mode) {
    const auto highlight = highlight_of_mode(mode.toStdString());
    if (!highlight) return;
    tools->reset_subdomain_style();
    tools->highlight_subdomain(highlight->group);
    tools->highlight_button(highlight->tool);
}

}  // namespace

InfoPanels wire_info_panels(MainWindow* window) {
    InfoPanels panels;
    PieceViewerWidget* canvas = window->canvas();

    panels.tools = new AnnotateWidget();
    dock(window, "Tools", "tools_dock", panels.tools, Qt::LeftDockWidgetArea);
    connect_tools(window, panels.tools);

    panels.piece_card = new PieceSidebarInfoWidget(window->cochlea());
    panels.cell_card = new CellSidebarInfoWidget();
    auto* cards = new QWidget();
    auto* column = new QVBoxLayout(cards);
    column->addWidget(panels.piece_card);
    column->addWidget(panels.cell_card);
    column->addStretch(1);
    dock(window, "Piece", "cards_dock", cards, Qt::RightDockWidgetArea);

    panels.footer = new FooterWidget();
    window->statusBar()->addPermanentWidget(panels.footer, 1);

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

    // After an edit: counts, the summary and the shown piece's selection.
    const auto refresh = [canvas, footer, piece_card, cell_card] {
        tarnel::guarded("update_cell_counts", [&] { footer->update_cell_counts(); });
        tarnel::guarded("PieceSidebarInfoWidget::update", [&] { piece_card->update(); });
        tarnel::guarded("set_active_cell", [&] {
            if (canvas->active_piece)
                cell_card->set_active_cell(canvas->active_piece->get_selected_children());
            else
                cell_card->set_active_cell();
        });
    };
    QObject::connect(canvas, &PieceViewerWidget::children_removed, cell_card, refresh);
    QObject::connect(canvas, &PieceViewerWidget::updated_state, cell_card, refresh);

    QObject::connect(cell_card, &CellSidebarInfoWidget::cellChanged, canvas, [canvas, footer, piece_card] {
        canvas->update();
        tarnel::guarded("update_cell_counts", [&] { footer->update_cell_counts(); });
        tarnel::guarded("PieceSidebarInfoWidget::update", [&] { piece_card->update(); });
    });

    QObject::connect(window, &MainWindow::activePieceShown, footer,
                     [footer, piece_card, cell_card](const std::shared_ptr<Piece>& piece) {
                         tarnel::guarded("setActivePiece", [&] { footer->setActivePiece(piece); });
                         tarnel::guarded("set_active_piece", [&] {
                             cell_card->set_active_piece(piece);
                             if (!piece) cell_card->set_active_cell();
                         });
                         tarnel::guarded("PieceSidebarInfoWidget::update", [&] { piece_card->update(); });
                     });
    QObject::connect(window, &MainWindow::cochleaReplaced, piece_card, [piece_card](const std::shared_ptr<Cochlea>& c) {
        tarnel::guarded("setState", [&] { piece_card->setState(c); });
    });

    tarnel::guarded("setRenderParams", [&] { cell_card->setRenderParams(window->renderStyle()); });
    QObject::connect(window, &MainWindow::renderStyleGiven, cell_card, [cell_card](const RenderStyleDict& style) {
        tarnel::guarded("setRenderParams", [&] { cell_card->setRenderParams(style); });
    });
    return panels;
}
