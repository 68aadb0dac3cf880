// The peak and notch markers: placed on their point of the displayed trace,
// dragged along it, each step written back into the waveform's list.
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "gui/trace_scope.h"
#include "gui/trace_scope_geometry.h"
#include "utils/errors.h"
#include "utils/qt_guard.h"

namespace {

constexpr int kSize = 20;

bool is_peak(const std::string& type) { return type == "peak"; }

// The stored marks of the marker's list (recorded sign).
MarkList stored_marks(const ABRWaveform& w, const std::string& type) {
    return is_peak(type) ? w.get_peaks(false) : w.get_notches(false);
}

}  // namespace

// Checks the number against the stored list before the type. Any type other than "peak" is looked
// up among the notches, so an unknown type with too high a number raises IndexError, not
// RuntimeError. point_number counts from zero.
PointWidget::PointWidget(std::shared_ptr<ABRWaveform> w, int number, QWidget* parent, std::optional<QColor> c,
                         std::string t)
    : QWidget(parent), waveform(std::move(w)), point_number(number), color(std::move(c)) {
    setFixedSize(kSize, kSize);
    if (!waveform) throw tarnel::ValueError("a marker needs a waveform");
    const MarkList marks = stored_marks(*waveform, t);
    if (point_number < 0 || static_cast<size_t>(point_number) >= marks.size())
        throw tarnel::IndexError("list index out of range");
    label = new QLabel(QString(), this);
    // The label is a child laid over the marker, and children are painted after their parent, so a
    // filled background would cover the dot drawn in paintEvent.
    setStyleSheet(QStringLiteral("QLabel{background-color: none;}"));
    if (t != "peak" && t != "notch") throw tarnel::RuntimeError("Type must be peak or notch");
    type = std::move(t);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// The caller passes a left edge; half the marker's width is added in sample_index_at. Without a
// parent the viewer width counts as 0, which leaves no sample spacing and ends in the throw below.
int64_t PointWidget::_waveform_index_from_global_position(double global_x) const {
    const QWidget* viewer = parentWidget();
    const auto index = trace_scope::sample_index_at(global_x, width(), viewer ? viewer->width() : 0,
                                                    waveform->size(), waveform->x_scale);
    if (!index) throw tarnel::ZeroDivisionError("float division by zero");
    return *index;
}

void PointWidget::set_pos(double x, double y) {
    move(static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y)));
    update();
}

void PointWidget::move_to_init_position() {
    const auto experiment = waveform->get_parent();
    if (!experiment) return;
    _place(experiment->get_normalization_factor());
}

// Turns the stored latency into a sample and that into x, while the height comes from the mark's
// own value, not from the trace data. It returns without moving the marker if the baseline, the
// list entry or a finite position is missing, so it may be called at any time after construction.
void PointWidget::_place(double norm) {
    const QWidget* viewer = parentWidget();
    const auto experiment = waveform->get_parent();
    if (!viewer || !experiment || !waveform->_y) return;
    // Takes the displayed sign, as trace_y expects; stored_marks reads the recorded sign and would
    // put the marker on the wrong side of the baseline.
    const MarkList marks = is_peak(type) ? waveform->get_peaks(true) : waveform->get_notches(true);
    if (point_number < 0 || static_cast<size_t>(point_number) >= marks.size()) return;
    const auto [time, mV] = marks[static_cast<size_t>(point_number)];
    const auto index = trace_scope::sample_at_latency(time, experiment->get_sample_rate());
    if (!index) return;
    const auto x = trace_scope::sample_x(static_cast<double>(*index), viewer->width(), waveform->size(),
                                         waveform->x_scale);
    const auto y = trace_scope::trace_y(mV, norm, waveform->y_scale, viewer->height(), experiment->size(),
                                        *waveform->_y, waveform->offset);
    if (!x || !y) return;
    // The computed point is the marker's centre, while move takes its top left corner.
    const double left = *x - width() / 2.0, top = *y - height() / 2.0;
    // Also keeps the conversion to int below in range.
    if (std::fabs(left) > 1e9 || std::fabs(top) > 1e9) return;  // no pixel to go to
    move(static_cast<int>(std::trunc(left)), static_cast<int>(std::trunc(top)));
}

void PointWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging = true;
    startPos = event->globalPosition().toPoint();
}

void PointWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging = false;
}

void PointWidget::mouseMoveEvent(QMouseEvent* event) {
    // _drag_step reports failure by throwing, and Qt does not support exceptions passing through
    // its event dispatch.
    tarnel::guarded("PointWidget::mouseMoveEvent", [&] {
        if (dragging) _drag_step(event->globalPosition().toPoint());
    });
}

// Moves the marker by the cursor's horizontal travel since the last step and lets the trace decide
// the height, so vertical mouse movement has no effect. The sample reached becomes the new mark.
void PointWidget::_drag_step(QPoint global) {
    // Everything is computed before anything changes, so a step that cannot
    // be computed leaves the marker and the waveform as they were.
    const QWidget* viewer = parentWidget();
    const auto experiment = waveform->get_parent();
    if (!viewer || !experiment) throw tarnel::RuntimeError("the marker's viewer or experiment is gone");
    if (!waveform->_y) throw tarnel::ValueError("the trace has not been placed yet");
    if (!(experiment->get_sample_rate() > 0))
        throw tarnel::ValueError("the sample period must be greater than 0");
    const QPoint delta = global - startPos;
    const double W = viewer->width();
    const double pad = W * 0.05;
    double new_x = x() + delta.x();
    // Limits the left edge to the range from 5 % to 95 % of the width, 50 to 950 in a viewer of
    // 1000 pixels.
    if (new_x >= W - pad) new_x = W - pad;
    if (new_x <= pad) new_x = pad;
    const int64_t index = _waveform_index_from_global_position(new_x);
    const double norm = experiment->get_normalization_factor();
    const std::vector<double> data = waveform->get_data(true);
    const std::vector<double> time = waveform->get_time(true);
    const auto k = static_cast<size_t>(index);
    // The index was clamped to waveform->size(), which says nothing about the lengths of the two
    // lists fetched here.
    if (k >= data.size() || k >= time.size()) throw tarnel::IndexError("list index out of range");
    const auto new_y = trace_scope::trace_y(data[k], norm, waveform->y_scale, viewer->height(), experiment->size(),
                                            *waveform->_y, waveform->offset);
    if (!new_y) throw tarnel::ValueError("the trace's height cannot be computed here");
    if (type != "peak" && type != "notch") throw tarnel::RuntimeError("MUST BE EITHER PEAK OR NOTCH!");
    // The list is read afresh at each step, so changes made through other markers of the same
    // waveform survive when the whole list is written back.
    MarkList marks = stored_marks(*waveform, type);
    if (point_number < 0 || static_cast<size_t>(point_number) >= marks.size())
        throw tarnel::IndexError("list index out of range");
    // data holds displayed values, and the list keeps the recorded sign: a displayed 0.8 is stored
    // as -0.8.
    marks[static_cast<size_t>(point_number)] = {time[k], -1 * data[k]};

    move(static_cast<int>(std::trunc(new_x)), static_cast<int>(std::trunc(*new_y - height() / 2.0)));
    // Advances even when new_x was held at a limit, so the marker follows at once when the cursor
    // turns back.
    startPos = global;
    if (is_peak(type)) waveform->set_peaks(marks);
    else waveform->set_notches(marks);
}

// Draws two points on one centre, a black one 10 wide and a coloured one 8 wide, which leaves a
// black rim of 1 pixel. The cap style gives the shape: square for a peak, round for a notch.
// Without a colour the second point is black as well.
void PointWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    painter = &p;
    const QPointF centre(width() / 2.0, height() / 2.0);
    QPen pen;
    pen.setCapStyle(is_peak(type) ? Qt::SquareCap : Qt::RoundCap);
    pen.setColor(QColor(0, 0, 0));
    pen.setWidth(10);
    painter->setPen(pen);
    painter->drawPoint(centre);
    if (color) pen.setColor(*color);
    pen.setWidth(8);
    painter->setPen(pen);
    painter->drawPoint(centre);
    painter = nullptr;
}
