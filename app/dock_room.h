#pragma once
// The room of the main window's dock columns. Once the window shows, a chosen
// dock (the outline) takes half of its column, and the right-hand column is
// widened to show its tab titles whole, up to a share of the window that
// leaves the canvas the most; the columns' first widths follow the window's,
// so that the canvas keeps most of a small window too. From then on each dock column keeps its share
// of the window's width as the window grows or shrinks, and that dock its
// share of its column's height; what the user resized keeps the share the
// user gave it.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <array>
#include <cstddef>
#include <vector>

class QDockWidget;
class QEvent;
class QMainWindow;

namespace tarnel::shell {

// The share of the window's width a dock column may take to show its tab titles.
inline constexpr double titles_share = 0.35;

// A column's width for its share of a window `window` pixels wide, rounded.
int width_of_share(double share, int window);

// A column's start width: its own, widened to what its tab titles need, but
// never beyond `titles_share` of the window (it is not narrowed).
int width_for_titles(int width, int titles, int window);

// The share of the window's width the two dock columns take together at the
// start, where their docks let them: the canvas between them keeps the rest.
inline constexpr double docks_share = 0.45;

// A dock column as the window first laid it out: its width, and the least
// width its docks take.
struct ColumnStart {
    int width = 0;
    int least = 0;
};

// The columns' start widths, left and right, in a window `window` pixels
// wide. The right column wants its width widened to its tab titles
// (`width_for_titles`). Where the two would take more than `docks_share` of
// the window, the canvas's room comes first from the right column's width
// beyond its titles, then from the left column down to its least, then from
// the right column down to its least. A column that is not shown is given
// as none wide.
std::array<int, 2> first_widths(ColumnStart left, ColumnStart right, int titles, int window);

// The heights of a column's docks, keeping their sum: the dock at `index`
// takes `share` of it (rounded), the others share the rest in the
// proportions they had.
std::vector<int> split_keeping_share(const std::vector<int>& heights, std::size_t index, double share);

}  // namespace tarnel::shell

class DockRoom : public QObject {
    Q_OBJECT
public:
    // `half_column`: the dock that takes half of its column at the start.
    DockRoom(QMainWindow* window, QDockWidget* half_column);

public slots:
    // The docks are hidden (another workbench shows): the room keeps the
    // shares it had.
    void docksHidden();
    // The docks are back: each takes its share of the window as it is now.
    void docksBack();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _settle();
    QList<QDockWidget*> _half_dock_column() const;
    void _take_shares();
    void _give_room();

    QMainWindow* _window;
    QPointer<QDockWidget> _half_column;
    bool _shown = false;
    bool _settled = false;  // the start room given
    bool _giving = false;   // the room itself resizes the docks
    bool _away = false;     // the docks are hidden
    QSize _window_size;     // the window's size when the room last gave it
    std::array<double, 2> _column_shares{-1, -1};  // of the window's width: the left and right columns
    double _half_share = -1;                       // of its column's height: the half column's dock
};
