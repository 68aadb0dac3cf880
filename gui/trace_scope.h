#pragma once
// The ABR viewer: one experiment as a stack of traces, loudest on top, over a
// time axis, with a grey drag handle per trace that shifts it up or down and
// a peak and a notch marker per wave that the user drags along the trace.
// Handles and markers write into the waveforms directly; nothing is signalled
// to the shell. Every step that cannot be computed is left undone.
#include <QColor>
#include <QPoint>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/trace_scope_geometry.h"
#include "state/abr_experiment.h"

class QLabel;
class QPainter;
class QVBoxLayout;

// A marker of one peak or notch of a waveform.
class PointWidget : public QWidget {
    Q_OBJECT
public:
    // RuntimeError "Type must be peak or notch" for another type; IndexError
    // when the waveform has no entry point_number in that list.
    PointWidget(std::shared_ptr<ABRWaveform> waveform, int point_number, QWidget* parent = nullptr,
                std::optional<QColor> color = std::nullopt, std::string type = "peak");

    std::shared_ptr<ABRWaveform> waveform;
    int point_number;
    std::optional<QColor> color;
    std::string type;
    bool dragging = false;
    QPoint startPos;
    QPainter* painter = nullptr;  // the paint event's painter while it runs
    QLabel* label = nullptr;

    // The sample under a marker whose left edge is at x (viewer coordinates).
    // ZeroDivisionError for a trace of fewer than two samples or an x_scale of 0.
    int64_t _waveform_index_from_global_position(double global_x) const;
    void set_pos(double x, double y);
    // Puts the marker on its point; does nothing when it cannot be placed.
    void move_to_init_position();
    // The same with the experiment's normalisation factor taken by the caller.
    void _place(double normalization_factor);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _drag_step(QPoint global);
};

// A handle that shifts one trace vertically.
class DraggableWidget : public QWidget {
    Q_OBJECT
public:
    explicit DraggableWidget(std::shared_ptr<ABRWaveform> waveform, QWidget* parent = nullptr);

    std::shared_ptr<ABRWaveform> waveform;
    bool dragging = false;
    QPoint startPos{0, 0};
    QLabel* label = nullptr;

    void set_pos(double x, double y);
    void set_y_pos_from_waveform() {}

signals:
    void deltaPosition(double dy);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class ARBViewerWidget : public QWidget {
    Q_OBJECT
public:
    ARBViewerWidget();

    QPainter* painter = nullptr;  // the paint event's painter while it runs
    std::shared_ptr<ABRExperiment> experiment;
    bool is_blinded = true;
    // What the experiment's frequency is held in; set with the experiment.
    trace_scope::FrequencyUnit frequency_unit = trace_scope::FrequencyUnit::kilohertz;
    std::vector<DraggableWidget*> drag_widgets;
    std::vector<PointWidget*> peak_widgets;

    void set_experiment(std::shared_ptr<ABRExperiment> experiment);
    void set_y_scale(double scale);
    void set_x_scale(double scale);
    void update_peak_widgets_on_resize();
    void clear_peak_widgets();
    void reset_peak_widgets();
    void reset_drag_widget_positions();
    // Baselines of the traces, loudest first; none without an experiment.
    std::optional<std::vector<double>> get_waveforms_y_positions() const;

    void _paint_waveforms();
    void _paint_axes();
    void _paint_freq();
    void _paint_response_thr_hint();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // An experiment with at least one waveform.
    bool _has_traces() const { return experiment && !experiment->get_waveforms().empty(); }
};
