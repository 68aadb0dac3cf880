#pragma once
// The arithmetic of the histogram strip, apart from the widget: the log copy of
// the counts, the bar rectangles of one channel and the range marker lines.
#include <QLineF>
#include <QRectF>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace tarnel::levels {

// log10(count + 1) of every count.
std::vector<double> log_counts(const std::vector<double>& counts);

// The bars of one channel in a strip of `width` × `height`: bar k pairs value k
// with position k (the positions' own values are never read), the scale
// maximum leaves out the first bin, and every bar ends 2 % of the height below
// the bottom edge. A top above the strip is held at 0, so an outsize first bin
// still fills its column without leaving the coordinates a painter handles.
// Fewer than two values give no bars: the maximum is taken from the second on.
std::vector<QRectF> bar_rects(const std::vector<double>& values, std::size_t n_positions, double width,
                              double height);

// The tick at the range maximum and the ramp from the minimum at the bottom
// edge to the maximum at the top edge; the range is on the 0–255 scale.
struct MarkerLines {
    QLineF right_line;
    QLineF slope;
};
MarkerLines marker_lines(double left, double right, double width, double height);

// The index of the only checked box of three; none when none, two or three are.
std::optional<int> single_checked(const std::array<bool, 3>& checked);

// Style sheet of a colour selector: a 10 px square, grey when unchecked, in
// `color` (a style-sheet colour text) when checked. The right margin differs on
// the one product type named "macos".
QString selector_style(const QString& color, const QString& product_type);

}  // namespace tarnel::levels
