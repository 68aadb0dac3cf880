// The viewer: the stack of traces, its overlays, and the rebuilding of the
// handles and markers.
#include <QPainter>
#include <QPen>
#include <QResizeEvent>
#include <cmath>

#include "gui/trace_scope.h"
#include "gui/trace_scope_geometry.h"
#include "platform/colors.h"
#include "utils/qt_guard.h"
#include "utils/raster_bands.h"

ARBViewerWidget::ARBViewerWidget() : QWidget(nullptr) { setMinimumSize(500, 500); }

// Hands the viewer another experiment. The handles are rebuilt here because that step also resets
// each trace's offset and sets its _y, which the markers need. The markers themselves are not
// rebuilt, so reset_peak_widgets has to run after this call, not before it.
void ARBViewerWidget::set_experiment(std::shared_ptr<ABRExperiment> e) {
    // Only the shown experiment keeps its strokes: a batch's other
    // experiments hold their samples and no pixels.
    if (experiment && experiment != e)
        for (const auto& w : experiment->get_waveforms()) w->forget_stroke();
    experiment = std::move(e);
    reset_drag_widget_positions();
    update();
}

void ARBViewerWidget::resizeEvent(QResizeEvent*) {
    tarnel::guarded("ARBViewerWidget::resizeEvent", [&] {
        // Handles first: they set every trace's baseline for the new size, so
        // the markers land where the next paint draws the traces.
        reset_drag_widget_positions();
        update_peak_widgets_on_resize();
    });
}

std::optional<std::vector<double>> ARBViewerWidget::get_waveforms_y_positions() const {
    if (!experiment) return std::nullopt;
    return trace_scope::stack_baselines(experiment->get_waveforms().size(), height());
}

// Applies one horizontal scale to the whole stack, resetting each trace before the new value is
// set. The method itself requests no repaint and moves no marker. Markers take up a changed
// x_scale when update_peak_widgets_on_resize or reset_peak_widgets places them again.
void ARBViewerWidget::set_x_scale(double scale) {
    if (!experiment) return;
    for (const auto& w : experiment->get_waveforms()) {
        w->reset_x_scale();
        w->set_x_scale(scale);
    }
}

void ARBViewerWidget::set_y_scale(double scale) {
    if (!experiment) return;
    for (const auto& w : experiment->get_waveforms()) {
        w->reset_y_scale();
        w->set_y_scale(scale);
    }
}

// Replaces the handles and brings the traces back to their stacked places. Besides the widgets it
// changes the waveforms: offsets from earlier drags are dropped and _y gets the baseline for the
// current height. PointWidget::_place does nothing while _y is unset, so this has to run before
// markers are placed.
void ARBViewerWidget::reset_drag_widget_positions() {
    if (!experiment) return;
    while (!drag_widgets.empty()) {
        DraggableWidget* old = drag_widgets.back();
        drag_widgets.pop_back();
        // deleteLater waits for the event loop, so the handle is hidden at once to keep it from
        // showing beside its replacement. It has already left the vector, which therefore holds no
        // pointer to a widget about to be deleted.
        old->deleteLater();
        old->setVisible(false);
    }
    const auto& waves = experiment->get_waveforms();
    const std::vector<double> positions = trace_scope::stack_baselines(waves.size(), height());
    for (const auto& w : waves) {
        auto* handle = new DraggableWidget(w, this);
        // The slot holds the trace weakly, so the connection adds no owner of its own, and a step
        // for a trace that is gone is ignored.
        std::weak_ptr<ABRWaveform> weak = w;
        connect(handle, &DraggableWidget::deltaPosition, this, [weak](double dy) {
            if (auto wave = weak.lock()) wave->adjust_offset(dy);
        });
        // Qt runs directly connected slots in the order they were connected, so the offset is
        // already changed when the repaint is requested.
        connect(handle, &DraggableWidget::deltaPosition, this, [this] { update(); });
        // A provisional place; the second loop moves the handle to its trace.
        handle->set_pos(9, 3);
        handle->show();
        drag_widgets.push_back(handle);
    }
    // The vector was emptied above and refilled in the order of waves, so index i names the same
    // trace in waves, positions and drag_widgets.
    for (size_t i = 0; i < waves.size(); ++i) {
        ABRWaveform& w = *waves[i];
        w.reset_offset();
        w._y = positions[i];
        double mean = 0.0;
        for (double v : w.data) mean += v;
        if (!w.data.empty()) mean /= static_cast<double>(w.data.size());
        // Sets the handle's top edge. The 20 is half the handle's height of 40, which centres it
        // on the trace's mean level: a baseline of 96 with a mean of 0 and no offset gives a top
        // of 76.
        double y = positions[i] + w.offset + mean * w.y_scale - 20;
        if (!std::isfinite(y)) y = positions[i] - 20;  // a trace without a finite mean
        drag_widgets[i]->set_pos(5, y);
    }
}

void ARBViewerWidget::clear_peak_widgets() {
    while (!peak_widgets.empty()) {
        PointWidget* old = peak_widgets.back();
        peak_widgets.pop_back();
        old->deleteLater();
        old->setVisible(false);
    }
    peak_widgets = {};
}

// Rebuilds the markers from the waveforms' stored lists, a peak and a notch of the same colour for
// each pair. Call it when the lists or the experiment change; for a mere change of size,
// update_peak_widgets_on_resize moves the existing markers.
void ARBViewerWidget::reset_peak_widgets() {
    clear_peak_widgets();
    if (!_has_traces()) return;
    // Fetched once and handed to every marker, where move_to_init_position would ask the
    // experiment again for each.
    const double norm = experiment->get_normalization_factor();
    for (const auto& w : experiment->get_waveforms()) {
        // The shorter list sets the number of pairs, because the PointWidget constructor throws
        // IndexError for a number beyond its list. Five peaks and four notches give four pairs,
        // and the fifth peak gets no marker.
        const size_t pairs = std::min(w->get_peaks(false).size(), w->get_notches(false).size());
        for (size_t i = 0; i < pairs; ++i) {
            const int n = static_cast<int>(i);
            auto* peak = new PointWidget(w, n, this, tarnel::colors::hex_to_qcolor(trace_scope::marker_color(i)), "peak");
            auto* notch =
                new PointWidget(w, n, this, tarnel::colors::hex_to_qcolor(trace_scope::marker_color(i)), "notch");
            peak->_place(norm);
            notch->_place(norm);
            peak->show();
            notch->show();
            peak_widgets.push_back(peak);
            peak_widgets.push_back(notch);
        }
    }
}

void ARBViewerWidget::update_peak_widgets_on_resize() {
    if (!_has_traces()) return;
    const double norm = experiment->get_normalization_factor();
    for (PointWidget* p : peak_widgets) p->_place(norm);
}

// Lends its local painter to the _paint_ methods through the member, so they can be called only
// from here. The traces come first and the axes and texts are drawn over them. The emptiness check
// also protects _paint_axes, which reads the first waveform.
void ARBViewerWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    painter = &p;
    tarnel::guarded("ARBViewerWidget::paintEvent", [&] {
        if (!_has_traces()) return;
        _paint_waveforms();
        _paint_axes();
        _paint_freq();
        _paint_response_thr_hint();
    });
    // The painter dies with this function, so the member must not keep its address.
    painter = nullptr;
}

void ARBViewerWidget::_paint_waveforms() {
    if (!experiment) return;
    // Dereferencing is allowed because the optional is empty only without an experiment, which was
    // ruled out above.
    const std::vector<double> positions = *get_waveforms_y_positions();
    const double norm = experiment->get_normalization_factor();
    ABRWaveform::draw_all(*painter, experiment->get_waveforms(), 0, positions, norm);
}

void ARBViewerWidget::_paint_axes() {
    const double W = width(), H = height();
    QPen pen(QColor(0, 0, 0, 255));
    pen.setWidthF(1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    painter->drawLine(QPointF(W * 0.05, H - 20), QPointF(W * 0.98, H - 20));
    // The axis runs from 5 % to 98 % of the width. At 1000 pixels that is 50 to 980, with eleven
    // ticks 93 pixels apart.
    const double axes_width = W * 0.98 - W * 0.05;
    double tick_x = 0;
    for (int k = 0; k <= 10; ++k) {
        tick_x = axes_width * (k * 0.1) + W * 0.05;
        painter->drawLine(QPointF(tick_x, H - 20), QPointF(tick_x, H - 15));
    }
    const std::string label = trace_scope::time_span_text(experiment->get_average_waveform_length().value_or(0.0),
                                                          experiment->get_sample_rate(),
                                                          experiment->get_waveforms()[0]->x_scale);
    // After the loop tick_x still holds the last tick, so the 80-pixel box ends 2 pixels to its
    // left and the right-aligned text grows away from the edge.
    painter->drawText(QRectF(tick_x - 82, H - 40, 80, 20), Qt::AlignRight | Qt::AlignTop,
                      QString::fromStdString(label));
    QPen grid(QColor(0, 0, 0, 50));
    grid.setWidthF(0.5);
    grid.setCapStyle(Qt::RoundCap);
    painter->setPen(grid);
    // The grid lines run the height of the viewer: drawn a band of rows at a
    // time (utils/raster_bands.h), each pixel as the whole line draws it.
    painter->save();
    for (const QRect& band : tarnel::raster::row_bands(rect())) {
        painter->setClipRect(band);
        for (int k = 0; k <= 10; ++k) {
            const double x = axes_width * (k * 0.1) + W * 0.05;
            painter->drawLine(QPointF(x, H * 0.05), QPointF(x, H - 20));
        }
    }
    // Drops the clip of the last band. Without this the texts painted next would be cut to that
    // band.
    painter->restore();
}

void ARBViewerWidget::_paint_freq() {
    QPen pen(QColor(0, 0, 0, is_blinded ? 50 : 255));
    pen.setWidthF(0.5);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    painter->drawText(QRectF(10, 10, 300, 100), Qt::AlignTop | Qt::AlignLeft,
                      QString::fromStdString(trace_scope::frequency_text(is_blinded, experiment->get_frequency(), frequency_unit)));
}

void ARBViewerWidget::_paint_response_thr_hint() {
    QPen pen(QColor(0, 0, 0, 255));
    pen.setWidthF(0.5);
    pen.setCapStyle(Qt::RoundCap);
    QString text;
    // The above-threshold flag wins if both are set. With neither set the text stays empty and
    // nothing appears.
    if (experiment->all_above_threshold) {
        text = QStringLiteral("ALL ABOVE THRESHOLD");
        pen.setColor(QColor(28, 130, 16));
    } else if (experiment->all_below_threshold) {
        text = QStringLiteral("NO RESPONSE");
        pen.setColor(QColor(255, 0, 0));
    }
    painter->setPen(pen);
    painter->drawText(QRectF(width() - 310, 10, 300, 100), Qt::AlignTop | Qt::AlignRight, text);
}
