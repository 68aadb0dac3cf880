#pragma once
// The training panel: pick a task, set the hyperparameters (filled once from
// the TRAIN section of the configuration), choose training and validation
// documents and start a run. Starting stops at building the training
// configuration, which is not offered yet; the failure is shown and the panel
// keeps working.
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
    // Makes the model, reads both lists, then asks for the configuration; the
    // failure that ends it is shown through _show_failure.
    void start_training();

protected:
    virtual void _show_failure(const QString& title, const QString& message);
};
