// The image adjustment panel: conversions, handler order, emissions, records
// shared with a piece, resets, histogram relay and the labelled slider.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QSignalSpy>
#include <cmath>
#include <string>
#include <vector>

#include "gui/levels_chart.h"
#include "gui/tone_panel/tone_coupling.h"
#include "gui/tone_panel.h"
#include "state/piece.h"
#include "tests/support/test_application.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"
#include "widgets/tapper.h"

namespace {

using tarnel::Number;

// Widgets need a QApplication before the first of them is constructed, so tests that build a panel
// or slider use this fixture. The conversion test builds no widget and does without it.
class TonePanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }
};

// A step as a drag reports it: the inner slider moves and reports its value.
void drag(SliderWithLabel* s, int value) { s->slider->setValue(value); }

// Builds a 4 by 4 piece whose bytes differ between neighbours. Three channels give 48 values, and
// the narrowing cast wraps them modulo 256: index 20 gives 260, stored as 4.
std::shared_ptr<Piece> make_piece(std::int64_t channels = 3) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(4 * 4 * channels));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 13);
    return std::make_shared<Piece>(tarnel::ImageArray::from_values(4, 4, channels, std::move(v)), "p.tif", 1,
                                   nullptr);
}

// Every emission as the list of its records.
struct Emissions {
    // Holds the emitted records themselves, not their values, so a test can still ask later
    // whether an emission carried the very record that a panel or a piece holds.
    std::vector<ChannelAdjustmentList> got;
    // The lambda keeps a pointer to this object and the connection has no context object to end
    // it. The collector must therefore stay at its address and outlive the widget's last emission;
    // the tests declare it after the widget and emit nothing once it is gone.
    explicit Emissions(ImageAdjustmentWidget& w) {
        QObject::connect(&w, &ImageAdjustmentWidget::adjustment_changed,
                         [this](const ChannelAdjustmentList& list) { got.push_back(list); });
    }
    // The channels of each emission.
    std::vector<std::vector<std::int64_t>> channels() const {
        std::vector<std::vector<std::int64_t>> out;
        for (const auto& list : got) {
            // The inner list is added before its records are read, so an emission without records
            // still counts. One empty emission gives {{}}, while no emission gives {}.
            out.emplace_back();
            for (const auto& r : list) out.back().push_back(r->channel);
        }
        return out;
    }
};

// Checks both directions of the conversion against fixed numbers. The range is centred on 128 -
// brightness and reaches 128 / 10^(contrast / 100) to each side: brightness 23 and contrast 12
// give 105 ± 97.0979, that is 7.9021 to 202.0979.
TEST(ToneCoupling, ConversionsBetweenRangeAndBrightnessContrast) {
    struct Range {
        double brightness, contrast, min, max;
    };
    for (const Range& r : std::vector<Range>{{0, 0, 0, 256},
                                             {255, 0, -255, 1},
                                             {-255, 0, 255, 511},
                                             {255, 200, -128.28, -125.72},
                                             {0, 200, 126.72, 129.28},
                                             {0, -200, 128 - 12800, 128 + 12800},
                                             {0, 1, 2.9136, 253.0864},
                                             {23, 12, 7.9021, 202.0979}}) {
        const auto [mn, mx] = tarnel::tone::range_of(r.brightness, r.contrast);
        EXPECT_NEAR(mn, r.min, 5e-5) << r.brightness << " " << r.contrast;
        EXPECT_NEAR(mx, r.max, 5e-5) << r.brightness << " " << r.contrast;
    }
    // The way back takes brightness as 128 minus the middle of the range and contrast as 100 *
    // log10(256 / width). For 254 to 255 the middle is 254.5 and the width 1, which gives -126.5
    // and about 240.82, beyond the 200 that the contrast slider can show.
    struct Pair {
        double min, max, brightness, contrast;
    };
    for (const Pair& p : std::vector<Pair>{{0, 255, 0.5, 0.16997848778943847},
                                           {254, 255, -126.5, 240.82399653118495},
                                           {0, 256, 0, 0},
                                           {1, 256, -0.5, 0.16997848778943847},
                                           {10, 200, 23, 12.948} /* near */,
                                           {253, 255, -126, 210.72099696478683},
                                           {252, 255, -125.5, 193.11187105921872}}) {
        const auto [b, c] = tarnel::tone::brightness_contrast_of(p.min, p.max);
        EXPECT_DOUBLE_EQ(b, p.brightness) << p.min << " " << p.max;
        // The pair starting at 10 has its expected contrast written to three decimals only, so it
        // gets the wider tolerance; the others are given to full precision.
        EXPECT_NEAR(c, p.contrast, p.min == 10 ? 1e-3 : 1e-12) << p.min << " " << p.max;
        // The unrounded pair is fed back in. Rounding either value first would move the range by
        // far more than the 1e-9 allowed here.
        const auto [mn, mx] = tarnel::tone::range_of(b, c);  // exact inverses
        EXPECT_NEAR(mn, p.min, 1e-9);
        EXPECT_NEAR(mx, p.max, 1e-9);
    }
    // Storing brightness makes it an integer by cutting toward zero: -126.5 becomes -126 here, and
    // a range of 0 to 1, whose brightness is 127.5, is stored as 127 in the slider cases below.
    // NaN has no integer value and throws.
    EXPECT_EQ(tarnel::tone::stored_brightness(Number(-126.5)).integer(), -126);
    EXPECT_TRUE(tarnel::tone::stored_brightness(Number(0.5)).is_integer());
    EXPECT_THROW(tarnel::tone::stored_brightness(Number(NAN)), tarnel::ValueError);
}

// Follows one slider with the range 1 to 256, starting at 255, and counts valueChanged after each
// way of moving it: from code, from code while blocked, and by dragging the inner slider.
TEST_F(TonePanel, LabelledSliderEmitsOnlyForChangesItIsAllowedToReport) {
    SliderWithLabel s("MAX", 1, 256, 255, 10);
    QSignalSpy spy(&s, &SliderWithLabel::valueChanged);
    EXPECT_EQ(s.value(), 255);
    EXPECT_TRUE(spy.isEmpty());
    // Setting the value already held must stay silent, otherwise sliders that set one another
    // would keep triggering their handlers.
    s.set_slider_value(255);
    EXPECT_TRUE(spy.isEmpty());
    // A value past the end is clamped and not refused: 1000.7 becomes 256. Taking the entry out of
    // the spy empties it again, so the later counts start from zero.
    s.set_slider_value(1000.7);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 256);
    // Blocking the outer widget silences its own signal while the value still changes. This is how
    // a slider can be brought up to date without starting the conversions again.
    s.blockSignals(true);
    s.set_slider_value(120);
    s.blockSignals(false);
    EXPECT_EQ(s.value(), 120);
    EXPECT_TRUE(spy.isEmpty());
    for (int v : {121, 122}) drag(&s, v);
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 122);
}

// Pins the state of a panel nobody has touched: slider positions and limits, the three records,
// the chart and the style sheet.
TEST_F(TonePanel, ANewPanelHasEmittedNothingAndShowsItsDefaults) {
    ImageAdjustmentWidget w;
    QSignalSpy spy(&w, &ImageAdjustmentWidget::adjustment_changed);
    EXPECT_TRUE(spy.isValid());
    EXPECT_EQ(w.channel_picker->currentText(), "Red");
    EXPECT_EQ(w.channel_picker->count(), 3);
    EXPECT_EQ((std::array<int, 4>{w.min_slider->value(), w.max_slider->value(), w.brightness_slider->value(),
                                  w.contrast_slider->value()}),
              (std::array<int, 4>{0, 255, 0, 0}));
    // MAX runs from 1 to 256 while MIN can stand at 0, so MAX can always be one above MIN.
    EXPECT_EQ(w.max_slider->slider->minimum(), 1);
    EXPECT_EQ(w.max_slider->slider->maximum(), 256);
    EXPECT_FALSE(w.live_update->isChecked());
    EXPECT_FALSE(w.log_scale_checkbox->isChecked());
    EXPECT_TRUE(w.reset_all_button->warning_button);
    EXPECT_TRUE(w.modified_color_channels.empty());
    const std::array<ChannelAdjustmentPtr, 3> records{w.red, w.green, w.blue};
    for (std::int64_t c = 0; c < 3; ++c) {
        const auto& r = records[static_cast<std::size_t>(c)];
        EXPECT_EQ(r->channel, c);
        // The kind of number counts as well as its value: brightness and saturation start as
        // integers, contrast as a real 0.0. Comparing values alone would not notice a change of
        // kind.
        EXPECT_TRUE(r->brightness.is_integer());
        EXPECT_FALSE(r->contrast.is_integer());
        EXPECT_EQ(r->contrast.as_double(), 0.0);
        ASSERT_TRUE(r->saturation);
        EXPECT_TRUE(r->saturation->is_integer());
    }
    // Each channel needs a record of its own; with a shared one, a change to red would show up in
    // green.
    EXPECT_NE(w.red, w.green);
    EXPECT_FALSE(w.levels_chart->values);
    // The markers start at 256 although the MAX slider shows 255. Brightness 0 and contrast 0
    // stand for 128 ± 128, which is 0 to 256.
    EXPECT_EQ(w.levels_chart->right, (std::array<double, 3>{256, 256, 256}));
    const QString gray = ImageAdjustmentWidget::_get_checkbox_style("gray");
    EXPECT_EQ(w.styleSheet(), gray);
    // This string is not const because replace() changes it in place. Once its one background
    // colour is swapped it must equal the gray sheet, so the two styles differ in nothing else.
    QString red = ImageAdjustmentWidget::_get_checkbox_style("red");
    EXPECT_EQ(red.replace("background-color: red;", "background-color: gray;"), gray);
    EXPECT_TRUE(spy.isEmpty());
}

// Logs the handlers that the panel's connections run.
class LoggingPanel : public ImageAdjustmentWidget {
public:
    // Names are added on entry, before the base handler runs, so a handler called from within
    // another comes after its caller. Virtual calls made while the base class is being constructed
    // do not reach these overrides, so the log starts empty.
    std::vector<std::string> log;
#define LOGGED(name)                      \
    void name() override {                \
        log.push_back(#name);             \
        ImageAdjustmentWidget::name();    \
    }
    // The macro fits handlers that take no arguments and return nothing. Those with parameters are
    // written out below, and they too must call the base version or the rest of the chain would
    // not run.
    LOGGED(resetHistogramAndSliders)
    LOGGED(reset_channel)
    LOGGED(reset_all)
    LOGGED(update_lines)
    LOGGED(_validate_min_slider)
    LOGGED(_validate_max_slider)
    LOGGED(adjust_min_max)
    LOGGED(adjust_brightness_contrast)
    LOGGED(update_slider_and_label)
    LOGGED(apply_adjustment)
#undef LOGGED
    void _adjust_bright_contrast(Number b, Number c) override {
        log.push_back("_adjust_bright_contrast");
        ImageAdjustmentWidget::_adjust_bright_contrast(b, c);
    }
    void set_color_spinbox(int index) override {
        log.push_back("set_color_spinbox");
        ImageAdjustmentWidget::set_color_spinbox(index);
    }
};

// Runs one action on a fresh panel and compares the whole log, so an extra, missing or swapped
// handler fails the case. Entries cover nested calls as well as the handlers connected directly.
TEST_F(TonePanel, EachActionRunsItsHandlersInOrder) {
    struct Case {
        std::string action;
        std::function<void(LoggingPanel&)> run;
        std::vector<std::string> log;
    };
    // For MIN and MAX the opposite slider is validated before adjust_min_max reads the range, so
    // the conversion never sees MIN at or above MAX. Picking the current channel logs nothing
    // because the combo box does not signal an unchanged index. RESET redraws the lines twice, and
    // RESET ALL ends by applying, which a plain RESET does not.
    const std::vector<Case> cases = {
        {"MIN", [](LoggingPanel& w) { drag(w.min_slider, 20); },
         {"_validate_max_slider", "adjust_min_max", "_adjust_bright_contrast", "update_lines"}},
        {"MAX", [](LoggingPanel& w) { drag(w.max_slider, 200); },
         {"_validate_min_slider", "adjust_min_max", "_adjust_bright_contrast", "update_lines"}},
        {"BRIGHTNESS", [](LoggingPanel& w) { drag(w.brightness_slider, 12); },
         {"adjust_brightness_contrast", "_adjust_bright_contrast", "update_lines"}},
        {"CONTRAST", [](LoggingPanel& w) { drag(w.contrast_slider, -30); },
         {"adjust_brightness_contrast", "_adjust_bright_contrast", "update_lines"}},
        {"pick Green", [](LoggingPanel& w) { w.channel_picker->setCurrentIndex(1); },
         {"update_slider_and_label", "update_lines"}},
        {"pick the current channel", [](LoggingPanel& w) { w.channel_picker->setCurrentIndex(0); }, {}},
        {"one colour left", [](LoggingPanel& w) {
             // Two clicks hide red and green. Only the second leaves a single colour, so the
             // expected log holds one set_color_spinbox and nothing for the first click.
             w.levels_chart->checkbox[0]->click();
             w.levels_chart->checkbox[1]->click();
         },
         {"set_color_spinbox", "update_slider_and_label", "update_lines"}},
        {"INSTANT APPLY", [](LoggingPanel& w) { w.live_update->click(); }, {"apply_adjustment"}},
        {"APPLY", [](LoggingPanel& w) { w.apply_adjust_button->click(); }, {"apply_adjustment"}},
        {"RESET", [](LoggingPanel& w) { w.reset->click(); },
         {"reset_channel", "update_slider_and_label", "update_lines", "update_lines"}},
        {"RESET ALL", [](LoggingPanel& w) { w.reset_all_button->click(); },
         {"reset_all", "update_slider_and_label", "update_lines", "apply_adjustment"}},
        {"LOG SCALE", [](LoggingPanel& w) { w.log_scale_checkbox->click(); }, {}},
        {"resetHistogramAndSliders", [](LoggingPanel& w) { w.resetHistogramAndSliders(); },
         {"resetHistogramAndSliders", "reset_all", "update_slider_and_label", "update_lines", "apply_adjustment"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // A new panel for each case keeps one action's slider positions and log out of the next.
        LoggingPanel w;
        c.run(w);
        EXPECT_EQ(w.log, c.log);
    }
    // A click on LOG SCALE switches the strip's scale.
    LoggingPanel w;
    w.log_scale_checkbox->click();
    EXPECT_TRUE(w.levels_chart->log_scale);
    w.log_scale_checkbox->click();
    EXPECT_FALSE(w.levels_chart->log_scale);
}

// Checks what is sent and what stays pending for each trigger, with INSTANT APPLY off and on. When
// off, changed channels collect in modified_color_channels until they are applied; when on, a
// change is sent at once and nothing collects.
TEST_F(TonePanel, EmissionsFollowInstantApply) {
    struct Case {
        std::string trigger;
        bool live;
        std::function<void(ImageAdjustmentWidget&)> run;
        std::vector<std::vector<std::int64_t>> emitted;
        std::set<int> pending;
    };
    // Each case starts with green changed (pending while INSTANT APPLY is off),
    // then blue picked.
    auto blue_step = [](ImageAdjustmentWidget& w) { drag(w.brightness_slider, 7); };
    // In the emitted column {} means no signal and {{}} one signal with an empty list. APPLY
    // signals even with nothing pending, so a slider step and APPLY while live give {2} and then
    // an empty list. Ticking INSTANT APPLY from code sends nothing and leaves green pending, since
    // only a click applies. RESET touches the picked channel alone; RESET ALL sends all three in
    // either mode.
    const std::vector<Case> cases = {
        {"slider", false, blue_step, {}, {1, 2}},
        {"slider", true, blue_step, {{2}}, {}},
        {"APPLY", false, [](auto& w) { w.apply_adjust_button->click(); }, {{1}}, {}},
        {"APPLY", true, [](auto& w) { w.apply_adjust_button->click(); }, {{}}, {}},
        {"slider, APPLY", false, [&](auto& w) { blue_step(w), w.apply_adjust_button->click(); }, {{1, 2}}, {}},
        {"slider, APPLY", true, [&](auto& w) { blue_step(w), w.apply_adjust_button->click(); }, {{2}, {}}, {}},
        {"click INSTANT APPLY", false, [](auto& w) { w.live_update->click(); }, {{1}}, {}},
        {"click INSTANT APPLY", true, [](auto& w) { w.live_update->click(); }, {{}}, {}},
        {"INSTANT APPLY from code", false, [](auto& w) { w.live_update->setChecked(true); }, {}, {1}},
        {"RESET", false, [](auto& w) { w.reset->click(); }, {}, {1, 2}},
        {"RESET", true, [](auto& w) { w.reset->click(); }, {{2}}, {}},
        {"RESET ALL", false, [](auto& w) { w.reset_all_button->click(); }, {{0, 1, 2}}, {}},
        {"RESET ALL", true, [](auto& w) { w.reset_all_button->click(); }, {{0, 1, 2}}, {}},
        {"resetHistogramAndSliders", false, [](auto& w) { w.resetHistogramAndSliders(); }, {{0, 1, 2}}, {}},
        {"resetHistogramAndSliders", true, [](auto& w) { w.resetHistogramAndSliders(); }, {{0, 1, 2}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger + (c.live ? " live" : " not live"));
        ImageAdjustmentWidget w;
        // Green is changed while INSTANT APPLY is still off, which puts channel 1 among the
        // pending ones.
        w.channel_picker->setCurrentIndex(1);
        drag(w.contrast_slider, 15);
        // setChecked() does not emit clicked, so green is still pending after this line. The live
        // cases therefore clear the set by hand to reach the state that a real click would leave.
        w.live_update->setChecked(c.live);
        if (c.live) w.modified_color_channels.clear();  // clicks keep it empty while live
        w.channel_picker->setCurrentIndex(2);
        // Connected only after the preparation, so the list holds nothing but what the case's own
        // action emits.
        Emissions emissions(w);
        c.run(w);
        EXPECT_EQ(emissions.channels(), c.emitted);
        EXPECT_EQ(w.modified_color_channels, c.pending);
        // Every emitted record is the panel's current record of its channel.
        for (const auto& list : emissions.got)
            for (const auto& r : list) EXPECT_EQ(r, w.get_current_adjustments()[static_cast<std::size_t>(r->channel)]);
    }
}

// Compares three views of one adjustment after a drag: the slider positions, the stored record and
// the chart's markers. They can differ, since sliders are whole and limited while the stored
// contrast keeps its full value.
TEST_F(TonePanel, SlidersConvertAndStoreAsHandedIn) {
    struct Case {
        std::string name;
        std::function<void(ImageAdjustmentWidget&)> run;
        std::array<int, 4> sliders;  // MIN, MAX, BRIGHTNESS, CONTRAST
        double brightness;           // stored, an integer
        double contrast;             // stored as handed in
        bool contrast_integer;
        std::pair<double, double> markers;
    };
    // MIN 10 and MAX 200 give brightness 128 - 105 = 23 and contrast 100 * log10(256 / 190), about
    // 12.95. The record keeps 12.95, the slider shows 12, and the markers follow the slider:
    // 7.9021 to 202.0979. A contrast of 240.82 likewise shows as 200 and puts the markers 1.28 to
    // each side of the centre. The first case goes by way of 1 because setting MIN to the 0 it
    // already holds would signal nothing.
    const std::vector<Case> cases = {
        {"the initial range 0–255", [](auto& w) { drag(w.min_slider, 1), drag(w.min_slider, 0); },
         {0, 255, 0, 0}, 0, 0.16997848778943847, false, {0, 256}},
        {"MIN 200 past MAX 150", [](auto& w) { drag(w.max_slider, 150), drag(w.min_slider, 200); },
         {200, 201, -72, 200}, -72, 240.82399653118495, false, {126.72 + 72, 129.28 + 72}},
        {"MIN 254 under MAX 255", [](auto& w) { drag(w.min_slider, 254); },
         {254, 255, -126, 200}, -126, 240.82399653118495, false, {128 + 126 - 1.28, 128 + 126 + 1.28}},
        {"MAX 1 onto MIN 30", [](auto& w) { drag(w.min_slider, 30), drag(w.max_slider, 1); },
         {0, 1, 127, 200}, 127, 240.82399653118495, false, {1 - 1.28, 1 + 1.28}},
        {"MIN 10 and MAX 200", [](auto& w) { drag(w.min_slider, 10), drag(w.max_slider, 200); },
         {10, 200, 23, 12}, 23, 100 * std::log10(256.0 / 190), false, {7.9021, 202.0979}},
        {"BRIGHTNESS 255 and CONTRAST 200",
         [](auto& w) { drag(w.brightness_slider, 255), drag(w.contrast_slider, 200); },
         {0, 1, 255, 200}, 255, 200, true, {-128.28, -125.72}},
        {"BRIGHTNESS -40 and CONTRAST 25",
         [](auto& w) { drag(w.brightness_slider, -40), drag(w.contrast_slider, 25); },
         {96, 239, -40, 25}, -40, 25, true, {168 - 128 / std::pow(10, 0.25), 168 + 128 / std::pow(10, 0.25)}},
        {"CONTRAST -200", [](auto& w) { drag(w.contrast_slider, -200); },
         {0, 256, 0, -200}, 0, -200, true, {128 - 12800, 128 + 12800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageAdjustmentWidget w;
        c.run(w);
        EXPECT_EQ((std::array<int, 4>{w.min_slider->value(), w.max_slider->value(), w.brightness_slider->value(),
                                      w.contrast_slider->value()}),
                  c.sliders);
        EXPECT_TRUE(w.red->brightness.is_integer());
        EXPECT_EQ(w.red->brightness.as_double(), c.brightness);
        // Contrast taken from its own slider is stored as an integer, contrast worked out from MIN
        // and MAX as a real number.
        EXPECT_EQ(w.red->contrast.is_integer(), c.contrast_integer);
        EXPECT_NEAR(w.red->contrast.as_double(), c.contrast, 1e-12);
        // The expected markers are partly written to four decimals, so half a unit of the fourth
        // is allowed.
        EXPECT_NEAR(w.levels_chart->left[0], c.markers.first, 5e-5);
        EXPECT_NEAR(w.levels_chart->right[0], c.markers.second, 5e-5);
        // MIN stays strictly below MAX whatever was dragged. MIN 200 pushes a MAX of 150 up to
        // 201, and MAX 1 pulls a MIN of 30 down to 0; an empty range would have no finite
        // contrast.
        EXPECT_LT(w.min_slider->value(), w.max_slider->value());
        // Only the current channel's markers move.
        EXPECT_EQ(w.levels_chart->left[1], 0);
        EXPECT_EQ(w.levels_chart->right[2], 256);
    }
}

// Follows who holds which record through binding, dragging, RESET, APPLY and rebinding. Panel and
// piece share records until a reset gives the panel a new one.
TEST_F(TonePanel, ABoundPieceSharesItsRecords) {
    ImageAdjustmentWidget w;
    Emissions emissions(w);
    auto piece = make_piece();
    w.set_sliders_from_piece(piece);
    EXPECT_EQ(w.get_current_adjustments(), piece->adjustments);  // the very records
    // The piece's records start at contrast 1, not at the panel's 0. That gives 128 ± 125.0864,
    // and the MIN and MAX sliders show the two ends cut to 2 and 253.
    EXPECT_EQ(w.contrast_slider->value(), 1);
    EXPECT_NEAR(w.levels_chart->left[0], 2.9136, 5e-5);
    EXPECT_NEAR(w.levels_chart->right[0], 253.0864, 5e-5);
    EXPECT_EQ((std::pair{w.min_slider->value(), w.max_slider->value()}), (std::pair{2, 253}));

    // INSTANT APPLY off: the piece's record changes at once, nothing is emitted.
    drag(w.brightness_slider, 30);
    EXPECT_TRUE(emissions.got.empty());
    EXPECT_EQ(piece->adjustments[0]->brightness.as_double(), 30);
    // RESET leaves the piece its old record until the next emission.
    const auto old_red = piece->adjustments[0];
    w.reset->click();
    EXPECT_NE(w.red, old_red);
    EXPECT_EQ(old_red->brightness.as_double(), 30);
    w.channel_picker->setCurrentIndex(1);
    drag(w.brightness_slider, -5);
    w.apply_adjust_button->click();
    // One emission carries both channels: red is pending from the drag and the reset, green from
    // its own drag. Saturation then tells the records apart, as the panel's own have it set and
    // the piece's do not.
    ASSERT_EQ(emissions.channels(), (std::vector<std::vector<std::int64_t>>{{0, 1}}));
    EXPECT_TRUE(emissions.got[0][0]->saturation);    // the panel's new record
    EXPECT_FALSE(emissions.got[0][1]->saturation);   // still the piece's own
    EXPECT_EQ(emissions.got[0][1], piece->adjustments[1]);

    // Binding another piece takes its records; none changes nothing.
    auto other = make_piece();
    w.set_sliders_from_piece(other);
    EXPECT_EQ(w.green, other->adjustments[1]);
    // Green is still the picked channel, so binding must also load its slider: it goes from -5
    // back to the new piece's 0.
    EXPECT_EQ(w.brightness_slider->value(), 0);
    w.set_sliders_from_piece(nullptr);
    EXPECT_EQ(w.green, other->adjustments[1]);

    // Too few records: nothing is rebound.
    auto short_piece = make_piece();
    // Two records are left for three channels.
    short_piece->adjustments.pop_back();
    EXPECT_THROW(w.set_sliders_from_piece(short_piece), tarnel::IndexError);
    // Checked for all three channels, because red and green could have been taken over before the
    // missing blue record was noticed.
    EXPECT_EQ(w.get_current_adjustments(), other->adjustments);
}

// Paints histograms of zero to three channels and reads back one pixel, then checks the picking of
// a sole remaining colour and the order of steps in a full reset.
TEST_F(TonePanel, HistogramsRelayAndASingleColourPicksItsChannel) {
    ImageAdjustmentWidget w;
    w.levels_chart->resize(250, 80);
    // 256 bins; every channel's count stands in bin 100 only.
    auto histogram = [] {
        ChannelHistogram h;
        h.values.assign(256, 0);
        h.values[100] = 50;
        for (int i = 0; i < 256; ++i) h.positions.push_back(i);
        return h;
    };
    const int x = 98;  // pixel centre 98.5 lies in bin 100, 97.66 to 98.63
    // A channel laid on at alpha 200 lets 55/255 of what lies beneath show through, which shifts a
    // colour component by 55 at most. The tolerance of 60 on green covers that.
    struct Case {
        std::size_t channels;
        QColor top;  // the colour laid last over white
    };
    for (const Case& c : std::vector<Case>{{0, Qt::white},
                                           {1, levels_chart::red},
                                           {2, levels_chart::green},
                                           {3, levels_chart::blue}}) {
        SCOPED_TRACE(c.channels);
        w.generate_histograms(std::vector<ChannelHistogram>(c.channels, histogram()));
        // An empty list of histograms still counts as data: values is set and has size 0, unlike
        // on a new panel, where it is not set at all.
        ASSERT_TRUE(w.levels_chart->values);
        EXPECT_EQ(w.levels_chart->values->size(), c.channels);
        EXPECT_EQ(w.levels_chart->log_values->size(), c.channels);
        w.levels_chart->set_min_max(300, 300);  // markers out of the way
        const QColor got = w.levels_chart->grab().toImage().pixelColor(x, 60);
        if (c.channels == 0) {
            EXPECT_EQ(got, QColor(Qt::white));
        } else {
            // The last channel lies at alpha 200 over what is beneath.
            EXPECT_NEAR(got.green(), c.top.green(), 60);
            EXPECT_NE(got, QColor(Qt::white));
            if (c.channels == 1) { EXPECT_GT(got.red(), 200); }
            if (c.channels == 3) { EXPECT_GT(got.blue(), got.red()); }
        }
    }
    // Leaving blue alone picks blue and loads its record.
    w.blue->brightness = Number(std::int64_t{40});
    // Blue's brightness was written straight into its record, past the slider, so the 40 shown
    // after these clicks can only come from loading that record.
    w.levels_chart->checkbox[0]->click();
    w.levels_chart->checkbox[1]->click();
    EXPECT_EQ(w.channel_picker->currentText(), "Blue");
    EXPECT_EQ(w.brightness_slider->value(), 40);

    // Reset: default records emitted before the bars go, all colours shown again.
    std::vector<bool> had_data;
    // Notes at the moment of each emission whether the chart still has data. The single true
    // expected below proves both that there is one emission and that it comes before the chart is
    // cleared.
    QObject::connect(&w, &ImageAdjustmentWidget::adjustment_changed,
                     [&] { had_data.push_back(w.levels_chart->values.has_value()); });
    w.resetHistogramAndSliders();
    EXPECT_EQ(had_data, std::vector<bool>{true});
    EXPECT_FALSE(w.levels_chart->values);
    for (auto* box : w.levels_chart->checkbox) EXPECT_TRUE(box->isChecked());
    // After a reset the markers stand at 0 and 255, not at the 0 and 256 of a new panel.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(w.levels_chart->left[static_cast<std::size_t>(c)], 0);
        EXPECT_EQ(w.levels_chart->right[static_cast<std::size_t>(c)], 255);
    }
}

// Loading a channel blocks the slider signals for a while. If a failure in the middle left them
// blocked, the panel would look normal but stop reacting to drags.
TEST_F(TonePanel, AFailingHandlerPrintsOneLineAndLeavesTheSlidersUnblocked) {
    ImageAdjustmentWidget w;
    auto piece = make_piece();
    piece->adjustments[1]->brightness = Number(NAN);
    w.set_sliders_from_piece(piece);  // red loads; green fails only when picked
    // The error must not leave the handler; it becomes one printed line with the handler's name,
    // the error type and the message. The exact text is compared, so a second line would fail too.
    const std::string out = tarnel::test_support::stdout_of([&] { w.channel_picker->setCurrentIndex(1); });
    EXPECT_EQ(out, "update_slider_and_label: ValueError: a slider cannot take the value nan\n");
    for (auto* s : {w.min_slider, w.max_slider, w.brightness_slider, w.contrast_slider})
        EXPECT_FALSE(s->signalsBlocked());
    drag(w.contrast_slider, 50);  // the coupling still runs
    // The 50 lands in green's record, so the pick itself stands although loading its values
    // failed.
    EXPECT_EQ(w.green->contrast.as_double(), 50);
}

}  // namespace
