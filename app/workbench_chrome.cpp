#include "app/workbench_chrome.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "utils/qt_guard.h"

namespace {

// The window's own docks and tool bars (a page may hold tool bars of its own).
QList<QDockWidget*> docks_of(QMainWindow* window) {
    return window->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly);
}
QList<QToolBar*> tool_bars_of(QMainWindow* window) {
    return window->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly);
}

// The shown docks of one side, top to bottom (tabbed docks behind the front
// one are hidden).
QList<QDockWidget*> column_of(QMainWindow* window, Qt::DockWidgetArea area) {
    QList<QDockWidget*> column;
    for (QDockWidget* dock : docks_of(window))
        if (window->dockWidgetArea(dock) == area && !dock->isFloating() && dock->isVisible()) column << dock;
    std::sort(column.begin(), column.end(), [](QDockWidget* a, QDockWidget* b) { return a->y() < b->y(); });
    return column;
}

// The widest dock column may take of the window to show its tab titles.
constexpr double widest_share_for_titles = 0.35;

}  // namespace

namespace tarnel::shell {

int kept_share(int width, int old_window, int new_window) {
    if (old_window <= 0) return width;
    return static_cast<int>(static_cast<long long>(width) * new_window / old_window);
}

std::vector<int> column_heights(int height, int docks) {
    if (docks <= 0) return {};
    if (docks == 1) return {height};
    const int lowest = height - height / 2;
    const int rest = height - lowest, others = docks - 1;
    std::vector<int> heights(static_cast<std::size_t>(docks), rest / others);
    for (int i = 0; i < rest % others; ++i) ++heights[static_cast<std::size_t>(i)];
    heights.back() = lowest;
    return heights;
}

}  // namespace tarnel::shell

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
    window->installEventFilter(this);
}

bool WorkbenchChrome::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window) return false;
    if (event->type() == QEvent::Show && !_settled) {
        _settled = true;
        // Once the window has laid out its docks at their first size.
        QTimer::singleShot(0, this, [this] { tarnel::guarded("dock room", [this] { settle_dock_room(); }); });
    } else if (event->type() == QEvent::Resize && _settled && !away()) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->oldSize().width() > 0 && resize->oldSize().width() != resize->size().width())
            tarnel::guarded("dock room", [&] { _keep_shares(resize->oldSize().width(), resize->size().width()); });
    }
    return false;
}

void WorkbenchChrome::settle_dock_room() {
    if (away() || !_window->isVisible()) return;
    // Titles never cut ("P…"): a bar too narrow for them scrolls.
    int titles = 0;
    for (QTabBar* bar : _window->findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
        bar->setElideMode(Qt::ElideNone);
        bar->setUsesScrollButtons(true);
        if (bar->isVisible() && bar->geometry().center().x() > _window->width() / 2)
            titles = std::max(titles, bar->sizeHint().width());
    }
    const QList<QDockWidget*> left = column_of(_window, Qt::LeftDockWidgetArea);
    if (left.size() > 1) {
        int height = 0;
        for (QDockWidget* dock : left) height += dock->height();
        const std::vector<int> heights = tarnel::shell::column_heights(height, static_cast<int>(left.size()));
        _window->resizeDocks(left, QList<int>(heights.begin(), heights.end()), Qt::Vertical);
    }
    const QList<QDockWidget*> right = column_of(_window, Qt::RightDockWidgetArea);
    if (!right.isEmpty()) {
        const int wanted = std::min(titles, static_cast<int>(_window->width() * widest_share_for_titles));
        if (right.front()->width() < wanted) _window->resizeDocks({right.front()}, {wanted}, Qt::Horizontal);
    }
}

void WorkbenchChrome::_keep_shares(int old_width, int new_width) {
    // The docks still have the widths of the old window; the window lays
    // itself out anew after this event, so the shares are given after it.
    QList<QPointer<QDockWidget>> docks;
    QList<int> widths;
    for (Qt::DockWidgetArea area : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea}) {
        const QList<QDockWidget*> column = column_of(_window, area);
        if (column.isEmpty()) continue;
        docks << column.front();
        widths << tarnel::shell::kept_share(column.front()->width(), old_width, new_width);
    }
    if (docks.isEmpty()) return;
    QTimer::singleShot(0, this, [this, docks, widths] {
        tarnel::guarded("dock room", [&] {
            QList<QDockWidget*> alive;
            QList<int> sizes;
            for (qsizetype i = 0; i < docks.size(); ++i)
                if (docks[i]) alive << docks[i], sizes << widths[i];
            if (!alive.isEmpty() && !away()) _window->resizeDocks(alive, sizes, Qt::Horizontal);
        });
    });
}

void WorkbenchChrome::follow(QWidget* shown) {
    if (shown != _annotation) {
        if (_kept) return;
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
    _window->restoreState(*_kept);
    _kept.reset();
    for (const auto& [widget, hidden] : _others)
        if (widget) widget->setHidden(hidden);
    for (const auto& [action, enabled] : _commands)
        if (action) action->setEnabled(enabled);
    _enable_toggles(true);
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
