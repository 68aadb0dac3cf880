#include "app/workbench_chrome.h"

#include <QAction>
#include <QDockWidget>
#include <QLayout>
#include <QMainWindow>
#include <QStackedWidget>
#include <QToolBar>

#include "utils/qt_guard.h"

namespace {

// The window's own docks and tool bars (a page may hold tool bars of its own).
QList<QDockWidget*> docks_of(QMainWindow* window) {
    return window->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly);
}
QList<QToolBar*> tool_bars_of(QMainWindow* window) {
    return window->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly);
}

}  // namespace

void tabify_right_docks(QMainWindow* window) {
    QList<QDockWidget*> right;
    for (QDockWidget* dock : docks_of(window))
        if (window->dockWidgetArea(dock) == Qt::RightDockWidgetArea && !dock->isFloating()) right << dock;
    if (right.size() < 2) return;
    for (qsizetype i = 1; i < right.size(); ++i) window->tabifyDockWidget(right.front(), right[i]);
    right.front()->raise();
}

WorkbenchChrome::WorkbenchChrome(QMainWindow* window, QStackedWidget* pages, QWidget* annotation)
    : QObject(window), _window(window), _annotation(annotation) {
    connect(pages, &QStackedWidget::currentChanged, this, [this, pages] {
        tarnel::guarded("workbench shown", [&] { follow(pages->currentWidget()); });
    });
}

void WorkbenchChrome::follow(QWidget* shown) {
    if (shown != _annotation) {
        if (_kept) return;
        emit annotationChromeHidden();
        // The window's own record holds visibility, tabs, the tab in front,
        // floating docks and sizes; every dock and tool bar has a name for it.
        _kept = _window->saveState();
        for (QDockWidget* dock : docks_of(_window)) dock->hide();
        for (QToolBar* bar : tool_bars_of(_window)) bar->hide();
        for (auto& [widget, hidden] : _others)
            if (widget) {
                hidden = widget->isHidden();
                widget->hide();
            }
        for (auto& [action, enabled] : _commands)
            if (action) {
                enabled = action->isEnabled();
                action->setEnabled(false);
            }
        _enable_toggles(false);
        return;
    }
    if (!_kept) return;
    // Restoring shows the docks one by one before it tabs them, and for that
    // moment the window is held to the room of docks side by side, which it
    // would keep: it keeps its own size instead.
    const QSize size = _window->size();
    _window->restoreState(*_kept);
    if (_window->size() != size) {
        _window->layout()->activate();
        _window->resize(size);
    }
    _kept.reset();
    for (const auto& [widget, hidden] : _others)
        if (widget) widget->setHidden(hidden);
    for (const auto& [action, enabled] : _commands)
        if (action) action->setEnabled(enabled);
    _enable_toggles(true);
    emit annotationChromeBack();
}

void WorkbenchChrome::keep_with_annotation(QWidget* widget) {
    if (widget) _others.emplace_back(widget, widget->isHidden());
}

void WorkbenchChrome::keep_with_annotation(const QList<QAction*>& actions) {
    for (QAction* action : actions)
        if (action) _commands.emplace_back(action, action->isEnabled());
}

void WorkbenchChrome::_enable_toggles(bool enabled) {
    for (QDockWidget* dock : docks_of(_window)) dock->toggleViewAction()->setEnabled(enabled);
    for (QToolBar* bar : tool_bars_of(_window)) bar->toggleViewAction()->setEnabled(enabled);
}
