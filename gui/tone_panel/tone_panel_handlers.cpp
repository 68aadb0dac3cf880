// The panel's handlers: the coupling of the range and brightness-contrast
// sliders, the channel records and their emission, resets and piece binding.
#include <QCheckBox>
#include <QComboBox>

#include "gui/levels_chart.h"
#include "gui/tone_panel/tone_coupling.h"
#include "gui/tone_panel.h"
#include "state/piece.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace {

// Blocks the given labelled sliders' signals for one handler, in the order
// given, and unblocks them on every path out of it.
class BlockedSliders {
public:
    // Blocks the wrappers' valueChanged, not the QSliders inside them, so positions set meanwhile
    // still show.
    explicit BlockedSliders(std::initializer_list<SliderWithLabel*> sliders) : _sliders(sliders) {
        for (auto* s : _sliders) s->blockSignals(true);
    }
    // Signals are switched on outright, not put back to their earlier state: an inner instance
    // over the same slider would end an outer block early.
    ~BlockedSliders() {
        for (auto* s : _sliders) s->blockSignals(false);
    }
    // A copy would unblock the sliders at its own end while the first instance still counts on the
    // block.
    BlockedSliders(const BlockedSliders&) = delete;
    BlockedSliders& operator=(const BlockedSliders&) = delete;

private:
    std::vector<SliderWithLabel*> _sliders;
};

}  // namespace

// --- coupling --------------------------------------------------------------

std::pair<double, double> ImageAdjustmentWidget::_min_max() const {
    // The result may leave the 0–255 scale: brightness 0 and contrast -100 give -1152 to 1408.
    return tarnel::tone::range_of(brightness_slider->value(), contrast_slider->value());
}

std::pair<double, double> ImageAdjustmentWidget::_brightnes_contrast() const {
    // Needs MAX above MIN, which the validators see to before adjust_min_max calls this. For 64
    // and 192 it gives brightness 0 and contrast 30.1.
    return tarnel::tone::brightness_contrast_of(min_slider->value(), max_slider->value());
}

void ImageAdjustmentWidget::_disable_slider_signals(bool val) {
    for (auto* s : {brightness_slider, contrast_slider, min_slider, max_slider}) s->blockSignals(val);
}

void ImageAdjustmentWidget::_validate_max_slider() {
    // The slider being moved wins: with MAX at 150, moving MIN to 200 sets MAX to 201. Blocking
    // keeps that correction from starting MAX's own handlers.
    BlockedSliders blocked{brightness_slider, contrast_slider, min_slider, max_slider};
    const int m = min_slider->value(), M = max_slider->value();
    if (M <= m) {
        max_slider->set_slider_value(m + 1);
        max_slider->update();
        max_slider->repaint();
    }
}

void ImageAdjustmentWidget::_validate_min_slider() {
    BlockedSliders blocked{brightness_slider, contrast_slider, min_slider, max_slider};
    const int m = min_slider->value(), M = max_slider->value();
    // The mirror case, where MAX is being moved: MAX 100 against MIN 120 sets MIN to 99.
    if (m >= M) {
        min_slider->set_slider_value(M - 1);
        min_slider->update();
        min_slider->repaint();
    }
}

void ImageAdjustmentWidget::adjust_min_max() {
    BlockedSliders blocked{brightness_slider, contrast_slider, min_slider, max_slider};
    const auto [brightness, contrast] = _brightnes_contrast();
    brightness_slider->set_slider_value(brightness);
    contrast_slider->set_slider_value(contrast);
    // The record gets the computed contrast, not the slider's whole number. For 0 to 255 the pair
    // is 0.5 and about 0.17: both sliders show 0, and the record holds brightness 0 and contrast
    // 0.17.
    _adjust_bright_contrast(brightness, contrast);
}

void ImageAdjustmentWidget::adjust_brightness_contrast() {
    const int brightness = brightness_slider->value(), contrast = contrast_slider->value();
    const auto [min_val, max_val] = _min_max();
    {
        // Without the block, MIN and MAX would recompute brightness and contrast from their
        // limited positions. At contrast -100 they stop at 0 and 256, which would turn the
        // contrast into 0. The block ends before the record is emitted, so receivers find the
        // signals on again.
        BlockedSliders blocked{min_slider, max_slider};
        min_slider->set_slider_value(min_val);
        max_slider->set_slider_value(max_val);
    }
    _adjust_bright_contrast(brightness, contrast);
}

void ImageAdjustmentWidget::update_lines() {
    const int c = _current_channel();
    // Taken from brightness and contrast, not from the MIN and MAX sliders, so lines may lie
    // beyond those sliders' ends.
    const auto [min_val, max_val] = _min_max();
    levels_chart->set_min_max(min_val, max_val, c);
    levels_chart->update();
}

void ImageAdjustmentWidget::update_slider_and_label() {
    ChannelAdjustmentPtr* record = _current_record();
    if (!record) return;
    const ChannelAdjustment values = **record;
    {
        // Loading a record must not count as an edit; unblocked, each step would write half-loaded
        // values back and mark the channel as modified.
        BlockedSliders blocked{brightness_slider, contrast_slider, min_slider, max_slider};
        brightness_slider->set_slider_value(values.brightness.as_double());
        contrast_slider->set_slider_value(values.contrast.as_double());
        // Reads the two sliders just set, so brightness and contrast have to come first.
        const auto [min_val, max_val] = _min_max();
        max_slider->set_slider_value(max_val);
        min_slider->set_slider_value(min_val);
    }
    // Called directly because the block above kept the sliders from triggering it.
    update_lines();
}

// Returns the address of the panel's own field, so a caller can change the record it points to or,
// as reset_channel does, put another in its place.
ChannelAdjustmentPtr* ImageAdjustmentWidget::_current_record() {
    const QString text = channel_picker->currentText();
    if (text == "Red") return &red;
    if (text == "Green") return &green;
    if (text == "Blue") return &blue;
    return nullptr;
}

int ImageAdjustmentWidget::_current_channel() const {
    const QString text = channel_picker->currentText().toLower();
    if (text == "red") return 0;
    if (text == "green") return 1;
    if (text == "blue") return 2;
    // Unlike _current_record, an unknown name is an error here, as the chart needs an index.
    throw tarnel::KeyError("'" + text.toStdString() + "'");
}

// --- records and emission --------------------------------------------------

bool ImageAdjustmentWidget::_live() const { return live_update->checkState() == Qt::Checked; }

void ImageAdjustmentWidget::_adjust_bright_contrast(tarnel::Number brightness, tarnel::Number contrast) {
    const bool live = _live();
    if (ChannelAdjustmentPtr* record = _current_record()) {
        // Converted before either field is written, so a rejected brightness leaves the record
        // untouched. The writes go through the shared pointer, so after set_sliders_from_piece
        // they reach the piece's record at once, even before APPLY.
        const tarnel::Number stored = tarnel::tone::stored_brightness(brightness);
        (*record)->brightness = stored;
        (*record)->contrast = contrast;
        const int channel = record == &red ? 0 : record == &green ? 1 : 2;
        modified_color_channels.insert(channel);
        if (live) emit adjustment_changed(ChannelAdjustmentList{*record});
    }
    // The record was emitted just above, so its mark is dropped; when not live, marks gather until
    // apply_adjustment.
    if (live) modified_color_channels.clear();
}

void ImageAdjustmentWidget::apply_adjustment() {
    // The list follows channel order, not the order of edits: blue changed before red still gives
    // red, blue. Marks are cleared only after the emission.
    ChannelAdjustmentList pending;
    if (modified_color_channels.contains(0)) pending.push_back(red);
    if (modified_color_channels.contains(1)) pending.push_back(green);
    if (modified_color_channels.contains(2)) pending.push_back(blue);
    emit adjustment_changed(pending);
    modified_color_channels.clear();
}

ChannelAdjustmentList ImageAdjustmentWidget::get_current_adjustments() const { return {red, green, blue}; }

// --- resets, binding, histogram relay --------------------------------------

void ImageAdjustmentWidget::reset_channel() {
    ChannelAdjustmentPtr* record = _current_record();
    if (record) {
        // Compares addresses to find the channel. The field then gets a new record, while the one
        // it held, perhaps a piece's, keeps its values.
        const int channel = record == &red ? 0 : record == &green ? 1 : 2;
        *record = ChannelAdjustment::panel_default(channel);
        modified_color_channels.insert(channel);
    }
    if (_live()) apply_adjustment();
    update_slider_and_label();
    update_lines();
}

void ImageAdjustmentWidget::reset_all() {
    red = ChannelAdjustment::panel_default(0);
    green = ChannelAdjustment::panel_default(1);
    blue = ChannelAdjustment::panel_default(2);
    update_slider_and_label();
    // update_slider_and_label covers just the picked channel, so the lines of all three are set
    // here.
    for (int c = 0; c < 3; ++c) levels_chart->set_min_max(0, 255, c);
    // Marking all three makes apply_adjustment send every record, whether or not INSTANT APPLY is
    // on.
    modified_color_channels = {0, 1, 2};
    apply_adjustment();
    levels_chart->update();
}

void ImageAdjustmentWidget::resetHistogramAndSliders() {
    reset_all();
    levels_chart->set_hist_to_none();
    levels_chart->resetColorSelectors();
    update();
}

void ImageAdjustmentWidget::set_sliders_from_piece(const std::shared_ptr<Piece>& piece) {
    if (!piece) return;
    const ChannelAdjustmentList& records = piece->adjustments;
    if (records.size() < 3) throw tarnel::IndexError("list index out of range");
    // All three are checked before the first assignment, so a failure leaves the panel on its
    // earlier records, and later handlers may dereference the fields without a test.
    for (std::size_t i = 0; i < 3; ++i)
        if (!records[i]) throw tarnel::ValueError("the piece holds no record for channel " + tarnel::text::of(static_cast<std::int64_t>(i)));
    red = records[0];
    green = records[1];
    blue = records[2];
    update_slider_and_label();
    update_lines();
    update();
}

void ImageAdjustmentWidget::generate_histograms(const std::vector<ChannelHistogram>& histograms) {
    HistogramWidget::ValueSeq values;
    HistogramWidget::PositionSeq positions;
    values.reserve(histograms.size());
    positions.reserve(histograms.size());
    for (const ChannelHistogram& h : histograms) {
        // The chart takes doubles, so the values are converted one by one; positions pass as they
        // are.
        values.emplace_back(std::vector<double>(h.values.begin(), h.values.end()));
        positions.push_back(h.positions);
    }
    levels_chart->set_hist_vals_positions(values, positions);
}

void ImageAdjustmentWidget::update_histogram_scaling() {
    levels_chart->set_log_scale(log_scale_checkbox->checkState() == Qt::Checked);
}

void ImageAdjustmentWidget::set_color_spinbox(int index) {
    // A changed index emits currentIndexChanged, which loads that channel's record into the
    // sliders; the same index again does nothing.
    channel_picker->setCurrentIndex(index);
    update();
}
