#include "gui/learning_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "utils/errors.h"
#include "utils/qt_guard.h"
#include "widgets/path_chooser.h"
#include "widgets/plain_text.h"

namespace {
QDoubleSpinBox* rate_box(double value) {
    auto* box = new QDoubleSpinBox();
    box->setMinimum(0);
    box->setMaximum(1);
    box->setSingleStep(0.0001);
    box->setDecimals(5);
    box->setValue(value);
    return box;
}
}  // namespace

TrainWidget::TrainWidget(const tarnel::config::ConfigTree& cfg,
                         std::function<std::shared_ptr<torch::nn::Module>()> init_model)
    : QWidget(nullptr), config(cfg), _init_model(std::move(init_model)) {
    train_task_combobox = new QComboBox();
    train_task_combobox->addItems({"Cell Detection", "Synapse Detection"});

    learning_rate_label = new QLabel("Learning Rate");
    learning_rate_spinbox = rate_box(config.number("TRAIN.LEARNING_RATE"));
    weight_decay_label = new QLabel("Weight Decay");
    weight_decay_spinbox = rate_box(config.number("TRAIN.WEIGHT_DECAY"));
    optimizer_label = new QLabel("Optimizer");
    optimizer_combobox = new QComboBox();
    optimizer_combobox->addItems({"AdamW", "Adam", "SGD", "SDGM"});
    optimizer_combobox->setCurrentText(QString::fromStdString(config.text("TRAIN.OPTIMIZER")));
    scheduler_label = new QLabel("Scheduler");
    scheduler_combobox = new QComboBox();
    scheduler_combobox->addItem("cosine_annealing");
    scheduler_combobox->setCurrentText(QString::fromStdString(config.text("TRAIN.SCHEDULER")));
    n_epochs_label = new QLabel("Number of Epochs");
    n_epochs_spinbox = new QSpinBox();
    n_epochs_spinbox->setMinimum(0);
    n_epochs_spinbox->setMaximum(1000000);
    // Clamp before converting: the configured count may lie beyond int.
    n_epochs_spinbox->setValue(
        static_cast<int>(std::clamp<std::int64_t>(config.integer("TRAIN.N_EPOCHS"), 0, 1000000)));
    mixed_precision_checkbox = new QCheckBox("Mixed Precision");
    mixed_precision_checkbox->setChecked(config.flag("TRAIN.MIXED_PRECISION"));
    save_path_label = new QLabel("Save Path");
    save_path_edit = new QLineEdit(QString::fromStdString(config.text("TRAIN.SAVE_PATH")));

    train_picker = new TFilePickerWidget("Training Data");
    validation_picker = new TFilePickerWidget("Validation Data");
    start_train = new QPushButton("Start Training");
    connect(start_train, &QPushButton::clicked, this, [this] { start_training(); });

    auto* form = new QFormLayout();
    form->addRow(learning_rate_label, learning_rate_spinbox);
    form->addRow(weight_decay_label, weight_decay_spinbox);
    form->addRow(optimizer_label, optimizer_combobox);
    form->addRow(scheduler_label, scheduler_combobox);
    form->addRow(n_epochs_label, n_epochs_spinbox);
    form->addRow(static_cast<QWidget*>(nullptr), mixed_precision_checkbox);
    form->addRow(save_path_label, save_path_edit);
    auto* group = new QGroupBox("Hyperparameters");
    group->setLayout(form);
    auto* hyperparameters = new QVBoxLayout();
    hyperparameters->addWidget(group);

    auto* layout = new QVBoxLayout();
    layout->addWidget(train_task_combobox);
    layout->addLayout(hyperparameters);
    layout->addWidget(train_picker);
    layout->addWidget(validation_picker);
    layout->addWidget(start_train);
    setLayout(layout);
}

void TrainWidget::get_updated_train_cfg() const { throw tarnel::NotImplementedError(); }

void TrainWidget::start_training() {
    // A click must never end the program: the failure that ends it is
    // reported on one diagnostic line and shown to the user.
    QString failure;
    tarnel::guarded("start_training", [&] {
        try {
            if (!_init_model) throw tarnel::RuntimeError("No model back end is available to train.");
            const auto model = _init_model();
            const QStringList training = train_picker->get_files();
            const QStringList validation = validation_picker->get_files();
            get_updated_train_cfg();
        } catch (const tarnel::NotImplementedError&) {
            failure = "Training runs cannot be started from the workbench yet.";
            throw;
        } catch (const std::exception& e) {
            failure = QString::fromStdString(e.what());
            throw;
        }
    });
    if (!failure.isEmpty()) tarnel::guarded("start_training", [&] { _show_failure("Start Training", failure); });
}

void TrainWidget::_show_failure(const QString& title, const QString& message) {
    tarnel::plain_message_box(QMessageBox::Warning, title, message, QMessageBox::Ok, this)->exec();
}
