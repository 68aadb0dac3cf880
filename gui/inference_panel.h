#pragma once
// The evaluation panel: the detector's model file (or the default model), the
// cell and NMS thresholds, the analysed channels, and the snapshot and full
// analysis requests. It runs nothing itself: every request is a signal that
// the shell serves.
#include <QCheckBox>
#include <QString>
#include <QTextEdit>
#include <QVariantList>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "platform/config_defaults.h"

class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QSlider;
class TPushButton;

namespace tarnel::inference {

// The text after the last '/' (empty when the path ends with one).
QString base_name(const QString& path);
// The style sheet of a channel check box whose checked indicator has `color`.
QString channel_style(int red, int green, int blue);

}  // namespace tarnel::inference

// A titled slider (hundredths) and spin box (two decimals) that follow each
// other and report each change once.
class NamedSliderSpinBox : public QWidget {
    Q_OBJECT
public:
    // ValueError for a start value that is not finite.
    NamedSliderSpinBox(const QString& name, double min_val, double max_val, double step, double init_val);

    double value() const;
    // `value` in hundredths. ValueError, before anything changes, for a value
    // that is not finite; others are clamped to the range.
    void setValue(double value);

    QDoubleSpinBox* spinbox = nullptr;
    QSlider* slider = nullptr;

signals:
    void valueChanged(double position);

public slots:
    void update_slider_from_spinbox();
    void update_spinbox_from_slider();
    void emit_val_changed();
    void diable_signals();
    void enalbe_signals();
};

// The chooser's label: striped while no file is shown.
class TextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit TextEdit(const QString& text = QString());
    bool text_set = false;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Reports the path of a model file chosen in a file dialog; never opens it.
class ModelFileSelector : public QWidget {
    Q_OBJECT
public:
    ModelFileSelector();

    bool validate_model_file(const QString& file);
    // Shows the file's base name as plain text and emits the stored path.
    void set_file(const QString& file_path);
    void remove_file();

    std::optional<QString> file_path;
    QPushButton* button = nullptr;
    TextEdit* label = nullptr;

signals:
    void modelFileSelected(const QString& path);

public slots:
    // A cancelled dialog leaves the choice as it was.
    void select_file();

protected:
    // The file dialog; none when it was cancelled.
    virtual std::optional<QString> _choose_model_path();

};

class EvalWidget : public QWidget {
    Q_OBJECT
public:
    // Reads the seven EVAL keys first: KeyError naming a missing one,
    // TypeError for a wrong kind, ValueError for a threshold that is not finite.
    explicit EvalWidget(const tarnel::config::ConfigTree& config);

    // Shows a model without reporting it.
    void setModel(const QString& file_path);
    // Back to "NOT SET"; the path is forgotten too.
    void deleteModel();
    // Both in hundredths. ValueError, before anything changes, for a value
    // that is not finite.
    void setThresholdValues(double cell, double nms);
    std::optional<QString> get_model_filename() const;
    // True for a box that is NOT checked (callers read true as "leave out").
    std::array<bool, 3> get_use_channel_state() const;

    tarnel::config::ConfigTree config;
    NamedSliderSpinBox* cell_threshold_spinbox = nullptr;
    NamedSliderSpinBox* nms_threshold_spinbox = nullptr;
    QGroupBox* channel_group = nullptr;
    QCheckBox* use_red_checkbox = nullptr;
    QCheckBox* use_green_checkbox = nullptr;
    QCheckBox* use_blue_checkbox = nullptr;
    // In no layout; owned by the panel.
    std::unique_ptr<QCheckBox> live_update_checkbox;
    std::unique_ptr<QCheckBox> quick_eval_checkbox;
    ModelFileSelector* model_select = nullptr;
    TPushButton* clear_model_button = nullptr;
    TPushButton* choose_defualt_model_button = nullptr;
    TPushButton* quick_eval = nullptr;
    TPushButton* run_detection = nullptr;
    TPushButton* assign_freq_button = nullptr;
    TPushButton* set_gt = nullptr;

signals:
    // (NMS threshold, cell threshold).
    void thresholdSliderChanged(const std::pair<double, double>& thresholds);
    void modelFileSelected(const QString& path);
    void defaultModelSelected();
    void modelDeletedSignal();
    void liveUpdate(bool on);
    void runSnapshot();
    void runFullAnalysis();
    void setEvalChannels(const QVariantList& channels);

public slots:
    void emitDefaultModelSelected();
    void emitRunSnapshot();
    void emitRunFullAnalysis();
    void emitModelDeletedSignal();
    void emitModelFileSelected(const QString& x);
    void emit_liveUpdate();
    void emit_thresholdSliderChanged();

private:
    void _create_layouts();
    void _link_signals();
    QString _get_checkbox_style(const QColor& color) const;
};
