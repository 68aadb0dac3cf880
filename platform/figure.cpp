/*
 * Draws line plots with a frame, ticks and axis titles, either into a window or into an image. The
 * plot calls only store lines; view works out the data ranges and the axes rectangle from them for
 * a given size, and render paints everything through that View. to_image and the window both go
 * through render. show gives the window a copy of the figure, so lines added afterwards do not
 * appear in it.
 */
#include "platform/figure.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

#include "utils/errors.h"
#include "utils/qt_guard.h"
#include "utils/text_form.h"

namespace tarnel::plotting {

namespace {

constexpr double kLeft = 60, kRight = 20, kTop = 20, kBottom = 40;
constexpr double kTitle = 20;  // room for an axis title
constexpr double kMargin = 0.05;  // of the data range, on each side

// Lower and upper finite bound of a set of values, widened when degenerate.
std::pair<double, double> limits(const std::vector<const std::vector<double>*>& sets) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto* s : sets)
        for (double v : *s)
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    // Holds when no finite value was seen and the bounds are still infinite the wrong way round.
    if (!(lo <= hi)) return {0.0, 1.0};
    // A constant 3 gives 2.5 to 3.5, so that View::map has a width to divide by.
    if (lo == hi) return {lo - 0.5, hi + 0.5};
    const double m = (hi - lo) * kMargin;
    return {lo - m, hi + m};
}

// About five ticks at multiples of 1, 2 or 5 times a power of ten.
Ticks auto_ticks(double lo, double hi) {
    Ticks ticks;
    // A range of -0.5 to 10.5 gives raw = 2.2 and mag = 1; 1 and 2 are too small, so the step is 5
    // and the ticks are 0, 5 and 10.
    const double raw = (hi - lo) / 5;
    if (!(raw > 0) || !std::isfinite(raw)) return ticks;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * mag >= raw) {
            step = f * mag;
            break;
        }
    // Enough decimals to tell neighbouring ticks apart: a step of 5 needs none, 0.5 needs one and
    // 0.05 needs two.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step))));
    // Repeated adding gathers rounding errors. The slack of a billionth of a step keeps a tick
    // that falls on the upper bound, and a value that close to zero is labelled as plain zero,
    // without a minus sign.
    for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step)
        ticks.emplace_back(v, text::fixed(std::fabs(v) < step * 1e-9 ? 0.0 : v, decimals));
    return ticks;
}

class FigureWindow : public QWidget {
public:
    explicit FigureWindow(Figure figure) : figure_(std::move(figure)) {
        setAttribute(Qt::WA_DeleteOnClose);
        resize(640, 480);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        tarnel::guarded("FigureWindow::paintEvent", [&] {
            QPainter p(this);
            figure_.render(p, size());
        });
    }

private:
    Figure figure_;
};

}  // namespace

// Screen y grows downwards, so y is measured up from the bottom edge: (x0, y0) lands on the lower
// left corner of the axes and (x1, y1) on the upper right.
QPointF View::map(double x, double y) const {
    return {axes.left() + (x - x0) / (x1 - x0) * axes.width(),
            axes.bottom() - (y - y0) / (y1 - y0) * axes.height()};
}

const std::vector<QColor>& Figure::colour_cycle() {
    static const std::vector<QColor> colours = {
        QColor(31, 99, 170),  QColor(230, 120, 20), QColor(40, 150, 60), QColor(200, 40, 40),
        QColor(130, 90, 180), QColor(140, 86, 75),  QColor(220, 110, 190), QColor(110, 110, 110),
        QColor(180, 180, 30), QColor(20, 180, 200)};
    return colours;
}

void Figure::plot(std::vector<double> x, std::vector<double> y) {
    if (x.size() != y.size()) throw ValueError("x and y must have the same length");
    const auto& cycle = colour_cycle();
    // The colour follows from the number of lines already stored, counting those given their own
    // colour. With ten colours, the eleventh line starts again with the first.
    lines_.push_back({std::move(x), std::move(y), cycle[lines_.size() % cycle.size()]});
}

void Figure::plot(std::vector<double> x, std::vector<double> y, QColor color) {
    if (x.size() != y.size()) throw ValueError("x and y must have the same length");
    lines_.push_back({std::move(x), std::move(y), color});
}

void Figure::set_frame_visible(Side side, bool visible) { frame_[static_cast<int>(side)] = visible; }

void Figure::set_yticks(const std::vector<double>& positions, const std::vector<std::string>& labels) {
    if (positions.size() != labels.size())
        throw ValueError("tick positions and labels must have the same length");
    // Replaces earlier ticks as a whole. Once set, even an empty list takes the place of the
    // automatic ticks in render.
    Ticks ticks;
    for (size_t i = 0; i < positions.size(); ++i) ticks.emplace_back(positions[i], labels[i]);
    yticks_ = std::move(ticks);
}

View Figure::view(QSizeF size) const {
    std::vector<const std::vector<double>*> xs, ys;
    for (const Line& l : lines_) xs.push_back(&l.x), ys.push_back(&l.y);
    View v;
    std::tie(v.x0, v.x1) = limits(xs);
    std::tie(v.y0, v.y1) = limits(ys);
    // Axis titles take a text line each beside their axis.
    const double left = kLeft + (ylabel_.empty() ? 0 : kTitle);
    const double bottom = kBottom + (xlabel_.empty() ? 0 : kTitle);
    // The lower bound of 1 keeps the rectangle from turning inside out when the window is smaller
    // than its margins. At 640 x 480 without titles the axes are 560 x 420.
    v.axes = QRectF(left, kTop, std::max(1.0, size.width() - left - kRight),
                    std::max(1.0, size.height() - kTop - bottom));
    return v;
}

void Figure::render(QPainter& p, QSizeF size) const {
    const View v = view(size);
    // The matching restore at the end gives the caller's painter back without the pen, hint and
    // clip set here.
    p.save();
    p.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    p.setRenderHint(QPainter::Antialiasing, true);

    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    const QRectF& a = v.axes;
    if (frame_[static_cast<int>(Side::left)]) p.drawLine(a.topLeft(), a.bottomLeft());
    if (frame_[static_cast<int>(Side::right)]) p.drawLine(a.topRight(), a.bottomRight());
    if (frame_[static_cast<int>(Side::top)]) p.drawLine(a.topLeft(), a.topRight());
    if (frame_[static_cast<int>(Side::bottom)]) p.drawLine(a.bottomLeft(), a.bottomRight());
    const QFontMetricsF fm(p.font());
    if (!xlabel_.empty())
        p.drawText(QRectF(a.left(), size.height() - kTitle - 4, a.width(), kTitle),
                   Qt::AlignHCenter | Qt::AlignVCenter, QString::fromStdString(xlabel_));
    if (!ylabel_.empty()) {
        p.save();
        // After the turn by -90 degrees the painter's x axis runs up the page. The text box
        // therefore takes the height of the axes as its width and is centred on the origin, which
        // was moved to mid-height.
        p.translate(4, a.center().y());
        p.rotate(-90);
        p.drawText(QRectF(-a.height() / 2, 0, a.height(), kTitle), Qt::AlignHCenter | Qt::AlignVCenter,
                   QString::fromStdString(ylabel_));
        p.restore();
    }
    for (const auto& [x, label] : auto_ticks(v.x0, v.x1)) {
        const QPointF at = v.map(x, v.y0);
        p.drawLine(at, at + QPointF(0, 4));
        p.drawText(QRectF(at.x() - 40, at.y() + 6, 80, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(label));
    }
    const Ticks y_ticks = yticks_ ? *yticks_ : auto_ticks(v.y0, v.y1);
    for (const auto& [y, label] : y_ticks) {
        // Ticks from set_yticks may lie outside the data range and would otherwise be drawn beyond
        // the frame.
        if (y < v.y0 || y > v.y1) continue;
        const QPointF at = v.map(v.x0, y);
        p.drawLine(at, at - QPointF(4, 0));
        p.drawText(QRectF(0, at.y() - fm.height() / 2, at.x() - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(label));
    }

    // Comes after the ticks and titles, which lie outside the axes and would be cut away.
    p.setClipRect(v.axes);
    for (const Line& l : lines_) {
        QPainterPath path;
        // True while the previous point was finite. The first point after a gap only moves the
        // pen, so a single point between two gaps draws no line.
        bool open = false;
        for (size_t i = 0; i < l.x.size(); ++i) {
            if (!std::isfinite(l.x[i]) || !std::isfinite(l.y[i])) {
                open = false;  // a gap, as a plot shows missing values
                continue;
            }
            const QPointF pt = v.map(l.x[i], l.y[i]);
            if (open) path.lineTo(pt);
            else path.moveTo(pt);
            open = true;
        }
        p.setPen(QPen(l.color, 1.5));
        p.drawPath(path);
    }
    p.restore();
}

QImage Figure::to_image(QSize size) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    render(p, QSizeF(size));
    return image;
}

QWidget* Figure::show() const {
    // The cast gives null both without an application object and with one that is not a
    // QApplication, which widgets need.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw RuntimeError("A figure window needs a running QApplication");
    // The window has no parent and deletes itself when closed, so the returned pointer must not be
    // used after that.
    auto* window = new FigureWindow(*this);
    window->show();
    return window;
}

}  // namespace tarnel::plotting
