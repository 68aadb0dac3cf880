// The threshold control: spin box and slider in step, one report per change.
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSlider>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

#include "gui/inference_panel.h"
#include "utils/errors.h"
#include "utils/rounding.h"
#include "widgets/spin_box_style.h"

using tarnel::slider_position;

namespace {

// Bounds in hundredths, each product truncated toward zero.
int hundredths_of(double v) { return slider_position(v * 100.0, INT_MIN / 2, INT_MAX / 2); }

}  // namespace

NamedSliderSpinBox::NamedSliderSpinBox(const QString& name, double min_val, double max_val, double step,
                                       double init_val)
    : QWidget() {
    // Stands before the child controls are created, so a throw leaves none of them behind.
    if (!std::isfinite(init_val)) throw tarnel::ValueError("threshold must be a finite number");
    spinbox = new QDoubleSpinBox();
    spinbox->setRange(min_val, max_val);
    spinbox->setSingleStep(step);
    // QDoubleSpinBox clamps to its range and rounds to its decimals, so value() may differ from
    // init_val: 1.5 in a range of 0 to 1 becomes 1.
    spinbox->setValue(init_val);
    spinbox->setMinimumWidth(50);
    spinbox->setStyleSheet(transparent_spin_box_style(QStringLiteral("QDoubleSpinBox")));

    slider = new QSlider(Qt::Horizontal);
    // The slider holds whole numbers only, so its range is the spin box's times 100: 0 to 1
    // becomes 0 to 100.
    const int lo = hundredths_of(min_val), hi = hundredths_of(max_val);
    slider->setMinimum(lo);
    slider->setMaximum(hi);
    slider->setValue(slider_position(init_val * 100.0, lo, hi));
    slider->setTickInterval(hundredths_of(step));

    // Connected after the start values are set, so construction reports nothing. Qt runs slots in
    // the order they were connected, so for either control the other one is brought into step
    // before emit_val_changed reports. Swapping the pair for the spin box would report the
    // slider's old position.
    connect(slider, &QSlider::valueChanged, this, [this] { update_spinbox_from_slider(); });
    connect(slider, &QSlider::valueChanged, this, [this] { emit_val_changed(); });
    connect(spinbox, &QDoubleSpinBox::valueChanged, this, [this] { update_slider_from_spinbox(); });
    connect(spinbox, &QDoubleSpinBox::valueChanged, this, [this] { emit_val_changed(); });

    auto* group_layout = new QHBoxLayout();
    group_layout->addWidget(slider, 0, Qt::AlignTop);
    group_layout->addWidget(spinbox, 0, Qt::AlignCenter);
    group_layout->setContentsMargins(0, 0, 0, 0);
    group_layout->setSpacing(0);
    auto* group = new QGroupBox(name);
    group->setContentsMargins(0, 0, 0, 0);
    group->setLayout(group_layout);
    auto* layout = new QVBoxLayout();
    layout->addWidget(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setStyleSheet(
        "QGroupBox{ background-color: None; border: 0px solid black; "
        "margin-top: 10px; /* leave space at the top for the title */ font-size: 10px; border-radius: 5px; }\n"
        "QGroupBox::title{ subcontrol-origin: margin; padding: 0 0px; }");
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setLayout(layout);
}

// A fraction such as 0.25, whereas valueChanged carries the slider's 25 for the same state.
double NamedSliderSpinBox::value() const { return spinbox->value(); }

void NamedSliderSpinBox::setValue(double value) {
    // A threshold from outside: an infinity is as wrong as NaN here.
    if (!std::isfinite(value)) throw tarnel::ValueError("threshold must be a finite number");
    // Clamped to the slider's range here; the spin box clamps its own value below.
    const int position = slider_position(value, slider->minimum(), slider->maximum());
    // A change here already moves the slider and sends the report through the connected slots. The
    // slider call after it then finds the position in place and, as Qt signals only real changes,
    // sends no second one.
    spinbox->setValue(value / 100.0);
    slider->setValue(position);
}

// Silences both controls while one is copied to the other; otherwise the copy would fire
// valueChanged again and cause a second report. The calls do not nest: one enalbe_signals ends the
// blocking, however often this ran.
void NamedSliderSpinBox::diable_signals() {
    spinbox->blockSignals(true);
    slider->blockSignals(true);
}

void NamedSliderSpinBox::enalbe_signals() {
    spinbox->blockSignals(false);
    slider->blockSignals(false);
}

void NamedSliderSpinBox::update_slider_from_spinbox() {
    // changes slider from value of the spinbox
    diable_signals();
    // Scales to hundredths, so 0.25 puts the slider at 25. The signal being handled was sent
    // before the block, so its next slot, emit_val_changed, still runs.
    slider->setValue(slider_position(spinbox->value() * 100.0, slider->minimum(), slider->maximum()));
    enalbe_signals();
}

void NamedSliderSpinBox::update_spinbox_from_slider() {
    // changes spinbox from value of the slider
    diable_signals();
    // Dividing by 100.0 keeps the fraction: position 37 gives 0.37, where an integer division
    // would give 0.
    spinbox->setValue(slider->value() / 100.0);
    enalbe_signals();
}

// Reads the slider whichever control was changed, so it relies on the two being in step by now.
void NamedSliderSpinBox::emit_val_changed() { emit valueChanged(static_cast<double>(slider->value())); }
