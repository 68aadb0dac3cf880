/*
 * Builds the window's canvas actions and keeps the checked mode in step with the canvas.
 * Triggering an action calls the canvas; the canvas announces its mode, and that text is looked up
 * to check the matching action. The mode therefore has one source, the canvas, even when it
 * changes without a menu click. The constructor makes the actions, and addTo later places them in
 * menus and tool bar. The actions hold the canvas by plain pointer, so it has to be alive whenever
 * one is triggered.
 */
#include "app/canvas_actions.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

#include "gui/canvas.h"
#include "utils/qt_guard.h"

namespace {

// One row per interaction mode. The enable member is a pointer to a canvas method, called through
// the canvas the constructor receives.
struct ModeEntry {
    const char* label;
    const char* mode_text;  // what the canvas announces in this mode
    void (PieceViewerWidget::*enable)();
};

// The order here is the order in the Mode menu. Each mode_text must equal the announced text
// exactly, or its action is not checked when the canvas enters that mode.
const ModeEntry mode_entries[] = {
    {"Move", "MOVE MODE", &PieceViewerWidget::enableMoveMode},
    {"Select cells", "SELECT CELL MODE", &PieceViewerWidget::enableSelectBoxMode},
    {"Draw cell", "ANNOTATE CELL BBOX MODE", &PieceViewerWidget::enableAnnotateCellBoxMode},
    {"Edit cell", "EDIT CELL BBOX MODE", &PieceViewerWidget::enableEditCellBoxMode},
    {"Select synapses", "SELECT SYNAPSE MODE", &PieceViewerWidget::enableSelectSynapseMode},
    {"Draw synapse", "DRAW SYNAPSE MODE", &PieceViewerWidget::enableAnnotateSynapseMode},
    {"Edit synapse", "EDIT SYNAPSE MODE", &PieceViewerWidget::enableEditSynapseMode},
    {"Draw evaluation region", "DRAW EVAL REGION MODE", &PieceViewerWidget::enableDrawEvalRegionMode},
    {"Edit evaluation region", "EDIT EVAL REGION MODE", &PieceViewerWidget::enableEditEvalRegionMode},
    {"Live evaluation", "LIVE EVAL MODE", &PieceViewerWidget::enableLiveEvalmode},
    {"Draw frequency path", "DRAW FREQ PATH MODE", &PieceViewerWidget::enableAnnotateFreqMode},
    {"Edit frequency path", "EDIT FREQ PATH MODE", &PieceViewerWidget::enableEditFreqMode},
};

// An action that runs `call` on the canvas, reporting instead of throwing.
template <typename Call>
QAction* canvas_action(QObject* owner, const QString& label, const char* where, Call call) {
    // The action belongs to the owner and is deleted with it. The lambda keeps `where` as a
    // pointer without copying the text, so callers pass string literals.
    auto* action = new QAction(label, owner);
    QObject::connect(action, &QAction::triggered, owner, [where, call] { tarnel::guarded(where, call); });
    return action;
}

}  // namespace

CanvasActions::CanvasActions(QWidget* window, PieceViewerWidget* canvas) : QObject(window), _canvas(canvas) {
    mode_actions = new QActionGroup(this);
    // Checking one action unchecks the one before, so _follow_mode never has to clear the old mode
    // itself.
    mode_actions->setExclusive(true);
    for (const ModeEntry& entry : mode_entries) {
        // The entry is captured by value; one lambda per row then calls its own enable method.
        auto* action = canvas_action(this, entry.label, entry.mode_text, [canvas, entry] { (canvas->*entry.enable)(); });
        action->setCheckable(true);
        mode_actions->addAction(action);
        // The same text that labels errors of this action is the key _follow_mode searches by.
        _action_of_mode[entry.mode_text] = action;
    }
    connect(canvas, &PieceViewerWidget::modeChanged, this, &CanvasActions::_follow_mode);

    zoom_in_action = canvas_action(this, "Zoom in", "zoomIn", [canvas] { canvas->zoomIn(); });
    // A standard key resolves to the platform's own binding, so the shortcut may differ between
    // systems.
    zoom_in_action->setShortcut(QKeySequence::ZoomIn);
    zoom_out_action = canvas_action(this, "Zoom out", "zoomOut", [canvas] { canvas->zoomOut(); });
    zoom_out_action->setShortcut(QKeySequence::ZoomOut);
    zoom_fit_action = canvas_action(this, "Fit to window", "resetImageToViewport",
                                    [canvas] { canvas->resetImageToViewport(); });
    escape_action = canvas_action(this, "Cancel drawing", "resetAllAnnotationState",
                                  [canvas] { canvas->resetAllAnnotationState(); });
    escape_action->setShortcut(Qt::Key_Escape);
    delete_action = canvas_action(this, "Delete selected", "deleteActiveChildren",
                                  [canvas] { canvas->deleteActiveChildren(); });
    delete_action->setShortcut(QKeySequence::Delete);
    clear_region_action = canvas_action(this, "Clear evaluation region", "clearROI", [canvas] { canvas->clearROI(); });
    clear_path_action =
        canvas_action(this, "Clear frequency path", "clearFreqPath", [canvas] { canvas->clearFreqPath(); });
    reverse_path_action =
        canvas_action(this, "Reverse frequency path", "reverseFreqPath", [canvas] { canvas->reverseFreqPath(); });
    // Shortcuts work wherever the focus is in the window.
    window->addActions({zoom_in_action, zoom_out_action, zoom_fit_action, escape_action, delete_action});
}

// Meant to be called once, since each call adds new menus. edit_menu and view_menu are null until
// then, so code that adds dock toggles to the View menu has to come after it.
void CanvasActions::addTo(QMenuBar* menu_bar, QToolBar* tool_bar) {
    edit_menu = menu_bar->addMenu("Edit");
    edit_menu->addAction(delete_action);
    edit_menu->addSeparator();
    edit_menu->addActions({clear_region_action, clear_path_action, reverse_path_action});
    menu_bar->addMenu("Mode")->addActions(mode_actions->actions());
    auto* view = view_menu = menu_bar->addMenu("View");
    view->addActions({zoom_in_action, zoom_out_action, zoom_fit_action});
    view->addSeparator();
    view->addAction(escape_action);
    // Sets these actions apart from what the tool bar already holds.
    tool_bar->addSeparator();
    tool_bar->addActions({zoom_in_action, zoom_out_action, zoom_fit_action, escape_action});
}

// setChecked emits toggled but not triggered, so following the canvas does not call its enable
// method again and cannot loop. A text without an action leaves the checked one as it was.
void CanvasActions::_follow_mode(const QString& mode) {
    const auto it = _action_of_mode.find(mode);
    if (it != _action_of_mode.end()) it->second->setChecked(true);
}
