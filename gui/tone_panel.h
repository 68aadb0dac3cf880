#pragma once
// The "IMAGE ADJUSTMENTS" panel: for each colour channel of the active piece a
// display range (MIN, MAX) or, equivalently, a BRIGHTNESS and a CONTRAST, held
// in one shared ChannelAdjustment record per channel and handed to the shell
// through adjustment_changed, at once with INSTANT APPLY or on APPLY. The
// histogram strip above the sliders shows the image's histograms and the range.
#include <QGroupBox>
#include <QMetaType>
#include <QSlider>
#include <QWidget>
#include <memory>
#include <set>
#include <vector>

#include "state/channel_adjustment.h"
#include "state/channel_histogram.h"
#include "utils/number.h"

class QCheckBox;
class QComboBox;
class QLabel;
class HistogramWidget;
class Piece;
class TPushButton;

Q_DECLARE_METATYPE(ChannelAdjustmentList)

// A horizontal slider in a group box titled with what it sets.
class SliderWithLabel : public QWidget {
    Q_OBJECT
public:
    SliderWithLabel(const QString& name, int min_val, int max_val, int init_val, int tick_interval);

    int value() const;
    // A real is limited to the slider's range, then truncated toward zero.
    void set_slider_value(double val);
    void emit_val_changed();

    QSlider* slider = nullptr;

signals:
    void valueChanged(int value);
};

class ImageAdjustmentWidget : public QWidget {
    Q_OBJECT
public:
    ImageAdjustmentWidget();

    // --- resets, piece binding, histogram relay ---------------------------
    // RESET ALL, then no bars and all three colours shown again.
    virtual void resetHistogramAndSliders();
    void update_histogram_scaling();
    // The piece's histograms, one per image channel, in channel order.
    void generate_histograms(const std::vector<ChannelHistogram>& histograms);
    // Takes the piece's own three records; none changes nothing. IndexError,
    // before anything changes, for a piece with fewer than three records.
    void set_sliders_from_piece(const std::shared_ptr<Piece>& piece);
    virtual void reset_channel();
    virtual void reset_all();

    // --- range and brightness-contrast coupling ---------------------------
    std::pair<double, double> _min_max() const;
    std::pair<double, double> _brightnes_contrast() const;
    virtual void update_lines();
    virtual void _validate_min_slider();
    virtual void _validate_max_slider();
    virtual void adjust_min_max();
    virtual void adjust_brightness_contrast();
    virtual void update_slider_and_label();
    void _disable_slider_signals(bool val);

    // --- records and emission ---------------------------------------------
    // Writes the pair into the current channel's record; emits it when live.
    virtual void _adjust_bright_contrast(tarnel::Number brightness, tarnel::Number contrast);
    // Emits the pending records, red, green, blue, possibly none.
    virtual void apply_adjustment();
    ChannelAdjustmentList get_current_adjustments() const;

    static QString _get_checkbox_style(const QString& color);

    ChannelAdjustmentPtr red;
    ChannelAdjustmentPtr green;
    ChannelAdjustmentPtr blue;
    std::set<int> modified_color_channels;
    SliderWithLabel* min_slider = nullptr;
    SliderWithLabel* max_slider = nullptr;
    SliderWithLabel* brightness_slider = nullptr;
    SliderWithLabel* contrast_slider = nullptr;
    QLabel* channel_label = nullptr;
    QComboBox* channel_picker = nullptr;
    TPushButton* reset = nullptr;
    QCheckBox* live_update = nullptr;
    QCheckBox* log_scale_checkbox = nullptr;
    TPushButton* apply_adjust_button = nullptr;
    TPushButton* reset_all_button = nullptr;
    HistogramWidget* levels_chart = nullptr;

public slots:
    virtual void set_color_spinbox(int index);

signals:
    void adjustment_changed(ChannelAdjustmentList adjustments);

private:
    bool _live() const;
    // The current channel's record field, by the picker's text; null for none.
    ChannelAdjustmentPtr* _current_record();
    int _current_channel() const;
};
