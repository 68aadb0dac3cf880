/*
 * Builds the training form from the configuration and, on a click, makes the network on a thread
 * of its own so the window stays responsive. start_training locks the button and hands the factory
 * to a one-thread pool; the worker leaves the network or its exception in a shared MadeModel. The
 * worker's finished signal then leads to _model_made, which unlocks the button and reports a
 * failure. _starting is set from the click until that moment, so preparations do not overlap.
 */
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
#include <exception>

#include "lib/pool_threads.h"
#include "lib/task_runner.h"
#include "utils/errors.h"
#include "utils/pool_hand_over.h"
#include "utils/qt_guard.h"
#include "widgets/path_chooser.h"
#include "widgets/plain_text.h"

namespace {
constexpr const char* kStart = "Start Training";
constexpr const char* kPreparing = "Preparing the network\u2026";

// The range and the decimals are set before the value because the box clamps and rounds what it is
// given: with Qt's default of two decimals, a rate of 0.0001 would be stored as 0.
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
    // One thread, so one factory call runs at a time.
    _model_thread.setMaxThreadCount(1);
    tarnel::make_pool_threads_now(_model_thread);  // handed work while the back end may be loading
    train_task_combobox = new QComboBox();
    train_task_combobox->addItems({"Cell Detection", "Synapse Detection"});

    learning_rate_label = new QLabel("Learning Rate");
    learning_rate_spinbox = rate_box(config.number("TRAIN.LEARNING_RATE"));
    weight_decay_label = new QLabel("Weight Decay");
    weight_decay_spinbox = rate_box(config.number("TRAIN.WEIGHT_DECAY"));
    optimizer_label = new QLabel("Optimizer");
    optimizer_combobox = new QComboBox();
    optimizer_combobox->addItems({"AdamW", "Adam", "SGD", "SDGM"});
    // The box is not editable, so a configured name that is not in the list leaves the first
    // entry, AdamW, selected.
    optimizer_combobox->setCurrentText(QString::fromStdString(config.text("TRAIN.OPTIMIZER")));
    scheduler_label = new QLabel("Scheduler");
    scheduler_combobox = new QComboBox();
    scheduler_combobox->addItem("cosine_annealing");
    // With a single entry, any other configured scheduler still shows cosine_annealing.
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
    start_train = new QPushButton(kStart);
    connect(start_train, &QPushButton::clicked, this, [this] { start_training(); });

    auto* form = new QFormLayout();
    form->addRow(learning_rate_label, learning_rate_spinbox);
    form->addRow(weight_decay_label, weight_decay_spinbox);
    form->addRow(optimizer_label, optimizer_combobox);
    form->addRow(scheduler_label, scheduler_combobox);
    form->addRow(n_epochs_label, n_epochs_spinbox);
    // The checkbox carries its own text, so the label column stays empty.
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
    // The widgets were created without a parent; installing the layout makes them children of the
    // panel, which then deletes them.
    setLayout(layout);
}

void TrainWidget::get_updated_train_cfg() const { throw tarnel::NotImplementedError(); }

// What the panel's thread made: the network, or how making it failed.
struct TrainWidget::MadeModel {
    // Stays null when the factory throws.
    std::shared_ptr<torch::nn::Module> model;
    // Carries the exception from the worker thread to _model_made, which rethrows it there.
    std::exception_ptr failure;
};

// Blocks until a factory call in progress has returned, so closing the panel during a preparation
// waits for it.
TrainWidget::~TrainWidget() { _model_thread.waitForDone(); }

// Returns as soon as the work is handed over; the outcome arrives later in _model_made.
void TrainWidget::start_training() {
    // The disabled button stops further clicks, and the flag also stops direct calls.
    if (_starting) return;
    _starting = true;
    start_train->setEnabled(false);
    start_train->setText(kPreparing);
    // Shared by the worker and the finished handler, so it lives until both have let go of it.
    auto made = std::make_shared<MadeModel>();
    // The factory is captured as a copy, so the worker thread does not touch the widget's members.
    auto* worker = new Worker([init = _init_model, made](const QVariantMap&) {
        try {
            // An empty std::function would throw bad_function_call; this gives the user a readable
            // reason instead.
            if (!init) throw tarnel::RuntimeError("No model back end is available to train.");
            made->model = init();
        } catch (...) {
            // Whatever the factory throws is kept here, so it does not leave the worker's
            // function.
            made->failure = std::current_exception();
        }
        return QVariant();
    });
    // Connected before the start, so even a factory that returns at once is heard. With the panel
    // as context object, the handler runs in the panel's thread, and the connection ends with the
    // panel.
    connect(worker->signals_, &WorkerSignals::finished, this, [this, made] { _model_made(*made); });
    tarnel::start_in(_model_thread, worker);
}

// Unlocks the panel before looking at the result, so a failure further down still leaves a button
// that can be clicked again.
void TrainWidget::_model_made(const MadeModel& made) {
    _starting = false;
    start_train->setEnabled(true);
    start_train->setText(kStart);
    // A click must never end the program: the failure that ends it is
    // reported on one diagnostic line and shown to the user.
    QString failure;
    tarnel::guarded("start_training", [&] {
        try {
            // Rethrown here so that a failure from the worker and one raised below pass through
            // the same handlers.
            if (made.failure) std::rethrow_exception(made.failure);
            const QStringList training = train_picker->get_files();
            const QStringList validation = validation_picker->get_files();
            get_updated_train_cfg();
        } catch (const tarnel::NotImplementedError&) {
            failure = "Training runs cannot be started from the workbench yet.";
            throw;
        } catch (const std::exception& e) {
            // The text is copied out because the exception is gone once the guarded block ends.
            // The rethrow still lets guarded see the failure.
            failure = QString::fromStdString(e.what());
            throw;
        }
    });
    // The box opens only after the first guarded block has ended, and has a guard of its own
    // because showing it can fail too. An exception that is not a std::exception leaves the text
    // empty, so no box appears.
    if (!failure.isEmpty()) tarnel::guarded("start_training", [&] { _show_failure("Start Training", failure); });
}

// exec() waits until the user closes the box, while events go on being handled.
void TrainWidget::_show_failure(const QString& title, const QString& message) {
    tarnel::plain_message_box(QMessageBox::Warning, title, message, QMessageBox::Ok, this)->exec();
}
