/*
 * Builds the evaluation panel and turns its clicks and edits into signals. The constructor reads
 * the start values from the configuration, creates the controls, then lays them out and links
 * them, in that order, since the later steps use the widgets made earlier. User input travels from
 * a control through an emit method to a signal of the panel. Calls from outside go the other way
 * and set the controls; a model set this way is shown without a report, while changed thresholds
 * are reported like a user's edit.
 */
#include "gui/inference_panel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <iostream>

#include "platform/colors.h"
#include "utils/errors.h"
#include "widgets/tapper.h"

namespace {

// The seven values the panel starts from, read before anything is built.
struct EvalStart {
    // Fractions on the spin boxes' scale of 0 to 1, unlike setThresholdValues, which takes
    // hundredths.
    double cell, nms;
    bool red, green, blue, live_update, quick_eval;
};

// Collects the values in one place so that a bad configuration fails early. The finite check comes
// last, so a missing key or a wrong kind is reported ahead of a threshold that is not finite.
EvalStart read_start(const tarnel::config::ConfigTree& config) {
    EvalStart s{};
    s.cell = config.number("EVAL.CELL_THRESHOLD");
    s.nms = config.number("EVAL.NMS_THRESHOLD");
    s.red = config.flag("EVAL.USE_RED");
    s.green = config.flag("EVAL.USE_GREEN");
    s.blue = config.flag("EVAL.USE_BLUE");
    s.live_update = config.flag("EVAL.LIVE_UPDATE");
    s.quick_eval = config.flag("EVAL.QUICK_EVAL");
    if (!std::isfinite(s.cell) || !std::isfinite(s.nms)) throw tarnel::ValueError("threshold must be a finite number");
    return s;
}

}  // namespace

EvalWidget::EvalWidget(const tarnel::config::ConfigTree& cfg) : QWidget() {
    // May throw, so it stands before the first new: no control has been created by then.
    const EvalStart start = read_start(cfg);
    config = cfg;
    // A range of 0 to 1 gives the slider positions 0 to 100, one per step of 0.01.
    cell_threshold_spinbox = new NamedSliderSpinBox("CELL THRESHOLD", 0, 1, 0.01, start.cell);
    nms_threshold_spinbox = new NamedSliderSpinBox("NMS THRESHOLD", 0, 1, 0.01, start.nms);
    channel_group = new QGroupBox("Analysis Channels");
    auto channel_box = [this](const char* text, bool checked, const QColor& color) {
        auto* box = new QCheckBox(text);
        box->setChecked(checked);
        box->setStyleSheet(_get_checkbox_style(color));
        return box;
    };
    use_red_checkbox = channel_box("RED", start.red, tarnel::colors::RED);
    use_green_checkbox = channel_box("GREEN", start.green, tarnel::colors::GREEN);
    use_blue_checkbox = channel_box("BLUE", start.blue, tarnel::colors::BLUE);
    // The other controls get a parent through the layouts, which then deletes them. These two are
    // never laid out, so unique_ptr has to free them.
    live_update_checkbox = std::make_unique<QCheckBox>("Live Update");
    live_update_checkbox->setChecked(start.live_update);
    quick_eval_checkbox = std::make_unique<QCheckBox>("Quick Eval");
    quick_eval_checkbox->setChecked(start.quick_eval);
    model_select = new ModelFileSelector();
    model_select->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Passes the chooser's signal on as the panel's own, so listeners need only know the panel.
    connect(model_select, &ModelFileSelector::modelFileSelected, this,
            [this](const QString& path) { emitModelFileSelected(path); });
    clear_model_button = new TPushButton("DEL MDL");
    clear_model_button->setWarningButton(true);
    choose_defualt_model_button = new TPushButton("DEFUALT");
    quick_eval = new TPushButton("SNAPSHOT");
    run_detection = new TPushButton("RUN ANALYSIS");
    assign_freq_button = new TPushButton("ASSIGN FREQ");
    set_gt = new TPushButton("SET ALL GT");
    set_gt->setWarningButton(true);
    // Both calls use the widget pointers set above, so a new control must be created before this
    // point.
    _create_layouts();
    _link_signals();
}

// Nests the groups into one column: model chooser, model buttons, thresholds, channels, then the
// run buttons. Installing the layouts also gives the widgets their parents, and with them their
// owner.
void EvalWidget::_create_layouts() {
    auto* color_checkbox_layout = new QVBoxLayout();
    color_checkbox_layout->addWidget(use_red_checkbox);
    color_checkbox_layout->addWidget(use_green_checkbox);
    color_checkbox_layout->addWidget(use_blue_checkbox);
    color_checkbox_layout->setContentsMargins(0, 0, 0, 0);
    color_checkbox_layout->setSpacing(0);
    channel_group->setLayout(color_checkbox_layout);

    auto* run_layout = new QVBoxLayout();
    run_layout->addWidget(quick_eval);
    run_layout->addWidget(assign_freq_button);
    run_layout->addWidget(set_gt);
    run_layout->addWidget(run_detection);
    run_layout->setSpacing(5);
    run_layout->setContentsMargins(0, 0, 0, 0);

    auto* model_button_layout = new QHBoxLayout();
    model_button_layout->addWidget(choose_defualt_model_button);
    model_button_layout->addWidget(clear_model_button);
    model_button_layout->setContentsMargins(0, 0, 0, 0);
    model_button_layout->setSpacing(2);

    auto* threshold_layout = new QVBoxLayout();
    threshold_layout->addWidget(cell_threshold_spinbox);
    threshold_layout->addWidget(nms_threshold_spinbox);

    auto* layout = new QVBoxLayout();
    layout->addWidget(model_select);
    layout->addLayout(model_button_layout);
    layout->addLayout(threshold_layout);
    layout->addWidget(channel_group);
    // Takes up the spare height, which pushes the run buttons towards the bottom of the panel.
    layout->addStretch(10000);
    layout->addLayout(run_layout);
    layout->setAlignment(Qt::AlignTop);
    setLayout(layout);
}

void EvalWidget::_link_signals() {
    connect(clear_model_button, &QPushButton::clicked, this, [this] { emitModelDeletedSignal(); });
    connect(quick_eval, &QPushButton::clicked, this, [this] { emitRunSnapshot(); });
    connect(run_detection, &QPushButton::clicked, this, [this] { emitRunFullAnalysis(); });
    connect(choose_defualt_model_button, &QPushButton::clicked, this, [this] { emitDefaultModelSelected(); });
    // QCheckBox::clicked fires for a user's click but not for setChecked, so setting the box from
    // code sends no liveUpdate.
    connect(live_update_checkbox.get(), &QCheckBox::clicked, this, [this] { emit_liveUpdate(); });
    // Both thresholds lead to the same method, which reads the two controls afresh; the position
    // carried by valueChanged is not used.
    connect(cell_threshold_spinbox, &NamedSliderSpinBox::valueChanged, this, [this] { emit_thresholdSliderChanged(); });
    connect(nms_threshold_spinbox, &NamedSliderSpinBox::valueChanged, this, [this] { emit_thresholdSliderChanged(); });
}

QString EvalWidget::_get_checkbox_style(const QColor& color) const {
    return tarnel::inference::channel_style(color.red(), color.green(), color.blue());
}

void EvalWidget::emitDefaultModelSelected() {
    std::cout << "emitted default model selected" << std::endl;
    emit defaultModelSelected();
}

void EvalWidget::emitRunSnapshot() {
    std::cout << "emitted run selected " << std::endl;
    emit runSnapshot();
}

void EvalWidget::emitRunFullAnalysis() {
    std::cout << "emitted run full analysis" << std::endl;
    emit runFullAnalysis();
}

void EvalWidget::emitModelDeletedSignal() {
    std::cout << "emitted model deleted signal " << std::endl;
    emit modelDeletedSignal();
}

void EvalWidget::emitModelFileSelected(const QString& x) { emit modelFileSelected(x); }

void EvalWidget::emit_liveUpdate() { emit liveUpdate(live_update_checkbox->checkState() == Qt::Checked); }

void EvalWidget::emit_thresholdSliderChanged() {
    // The NMS threshold goes first, and both are fractions taken from the spin boxes: cell 0.50
    // with NMS 0.30 sends (0.30, 0.50).
    emit thresholdSliderChanged(std::make_pair(nms_threshold_spinbox->value(), cell_threshold_spinbox->value()));
}

void EvalWidget::setModel(const QString& file_path) {
    std::cout << "SET MODEL TO:  " << file_path.toStdString() << std::endl;
    // set_file emits modelFileSelected, which the panel would pass on as if the user had chosen a
    // file. Blocking affects the chooser object alone, so its label still updates.
    model_select->blockSignals(true);
    model_select->set_file(file_path);
    model_select->blockSignals(false);
}

// Emits nothing itself; modelDeletedSignal comes from the button's click.
void EvalWidget::deleteModel() {
    model_select->remove_file();
    // A deleted model is no longer the panel's model.
    model_select->file_path.reset();
}

void EvalWidget::setThresholdValues(double cell, double nms) {
    // Both are tested before either is set, so a bad NMS value cannot leave a new cell threshold
    // behind.
    if (!std::isfinite(cell) || !std::isfinite(nms)) throw tarnel::ValueError("threshold must be a finite number");
    // Each call that changes its control is reported at once, so listeners can see a mixed pair in
    // between. From cell 0.50 and NMS 0.30, setThresholdValues(60, 40) sends (0.30, 0.60) and then
    // (0.40, 0.60).
    cell_threshold_spinbox->setValue(cell);
    nms_threshold_spinbox->setValue(nms);
    update();
}

// Gives the path stored in the chooser, not the label's text; nullopt before any choice and after
// deleteModel.
std::optional<QString> EvalWidget::get_model_filename() const { return model_select->file_path; }

// In the order red, green, blue: with red and blue checked and green not, the result is {false,
// true, false}.
std::array<bool, 3> EvalWidget::get_use_channel_state() const {
    return {use_red_checkbox->checkState() != Qt::Checked, use_green_checkbox->checkState() != Qt::Checked,
            use_blue_checkbox->checkState() != Qt::Checked};
}
