// The labelled slider and the panel's construction: fields, widget tree,
// style sheets and connections.
#include "gui/tone_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/levels_chart.h"
#include "gui/tone_panel/tone_coupling.h"
#include "utils/rounding.h"
#include "utils/qt_guard.h"
#include "widgets/tapper.h"

namespace {

// A handler as a connection runs it: a failure is one diagnostic line.
template <typename F>
auto guard(const char* where, F body) {
    // The returned lambda takes no parameters, so Qt drops the signal's int or bool; a handler
    // that needs the argument has to be connected without this helper. The body is copied into the
    // connection, but where is held as a bare pointer, so pass a string literal or other text that
    // outlives the connection.
    return [where, body] { tarnel::guarded(where, body); };
}

}  // namespace

SliderWithLabel::SliderWithLabel(const QString& name, int min_val, int max_val, int init_val, int tick_interval)
    : QWidget(nullptr) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    slider = new QSlider(Qt::Horizontal);
    slider->setMinimum(min_val);
    slider->setMaximum(max_val);
    // Set after the range, because QSlider limits a value to its present bounds: an initial 255
    // would end at 99 under the default range. It also precedes the connection below, so
    // construction emits nothing.
    slider->setValue(init_val);
    slider->setTickInterval(tick_interval);
    connect(slider, &QSlider::valueChanged, this, &SliderWithLabel::emit_val_changed);
    slider->setTickPosition(QSlider::TicksBelow);
    QSizePolicy policy = slider->sizePolicy();
    policy.setHorizontalStretch(1);
    slider->setSizePolicy(policy);

    auto* inner = new QVBoxLayout();
    inner->addWidget(slider);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    auto* group = new QGroupBox(name);
    group->setContentsMargins(0, 0, 0, 50);
    group->setLayout(inner);
    auto* outer = new QVBoxLayout();
    outer->addWidget(group);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    setStyleSheet(
        "QGroupBox { background-color: none; border: 0px solid black; margin-top: 10px; margin-bottom: 0px; "
        "padding-bottom:-10px; font-size: 10px; border-radius: 5px; }\n"
        "QGroupBox::title { subcontrol-origin: margin; padding: 0 3px; }\n");
    outer->setAlignment(Qt::AlignCenter | Qt::AlignTop);
    setLayout(outer);
}

int SliderWithLabel::value() const { return slider->value(); }

void SliderWithLabel::set_slider_value(double val) {
    slider->setValue(tarnel::slider_position(val, slider->minimum(), slider->maximum()));
    update();
}

void SliderWithLabel::emit_val_changed() { emit valueChanged(slider->value()); }

ImageAdjustmentWidget::ImageAdjustmentWidget()
    : QWidget(nullptr),
      red(ChannelAdjustment::panel_default(0)),
      green(ChannelAdjustment::panel_default(1)),
      blue(ChannelAdjustment::panel_default(2)) {
    // Lets the list travel as a signal argument through queued connections too.
    qRegisterMetaType<ChannelAdjustmentList>();

    min_slider = new SliderWithLabel("MIN", 0, 255, 0, 10);
    // Qt runs the three handlers in the order they are connected, and each relies on the one
    // before. The validator first makes MAX greater than MIN, without which adjust_min_max would
    // divide by zero or take the logarithm of a negative number. adjust_min_max then sets the
    // brightness and contrast sliders, from which update_lines works out the lines to draw.
    connect(min_slider, &SliderWithLabel::valueChanged, this, guard("_validate_max_slider", [this] { _validate_max_slider(); }));
    connect(min_slider, &SliderWithLabel::valueChanged, this, guard("adjust_min_max", [this] { adjust_min_max(); }));
    connect(min_slider, &SliderWithLabel::valueChanged, this, guard("update_lines", [this] { update_lines(); }));
    // MIN ends at 255 and MAX at 256, while MAX begins at 1 and MIN at 0, so the neighbour a
    // validator picks is within range: MIN 255 pushes MAX to 256, and MAX 1 pulls MIN to 0.
    max_slider = new SliderWithLabel("MAX", 1, 256, 255, 10);
    connect(max_slider, &SliderWithLabel::valueChanged, this, guard("_validate_min_slider", [this] { _validate_min_slider(); }));
    connect(max_slider, &SliderWithLabel::valueChanged, this, guard("adjust_min_max", [this] { adjust_min_max(); }));
    connect(max_slider, &SliderWithLabel::valueChanged, this, guard("update_lines", [this] { update_lines(); }));
    brightness_slider = new SliderWithLabel("BRIGHTNESS", -255, 255, 0, 20);
    // These limits stand for gains of 0.01 to 100, or range widths of 25600 down to 2.56. A
    // narrower range set with MIN and MAX overshoots them: width 1 is contrast 240.8, which the
    // slider shows as 200.
    contrast_slider = new SliderWithLabel("CONTRAST", -200, 200, 0, 20);
    for (auto* s : {brightness_slider, contrast_slider}) {
        connect(s, &SliderWithLabel::valueChanged, this,
                guard("adjust_brightness_contrast", [this] { adjust_brightness_contrast(); }));
        connect(s, &SliderWithLabel::valueChanged, this, guard("update_lines", [this] { update_lines(); }));
    }

    channel_label = new QLabel("Channel");
    channel_picker = new QComboBox();
    channel_picker->addItems({"Red", "Green", "Blue"});
    channel_picker->setCurrentIndex(0);
    // Connected after the picker is filled, so the first selection does not run the handler, which
    // would use levels_chart while it is still null.
    connect(channel_picker, &QComboBox::currentIndexChanged, this,
            guard("update_slider_and_label", [this] { update_slider_and_label(); }));

    reset = new TPushButton("RESET");
    connect(reset, &QPushButton::clicked, this, guard("reset_channel", [this] { reset_channel(); }));
    live_update = new QCheckBox("INSTANT APPLY");
    // clicked comes from the user's press and not from setChecked, so ticking the box in code
    // applies nothing. The handler runs on both ticking and unticking; ticking sends the changes
    // gathered while the box was off.
    connect(live_update, &QCheckBox::clicked, this, guard("apply_adjustment", [this] { apply_adjustment(); }));
    log_scale_checkbox = new QCheckBox("LOG SCALE");
    connect(log_scale_checkbox, &QCheckBox::clicked, this,
            guard("update_histogram_scaling", [this] { update_histogram_scaling(); }));
    auto* checkbox_layout = new QHBoxLayout();
    checkbox_layout->addWidget(live_update);
    checkbox_layout->addWidget(log_scale_checkbox);
    checkbox_layout->addStretch(1);
    checkbox_layout->setContentsMargins(0, 0, 5, 0);
    checkbox_layout->setSpacing(10);

    apply_adjust_button = new TPushButton("APPLY");
    connect(apply_adjust_button, &QPushButton::clicked, this, guard("apply_adjustment", [this] { apply_adjustment(); }));
    reset_all_button = new TPushButton("RESET ALL");
    reset_all_button->setWarningButton(true);
    connect(reset_all_button, &QPushButton::clicked, this, guard("reset_all", [this] { reset_all(); }));

    auto* slider_layout = new QVBoxLayout();
    for (auto* s : {min_slider, max_slider, brightness_slider, contrast_slider}) slider_layout->addWidget(s, 0, Qt::AlignTop);
    slider_layout->setContentsMargins(0, 0, 0, 0);
    slider_layout->setSpacing(0);
    auto* choose_channel_layout = new QHBoxLayout();
    choose_channel_layout->addWidget(channel_label, 0, Qt::AlignLeft);
    choose_channel_layout->addWidget(channel_picker, 0, Qt::AlignLeft);
    choose_channel_layout->addStretch(1);
    choose_channel_layout->setContentsMargins(1, 1, 1, 1);
    choose_channel_layout->setSpacing(2);

    levels_chart = new HistogramWidget(std::nullopt, std::nullopt);
    // Not wrapped in guard, as the index must reach the handler. Setting the picker there leads on
    // to update_slider_and_label through the picker's own signal.
    connect(levels_chart, &HistogramWidget::oneColorVisible, this,
            [this](int index) { tarnel::guarded("set_color_spinbox", [&] { set_color_spinbox(index); }); });

    auto* button_layout = new QHBoxLayout();
    button_layout->addWidget(apply_adjust_button);
    button_layout->addWidget(reset);
    button_layout->addWidget(reset_all_button);
    button_layout->setContentsMargins(0, 0, 0, 0);
    button_layout->setSpacing(2);
    auto* layout = new QVBoxLayout();
    layout->addWidget(levels_chart);
    layout->addLayout(choose_channel_layout);
    layout->addLayout(slider_layout);
    // Takes up the spare height, so the check boxes and buttons stay at the bottom edge.
    layout->addStretch(10);
    layout->addLayout(checkbox_layout);
    layout->addLayout(button_layout);
    layout->setContentsMargins(4, 10, 4, 5);
    layout->setSpacing(3);

    auto* group_box = new QGroupBox("IMAGE ADJUSTMENTS");
    // The widgets were made without parents; installing the layout gives those in it and in its
    // nested layouts to the group box, which then deletes them. The grid does the same for the
    // group box itself.
    group_box->setLayout(layout);
    group_box->setStyleSheet(
        "QGroupBox { background-color: none; border: 0px solid black; margin: 1ex 0 0 0; font-size: 10px; "
        "border-radius: 0px; }\n"
        "QGroupBox::title { subcontrol-origin: margin; padding: 0 5px; }\n");
    auto* grid_layout = new QGridLayout();
    grid_layout->addWidget(group_box);
    grid_layout->setContentsMargins(1, 5, 1, 1);
    setLayout(grid_layout);
    // Style sheets pass down to child widgets, so this one call styles both check boxes.
    setStyleSheet(_get_checkbox_style("gray"));
}

QString ImageAdjustmentWidget::_get_checkbox_style(const QString& color) {
    return QStringLiteral(
               "QCheckBox { font: 10px; margin-right: 15px; }\n"
               "QCheckBox::indicator { width: 10px; height: 10px; background-color: rgba(255,255,255,0); "
               "border: 1px solid black; border-radius: 0px; }\n"
               "QCheckBox::indicator::checked { width: 10px; height: 10px; background-color: %1; "
               "border: 1px solid black; border-radius: 0px; }\n")
        .arg(color);
}
