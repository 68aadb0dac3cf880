/*
 * Paints the histogram strip in layers: a cached pixmap of bars, then the range markers, then the
 * stripes, then a black frame. The setters change the shared data and request a paint; those that
 * alter the bars also clear hist_pixmap, and the next paint event rebuilds it from the data, the
 * selectors and the widget's size. All layers draw through the one painter member, which
 * paintEvent begins and ends, so the _paint_ methods need to be called from there. Clicking a
 * selector drops the bars and may emit oneColorVisible.
 */
#include "gui/levels_chart.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPalette>
#include <QSysInfo>

#include "gui/levels_chart/levels_geometry.h"
#include "utils/errors.h"
#include "utils/qt_guard.h"
#include "utils/raster_bands.h"
#include "utils/text_form.h"
#include "widgets/warning_stripes.h"

namespace {

const std::array<QColor, 3>& channel_colors() {
    static const std::array<QColor, 3> colors{levels_chart::red, levels_chart::green, levels_chart::blue};
    return colors;
}

// Ends the widget's painter on every path out of a paint event.
struct PainterEnd {
    QPainter& painter;
    ~PainterEnd() {
        // The painter is a member and outlives the event. Left active after an exception, it would
        // make the next begin() fail. The check covers a begin() that did not succeed.
        if (painter.isActive()) painter.end();
    }
};

}  // namespace

HistogramWidget::HistogramWidget(std::optional<ValueSeq> values_, std::optional<PositionSeq> positions_)
    : QWidget(nullptr), values(std::move(values_)), positions(std::move(positions_)) {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor("white"));
    setPalette(palette);
    // Without this Qt would not fill the widget with the palette's window colour before a paint
    // event.
    setAutoFillBackground(true);

    auto* layout = new QHBoxLayout();
    for (auto& box : checkbox) {
        box = new QCheckBox();
        layout->addWidget(box, 0, Qt::AlignTop | Qt::AlignLeft);
    }
    // The huge stretch takes the spare width, so the three selectors stay packed at the left.
    layout->addStretch(10000);
    layout->setContentsMargins(6, 6, 0, 0);
    layout->setSpacing(0);
    setLayout(layout);

    // These texts repeat the numbers of levels_chart::red, green and blue; a changed channel
    // colour has to be changed in both places.
    const std::array<QString, 3> color_texts{"rgb(228, 26, 27)", "rgb(78, 175, 74)", "rgb(55, 126, 184)"};
    for (std::size_t c = 0; c < 3; ++c) {
        checkbox[c]->setStyleSheet(tarnel::levels::selector_style(color_texts[c], QSysInfo::productType()));
        // A new check box is unchecked, so one click leaves each channel shown at the start.
        checkbox[c]->click();
    }
    // Connected after the clicks above, so construction runs none of them.
    for (auto* box : checkbox) {
        // The slots run in the order they are connected. update() only schedules a paint, so that
        // paint already finds the pixmap dropped by the next slot.
        connect(box, &QCheckBox::clicked, this, [this] { update(); });
        connect(box, &QCheckBox::clicked, this, [this] { tarnel::guarded("redrawPixmap", [&] { redrawPixmap(); }); });
        connect(box, &QCheckBox::clicked, this,
                [this] { tarnel::guarded("handle_one_color_chosen", [&] { handle_one_color_chosen(); }); });
    }
}

QSize HistogramWidget::minimumSizeHint() const { return {250, 80}; }
QSize HistogramWidget::sizeHint() const { return minimumSizeHint(); }

void HistogramWidget::set_hist_vals_positions(const ValueSeq& vals, const PositionSeq& pos) {
    ValueSeq logs;
    logs.reserve(vals.size());
    // The log copies are finished before any member is replaced. An absent entry stays absent,
    // which keeps the channel indices of both sequences aligned.
    for (const auto& v : vals) logs.push_back(v ? std::optional(tarnel::levels::log_counts(*v)) : std::nullopt);
    values = vals;
    log_values = std::move(logs);
    positions = pos;
    redrawPixmap();
    update();
    repaint();
}

// The positions are kept: absent values alone make paintEvent skip the bars.
void HistogramWidget::set_hist_to_none() {
    values.reset();
    log_values.reset();
    redrawPixmap();
    update();
}

void HistogramWidget::set_min_max(double l, double r, std::optional<int> c) {
    if (!c) {
        left.fill(l);
        right.fill(r);
    } else {
        if (*c < 0 || *c > 2) throw tarnel::IndexError("list assignment index out of range: " + tarnel::text::of(*c));
        left[static_cast<std::size_t>(*c)] = l;
        right[static_cast<std::size_t>(*c)] = r;
    }
    update();
    repaint();
}

void HistogramWidget::set_log_scale(bool val) {
    log_scale = val;
    // The scale decides which sequence the bars are built from, so bars cached under the other
    // scale cannot be reused.
    hist_pixmap = QPixmap();
    update();
}

void HistogramWidget::resetColorSelectors() {
    // setChecked does not emit clicked, which is why no handler runs.
    for (auto* box : checkbox) box->setChecked(true);
}

// Only drops the cache; the drawing itself waits for _paint_histogram in the next paint event.
void HistogramWidget::redrawPixmap() { hist_pixmap = QPixmap(); }

void HistogramWidget::handle_one_color_chosen() {
    // With only green checked this emits 1; with red and green checked it emits nothing.
    if (const auto only = tarnel::levels::single_checked({_checked(0), _checked(1), _checked(2)}))
        emit oneColorVisible(*only);
}

bool HistogramWidget::_checked(std::size_t c) const { return checkbox[c]->checkState() == Qt::Checked; }

// The cached bars are laid out for one widget size and would not fit the new one.
void HistogramWidget::resizeEvent(QResizeEvent*) { hist_pixmap = QPixmap(); }

void HistogramWidget::paintEvent(QPaintEvent*) {
    tarnel::guarded("HistogramWidget.paintEvent", [&] {
        // Declared before begin() so that its destructor also covers a step that throws.
        PainterEnd end{painter};
        painter.begin(this);
        // _paint_histogram dereferences both optionals without a check of its own. It must also
        // come first, because its opaque pixmap covers the whole strip.
        if (values && !values->empty() && positions && !positions->empty()) _paint_histogram();
        _paint_adjustment_zone();
        _paint_warning();
        _paint_axes();
    });
}

void HistogramWidget::_paint_histogram() {
    if (hist_pixmap.isNull()) {
        QPixmap pixmap(width(), height());
        pixmap.fill(QColor(255, 255, 255));
        {
            // The inner block destroys this painter before the pixmap is copied into the cache and
            // drawn.
            QPainter bars(&pixmap);
            static const ValueSeq none;
            // Binds a reference, so no counts are copied; `none` is static to outlive the
            // expression. An empty sequence gives zero channels and a plain white pixmap.
            const ValueSeq& seq = log_scale ? (log_values ? *log_values : none) : *values;
            // The smallest of the three sizes keeps the index c valid for the counts, the
            // positions and the selectors alike.
            const std::size_t channels = std::min({seq.size(), positions->size(), std::size_t{3}});
            // A hidden channel or an absent entry keeps an empty list here, and the fill loop
            // skips it.
            std::vector<std::vector<QRectF>> rects(channels);
            for (std::size_t c = 0; c < channels; ++c)
                if (_checked(c) && seq[c])
                    rects[c] = tarnel::levels::bar_rects(*seq[c], (*positions)[c].size(), width(), height());
            bars.setPen(Qt::NoPen);
            // The same bars are filled a band of rows at a time, clipped
            // (utils/raster_bands.h): the rasterizer places every edge as for
            // the whole bar (cutting the bars instead moves some edge pixels),
            // and each pixel still gets red, then green, then blue.
            for (const QRect& band : tarnel::raster::row_bands(pixmap.rect())) {
                bars.setClipRect(band);
                for (std::size_t c = 0; c < channels; ++c) {
                    if (rects[c].empty()) continue;
                    QColor color = channel_colors()[c];
                    // At the default alpha of 200 out of 255, bars drawn earlier still show
                    // through where channels overlap.
                    color.setAlpha(alpha);
                    // One fill of all the channel's bars, without outlines. The raster
                    // engine fills a path of 256 rectangles some hundred times slower.
                    bars.setBrush(color);
                    bars.drawRects(rects[c].data(), static_cast<int>(rects[c].size()));
                }
            }
        }
        hist_pixmap = pixmap;
    }
    painter.drawPixmap(QPointF(0.0, 0.0), hist_pixmap);
}

void HistogramWidget::_paint_adjustment_zone() {
    // The hint is set on the shared painter after the pixmap has been drawn, so it smooths the
    // sloping lines and leaves the bars alone.
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen;
    pen.setWidthF(1);
    const double w = width(), h = height();
    // Runs from blue down to red, so red lines end on top. The decrement sits in the condition
    // because an unsigned index cannot fall below zero to end the loop.
    for (std::size_t c = 3; c-- > 0;) {
        if (!_checked(c)) continue;
        QColor color = channel_colors()[c];
        color.setAlpha(255);
        pen.setColor(color);
        painter.setPen(pen);
        const auto lines = tarnel::levels::marker_lines(left[c], right[c], w, h);
        painter.drawLine(lines.right_line);
        painter.drawLine(lines.slope);
    }
}

void HistogramWidget::_paint_warning() {
    for (const auto* box : checkbox)
        if (box->checkState() != Qt::Unchecked) return;
    paint_warning_stripes(painter, QColor(255, 0, 0, 160), QColor(255, 255, 255, 160));
}

void HistogramWidget::_paint_axes() {
    QPen pen;
    pen.setWidthF(2);
    pen.setColor(QColor(0, 0, 0));
    painter.setPen(pen);
    // The pen is centred on the widget's edge, so only about the inner 1 of its 2 pixels is
    // visible.
    painter.drawRect(QRectF(0, 0, width(), height()));
}
