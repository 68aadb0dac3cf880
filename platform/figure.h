#pragma once
// A small figure of line plots: data in, painted axes and lines out, either
// into any QPainter (an image, headless) or into a window of its own.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPainter;
class QWidget;

namespace tarnel::plotting {

struct Line {
    std::vector<double> x;
    std::vector<double> y;
    QColor color;
};

using Ticks = std::vector<std::pair<double, std::string>>;

// The data range and the rectangle it is drawn into, for one device size.
struct View {
    QRectF axes;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    QPointF map(double x, double y) const;
};

class Figure {
public:
    // One more line, in the next colour of the cycle. Throws ValueError when
    // x and y differ in length.
    void plot(std::vector<double> x, std::vector<double> y);
    // One more line in the given colour; the cycle is not advanced.
    void plot(std::vector<double> x, std::vector<double> y, QColor color);
    // Ticks at the given positions with the given labels instead of automatic
    // ones; an empty list leaves the axis without ticks. Throws ValueError
    // when the lists differ in length.
    void set_yticks(const std::vector<double>& positions, const std::vector<std::string>& labels);

    // Axis titles under the horizontal axis and left of the vertical one;
    // empty: no title and no room kept for one.
    void set_xlabel(std::string label) { xlabel_ = std::move(label); }
    void set_ylabel(std::string label) { ylabel_ = std::move(label); }
    // The frame lines round the plot area; a hidden side is not drawn.
    enum class Side { left, right, top, bottom };
    void set_frame_visible(Side side, bool visible);
    bool frame_visible(Side side) const { return frame_[static_cast<int>(side)]; }
    const std::string& xlabel() const { return xlabel_; }
    const std::string& ylabel() const { return ylabel_; }
    const std::vector<Line>& lines() const { return lines_; }
    const std::optional<Ticks>& yticks() const { return yticks_; }

    View view(QSizeF size) const;
    void render(QPainter& p, QSizeF size) const;
    QImage to_image(QSize size = QSize(640, 480)) const;
    // A new top-level window showing a copy of the figure, deleted when
    // closed; returns at once. Throws RuntimeError without a QApplication.
    QWidget* show() const;

    static const std::vector<QColor>& colour_cycle();

private:
    std::vector<Line> lines_;
    std::optional<Ticks> yticks_;
    std::string xlabel_, ylabel_;
    bool frame_[4] = {true, true, true, true};
};

}  // namespace tarnel::plotting
