#pragma once
// The training panel: pick a task, set the hyperparameters (filled once from
// the TRAIN section of the configuration), choose training and validation
// documents and start a run. The new network is made on a thread of the
// panel's own (the model back end may still be loading), the window live
// meanwhile; starting then stops at building the training configuration,
// which is not offered yet; the failure is shown and the panel keeps working.
#include <QThreadPool>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/config_defaults.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TFilePickerWidget;
namespace torch::nn {
class Module;
}

class TrainWidget : public QWidget {
    Q_OBJECT
public:
    // KeyError naming a TRAIN key the configuration lacks; no panel then.
    // `init_model` makes the new network a run starts from (the model back
    // end's initialisation); without one, starting says there is none.
    explicit TrainWidget(const tarnel::config::ConfigTree& cfg,
                         std::function<std::shared_ptr<torch::nn::Module>()> init_model = nullptr);
    // Waits for a network being made.
    ~TrainWidget() override;

    // The training configuration built from the panel: not offered yet, it
    // raises NotImplementedError without a message.
    void get_updated_train_cfg() const;

    tarnel::config::ConfigTree config;
    QComboBox* train_task_combobox;
    QLabel* learning_rate_label;
    QDoubleSpinBox* learning_rate_spinbox;
    QLabel* weight_decay_label;
    QDoubleSpinBox* weight_decay_spinbox;
    QLabel* optimizer_label;
    QComboBox* optimizer_combobox;
    QLabel* scheduler_label;
    QComboBox* scheduler_combobox;
    QLabel* n_epochs_label;
    QSpinBox* n_epochs_spinbox;
    QCheckBox* mixed_precision_checkbox;
    QLabel* save_path_label;
    QLineEdit* save_path_edit;
    TFilePickerWidget* train_picker;
    TFilePickerWidget* validation_picker;
    QPushButton* start_train;

    // The model back end's initialisation; tests count its calls.
    std::function<std::shared_ptr<torch::nn::Module>()> _init_model;

public slots:
    // Makes the model on the panel's thread, with "Start Training" off and
    // saying so; then reads both lists and asks for the configuration. The
    // failure that ends it is shown through _show_failure. A click while a
    // start is under way does nothing.
    void start_training();
    // Whether a start is under way (its network being made).
    bool starting() const { return _starting; }

protected:
    virtual void _show_failure(const QString& title, const QString& message);

private:
    struct MadeModel;
    void _model_made(const MadeModel& made);

    QThreadPool _model_thread;
    bool _starting = false;
};
