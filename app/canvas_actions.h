#pragma once
// The shell's canvas actions: the twelve interaction modes, zoom in, zoom out
// and fit, Escape, which drops every drawing under way, Delete, which
// removes the selected cells and synapses, and the clearing of the evaluation
// region and of the frequency path and its reversal. The mode actions follow the mode
// the canvas announces.
#include <QObject>
#include <QString>
#include <map>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;
class PieceViewerWidget;

class CanvasActions : public QObject {
    Q_OBJECT
public:
    CanvasActions(QWidget* window, PieceViewerWidget* canvas);

    // Adds the "Edit", "Mode" and "View" menus and the zoom and Escape actions to the tool bar.
    void addTo(QMenuBar* menu_bar, QToolBar* tool_bar);

    QActionGroup* mode_actions = nullptr;  // exclusive, checkable
    QAction* zoom_in_action = nullptr;
    QAction* zoom_out_action = nullptr;
    QAction* zoom_fit_action = nullptr;
    QAction* escape_action = nullptr;  // Escape
    QAction* delete_action = nullptr;  // Delete: the selected cells and synapses
    QAction* clear_region_action = nullptr;      // the active piece's evaluation region
    QAction* clear_path_action = nullptr;        // the active piece's frequency path
    QAction* reverse_path_action = nullptr;      // base and apex swapped
    QMenu* edit_menu = nullptr;  // set by addTo
    QMenu* view_menu = nullptr;  // set by addTo; docks add their toggles here

private:
    void _follow_mode(const QString& mode);

    PieceViewerWidget* _canvas;
    std::map<QString, QAction*> _action_of_mode;  // by the canvas's mode text
};
