#include "app/dock_room.h"

#include <QDockWidget>
#include <QChildEvent>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QScopedValueRollback>
#include <QTabBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "utils/qt_guard.h"

namespace tarnel::shell {

int width_of_share(double share, int window) { return static_cast<int>(std::lround(share * window)); }

int width_for_titles(int width, int titles, int window) {
    const int most = static_cast<int>(window * titles_share);
    return std::max(width, std::min(titles, most));
}

std::array<int, 2> first_widths(ColumnStart left, ColumnStart right, int titles, int window) {
    int l = left.width;
    int r = width_for_titles(right.width, titles, window);
    int excess = l + r - static_cast<int>(docks_share * window);
    const auto give = [&excess](int& width, int floor) {
        const int cut = std::clamp(excess, 0, std::max(0, width - floor));
        width -= cut;
        excess -= cut;
    };
    give(r, std::max(std::min(titles, static_cast<int>(window * titles_share)), right.least));
    give(l, left.least);
    give(r, right.least);
    return {l, r};
}

std::vector<int> split_keeping_share(const std::vector<int>& heights, std::size_t index, double share) {
    if (index >= heights.size() || heights.size() < 2) return heights;
    const int total = std::accumulate(heights.begin(), heights.end(), 0);
    const int its = std::clamp(static_cast<int>(std::lround(share * total)), 0, total);
    const int others = total - heights[index];
    const auto count = static_cast<int>(heights.size()) - 1;
    // The others keep their proportions among themselves (equal ones when
    // they had no height), rounded so that they fill the rest exactly.
    std::vector<int> split(heights.size());
    long long before = 0;
    int given = 0;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        if (i == index) continue;
        before += others > 0 ? heights[i] : 1;
        const long long whole = others > 0 ? others : count;
        const int upto = static_cast<int>((total - its) * before / whole);
        split[i] = upto - given;
        given = upto;
    }
    split[index] = its;
    return split;
}

}  // namespace tarnel::shell

namespace {

constexpr Qt::DockWidgetArea column_areas[] = {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea};

// The shown docks of one side, top to bottom. A tabbed dock behind the front
// one counts as visible but stands outside the window, so a tabbed column
// counts its front dock.
QList<QDockWidget*> column_of(QMainWindow* window, Qt::DockWidgetArea area) {
    QList<QDockWidget*> column;
    for (QDockWidget* dock : window->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
        if (window->dockWidgetArea(dock) == area && !dock->isFloating() && dock->isVisible() &&
            window->rect().intersects(dock->geometry()))
            column << dock;
    std::sort(column.begin(), column.end(), [](QDockWidget* a, QDockWidget* b) { return a->y() < b->y(); });
    return column;
}

int width_of(QMainWindow* window, Qt::DockWidgetArea area) {
    const QList<QDockWidget*> column = column_of(window, area);
    return column.isEmpty() ? -1 : column.front()->width();
}

// The least width a column's docks take, those tabbed behind the front one included.
int least_width(QMainWindow* window, const QList<QDockWidget*>& column) {
    int least = 0;
    for (QDockWidget* front : column) {
        QList<QDockWidget*> docks = window->tabifiedDockWidgets(front);
        docks << front;
        for (QDockWidget* dock : docks)
            least = std::max(least, dock->minimumSizeHint().expandedTo(dock->minimumSize()).width());
    }
    return least;
}

// The widest the window's shown tab bars on one side need to show their titles whole.
int titles_width(QMainWindow* window, Qt::DockWidgetArea area) {
    const QList<QDockWidget*> column = column_of(window, area);
    int width = 0;
    for (QTabBar* bar : window->findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
        if (!bar->isVisible()) continue;
        const bool beside = std::any_of(column.begin(), column.end(), [bar](QDockWidget* dock) {
            return bar->x() < dock->geometry().right() && dock->x() < bar->geometry().right();
        });
        if (beside) width = std::max(width, bar->sizeHint().width());
    }
    return width;
}

// Titles are never cut ("P…"): a bar narrower than its titles scrolls.
void show_titles_whole(QTabBar* bar) {
    bar->setElideMode(Qt::ElideNone);
    bar->setUsesScrollButtons(true);
}

}  // namespace

DockRoom::DockRoom(QMainWindow* window, QDockWidget* half_column)
    : QObject(window), _window(window), _half_column(half_column) {
    for (QTabBar* bar : window->findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) show_titles_whole(bar);
    for (QDockWidget* dock : window->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
        dock->installEventFilter(this);
    window->installEventFilter(this);
}

bool DockRoom::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window) {
        // A dock resized while the window kept its size: the user dragged an
        // edge, or opened, closed or moved a dock. What it has now is its share.
        if (event->type() == QEvent::Resize && _settled && !_giving && !_away && _window->size() == _window_size)
            tarnel::guarded("dock room", [this] { _take_shares(); });
        return false;
    }
    if (event->type() == QEvent::ChildPolished) {
        // The window makes tab bars as docks are tabbed anew.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (auto* bar = qobject_cast<QTabBar*>(child)) show_titles_whole(bar);
        if (qobject_cast<QDockWidget*>(child)) child->installEventFilter(this);
    } else if (event->type() == QEvent::Show && !_shown) {
        _shown = true;
        // Once the window has laid its docks out at their first size.
        QMetaObject::invokeMethod(
            this, [this] { tarnel::guarded("dock room", [this] { _settle(); }); }, Qt::QueuedConnection);
    } else if (event->type() == QEvent::Resize && _settled && !_away) {
        tarnel::guarded("dock room", [this] { _give_room(); });
    }
    return false;
}

void DockRoom::docksHidden() { _away = true; }

void DockRoom::docksBack() {
    _away = false;
    if (_settled) _give_room();
}

void DockRoom::_settle() {
    if (!_window->isVisible()) {
        _shown = false;  // settled when it shows again
        return;
    }
    {
        const QScopedValueRollback giving(_giving, true);
        // The columns' first widths follow the window's: the sizes their
        // docks ask for would leave a small window's canvas a strip.
        std::array<tarnel::shell::ColumnStart, 2> starts;
        std::array<QList<QDockWidget*>, 2> columns;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            columns[i] = column_of(_window, column_areas[i]);
            if (!columns[i].isEmpty())
                starts[i] = {columns[i].front()->width(), least_width(_window, columns[i])};
        }
        const std::array<int, 2> widths = tarnel::shell::first_widths(
            starts[0], starts[1], titles_width(_window, Qt::RightDockWidgetArea), _window->width());
        QList<QDockWidget*> docks;
        QList<int> given;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].isEmpty()) continue;
            docks << columns[i].front();
            given << widths[i];
        }
        if (!docks.isEmpty()) _window->resizeDocks(docks, given, Qt::Horizontal);
        _window->layout()->activate();
    }
    _take_shares();
    _half_share = 0.5;
    _settled = true;
    _give_room();
}

QList<QDockWidget*> DockRoom::_half_dock_column() const {
    if (!_half_column || !_half_column->isVisible() || _half_column->isFloating()) return {};
    const QList<QDockWidget*> column = column_of(_window, _window->dockWidgetArea(_half_column));
    return column.size() > 1 && column.contains(_half_column) ? column : QList<QDockWidget*>();
}

void DockRoom::_take_shares() {
    for (std::size_t i = 0; i < _column_shares.size(); ++i) {
        const int width = width_of(_window, column_areas[i]);
        if (width > 0) _column_shares[i] = static_cast<double>(width) / _window->width();
    }
    const QList<QDockWidget*> column = _half_dock_column();
    if (column.isEmpty()) return;
    int height = 0;
    for (QDockWidget* dock : column) height += dock->height();
    if (height > 0) _half_share = static_cast<double>(_half_column->height()) / height;
}

void DockRoom::_give_room() {
    // The window may have laid its docks out for its new size already, or
    // may do so after this; either way the layout ends as given here.
    const QScopedValueRollback giving(_giving, true);
    _window->layout()->activate();
    QList<QDockWidget*> docks;
    QList<int> widths;
    for (std::size_t i = 0; i < _column_shares.size(); ++i) {
        const QList<QDockWidget*> column = column_of(_window, column_areas[i]);
        if (column.isEmpty() || _column_shares[i] < 0) continue;
        docks << column.front();
        widths << std::max(1, tarnel::shell::width_of_share(_column_shares[i], _window->width()));
    }
    if (!docks.isEmpty()) {
        _window->resizeDocks(docks, widths, Qt::Horizontal);
        _window->layout()->activate();
    }
    const QList<QDockWidget*> column = _half_dock_column();
    if (!column.isEmpty() && _half_share >= 0) {
        std::vector<int> heights;
        for (QDockWidget* dock : column) heights.push_back(dock->height());
        const std::vector<int> split = tarnel::shell::split_keeping_share(
            heights, static_cast<std::size_t>(column.indexOf(_half_column)), _half_share);
        if (split != heights) {
            _window->resizeDocks(column, QList<int>(split.begin(), split.end()), Qt::Vertical);
            _window->layout()->activate();
        }
    }
    _window_size = _window->size();
}
