// The histogram strip: its geometry, data, markers, selectors, bar cache and pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <cmath>
#include <string>
#include <vector>

#include "gui/levels_chart.h"
#include "gui/levels_chart/levels_geometry.h"
#include "tests/support/test_application.h"
#include "utils/errors.h"

namespace {

using tarnel::levels::bar_rects;
using tarnel::levels::marker_lines;

// Widgets cannot be built without a QApplication, so the fixture asks for one before the suite's
// first test. The geometry tests stay plain TESTs because they handle rectangles, lines and
// numbers but no widget.
class LevelsChart : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }
};

// Tops and heights come out of a division by the maximum and a subtraction, so they get an
// absolute tolerance. Left edges and widths must match to within a few units in the last place.
void expect_rect(const QRectF& r, double x, double y, double w, double h) {
    EXPECT_DOUBLE_EQ(r.x(), x);
    EXPECT_NEAR(r.y(), y, 1e-9);
    EXPECT_DOUBLE_EQ(r.width(), w);
    EXPECT_NEAR(r.height(), h, 1e-9);
}

TEST(LevelsGeometry, BarsScaleToTheMaximumAfterTheFirstBinAndEndBelowTheStrip) {
    struct Case {
        std::string name;
        std::vector<double> values;
        std::size_t positions;
        std::vector<std::array<double, 2>> top_height;  // per bar, W = 100, H = 50
    };
    // A bar's top is H + 1 - value / maximum * H. With H = 50 and a maximum of 10, the value 5
    // gives 51 - 25 = 26 and height 25, and 0 gives top 51 and height 0. A single value leaves
    // nothing after the first bin to scale by, and no bars come back.
    const std::vector<Case> cases = {
        {"plain", {0, 10, 5, 0}, 4, {{{51, 0}}, {{1, 50}}, {{26, 25}}, {{51, 0}}}},
        // The first bin takes no part in the maximum: twice it stands 50 above the top, held at 0.
        {"first bin outsize", {20, 10, 5, 0}, 4, {{{0, 51}}, {{1, 50}}, {{26, 25}}, {{51, 0}}}},
        // All zero after the first: the maximum is 1e-10 and the first bar's top is held at 0.
        {"zeros after the first", {5, 0, 0, 0}, 4, {{{0, 51}}, {{51, 0}}, {{51, 0}}, {{51, 0}}}},
        {"fewer positions", {0, 10, 5, 0}, 2, {{{51, 0}}, {{1, 50}}}},
        {"one value", {7}, 1, {}},
        {"no values", {}, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bars = bar_rects(c.values, c.positions, 100, 50);
        ASSERT_EQ(bars.size(), c.top_height.size());
        // The width is shared out by the number of values, not of bars: "fewer positions" yields
        // two bars of 100 / 4 = 25, which leaves the right half of the strip empty.
        const double w = 100.0 / static_cast<double>(c.values.size());
        for (std::size_t k = 0; k < bars.size(); ++k) {
            expect_rect(bars[k], static_cast<double>(k) * w, c.top_height[k][0], w, c.top_height[k][1]);
            EXPECT_NEAR(bars[k].bottom(), 51.0, 1e-9);
        }
    }
}

TEST(LevelsGeometry, MarkersLogCopyAndSingleChoice) {
    struct Marker {
        double left, right;
        QLineF tick, slope;
    };
    // A value v lands at x = v / 255 * width, so 255 meets the right edge and 256 lies just past
    // it. The tick stands on the bottom edge at the right value, and the slope climbs from the
    // left value at the bottom to the right value at the top. Equal values make it vertical, and a
    // left value above the right one is neither swapped nor rejected.
    for (const Marker& m : std::vector<Marker>{
             {0, 256, QLineF(256.0 / 255 * 255, 80, 256.0 / 255 * 255, 64), QLineF(0, 80, 256.0 / 255 * 255, 0)},
             {0, 255, QLineF(255, 80, 255, 64), QLineF(0, 80, 255, 0)},
             {12.5, 12.5, QLineF(12.5, 80, 12.5, 64), QLineF(12.5, 80, 12.5, 0)},
             {200, 100, QLineF(100, 80, 100, 64), QLineF(200, 80, 100, 0)},
         }) {
        const auto lines = marker_lines(m.left, m.right, 255, 80);
        EXPECT_EQ(lines.right_line, m.tick) << m.left << " " << m.right;
        EXPECT_EQ(lines.slope, m.slope) << m.left << " " << m.right;
    }
    // The log copy holds log10(count + 1), which keeps an empty bin at 0 instead of minus
    // infinity: 9 becomes 1 and 99 becomes 2.
    EXPECT_EQ(tarnel::levels::log_counts({0, 9, 99}), (std::vector<double>{0, 1, 2}));
    struct Choice {
        std::array<bool, 3> checked;
        std::optional<int> only;
    };
    // An index comes back when exactly one box is checked. None checked and several checked both
    // give no value, so a caller cannot tell those two apart from the result.
    for (const Choice& c : std::vector<Choice>{{{true, true, true}, {}},
                                               {{false, true, true}, {}},
                                               {{false, false, true}, 2},
                                               {{false, false, false}, {}},
                                               {{false, true, false}, 1}})
        EXPECT_EQ(tarnel::levels::single_checked(c.checked), c.only);
}

TEST_F(LevelsChart, StartsCheckedWithoutDataAndConstructionEmitsNothing) {
    HistogramWidget w(std::nullopt, std::nullopt);
    EXPECT_FALSE(w.values);
    EXPECT_FALSE(w.positions);
    // Before any data the log copy is present but empty, while the values are unset. After
    // set_hist_to_none it is unset as well, so code reading it has to allow for both states.
    ASSERT_TRUE(w.log_values);
    EXPECT_TRUE(w.log_values->empty());
    EXPECT_TRUE(w.hist_pixmap.isNull());
    EXPECT_FALSE(w.log_scale);
    EXPECT_EQ(w.alpha, 200);
    EXPECT_EQ(w.left, (std::array<double, 3>{0, 0, 0}));
    // The starting right value is 256, not 255. By the marker formula that is x = 250.98 on a
    // strip 250 wide, beyond the last pixel column, 249.
    EXPECT_EQ(w.right, (std::array<double, 3>{256, 256, 256}));
    for (auto* box : w.checkbox) EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(w.sizeHint(), QSize(250, 80));
    EXPECT_EQ(w.minimumSizeHint(), QSize(250, 80));
    EXPECT_TRUE(w.checkbox[1]->styleSheet().contains("background-color: rgb(78, 175, 74)"));
    // Data handed to the constructor is kept, its log copy waits for the data operation.
    HistogramWidget::ValueSeq vals{std::vector<double>{1, 2}};
    HistogramWidget given(vals, HistogramWidget::PositionSeq{{0, 1}});
    EXPECT_EQ(given.values, vals);
    EXPECT_TRUE(given.log_values->empty());

    using tarnel::levels::selector_style;
    EXPECT_TRUE(selector_style("C", "macos").contains("margin: 0px 8px 0px 0px"));
    EXPECT_TRUE(selector_style("C", "debian").contains("margin: 0px -6px 0px 0px"));
    EXPECT_TRUE(selector_style("C", "debian").contains("QCheckBox::indicator::checked { width: 10px; height: 10px; "
                                                       "background-color: C;"));
}

TEST_F(LevelsChart, DataKeepsALogCopyAndMarkersMoveOneOrAllChannels) {
    HistogramWidget w(std::nullopt, std::nullopt);
    // The middle channel has no counts. Its slot stays in the log copy as an unset entry, so an
    // index means the same channel in the values, the positions and the log copy.
    w.set_hist_vals_positions({std::vector<double>{0, 9}, std::nullopt, std::vector<double>{99}},
                              {{0, 1}, {0, 1}, {0}});
    ASSERT_TRUE(w.log_values);
    ASSERT_EQ(w.log_values->size(), 3u);
    EXPECT_EQ((*w.log_values)[0], (std::vector<double>{0, 1}));
    EXPECT_FALSE((*w.log_values)[1]);
    EXPECT_EQ((*w.log_values)[2], (std::vector<double>{2}));
    w.set_hist_to_none();
    EXPECT_FALSE(w.values);
    EXPECT_FALSE(w.log_values);
    EXPECT_EQ(w.positions->size(), 3u);  // kept

    // Without a channel the call sets all three, and the values are stored as given, with no
    // clamping to 0 to 255.
    w.set_min_max(-3000, 900);
    EXPECT_EQ(w.left, (std::array<double, 3>{-3000, -3000, -3000}));
    w.set_min_max(10, 20, 1);
    EXPECT_EQ(w.left, (std::array<double, 3>{-3000, 10, -3000}));
    EXPECT_EQ(w.right, (std::array<double, 3>{900, 20, 900}));
    // Here -1 is not a way to say "all channels": it is refused just like 3. Both arrays must be
    // unchanged after the throw, so the index has to be checked before either is written.
    for (int bad : {-1, 3}) {
        EXPECT_THROW(w.set_min_max(1, 2, bad), tarnel::IndexError);
        EXPECT_EQ(w.left, (std::array<double, 3>{-3000, 10, -3000}));
        EXPECT_EQ(w.right, (std::array<double, 3>{900, 20, 900}));
    }
}

// Logs the click slots, which run after Qt's repaint request.
class LoggingChart : public HistogramWidget {
public:
    LoggingChart() : HistogramWidget(std::nullopt, std::nullopt) {}
    std::vector<std::string> log;
    void redrawPixmap() override {
        log.push_back("redrawPixmap");
        HistogramWidget::redrawPixmap();
    }
    void handle_one_color_chosen() override {
        log.push_back("handle_one_color_chosen");
        HistogramWidget::handle_one_color_chosen();
    }

protected:
    // Each override logs its name and then runs the real painting, so the log gives the order of
    // the calls. It does not tell whether a step drew anything.
    void _paint_histogram() override { log.push_back("bars"), HistogramWidget::_paint_histogram(); }
    void _paint_adjustment_zone() override { log.push_back("markers"), HistogramWidget::_paint_adjustment_zone(); }
    void _paint_warning() override { log.push_back("warning"), HistogramWidget::_paint_warning(); }
    void _paint_axes() override { log.push_back("frame"), HistogramWidget::_paint_axes(); }
};

TEST_F(LevelsChart, SelectorClicksReportASingleVisibleChannel) {
    LoggingChart w;
    QSignalSpy spy(&w, &HistogramWidget::oneColorVisible);
    std::vector<std::vector<int>> reported;
    // From three checked boxes, clicking 0 leaves 1 and 2, so nothing is reported. Clicking 1
    // leaves 2, which is reported; clicking 2 leaves none; clicking 1 again brings it back alone,
    // and 1 is reported.
    for (int box : {0, 1, 2, 1}) {
        spy.clear();
        w.log.clear();
        w.checkbox[static_cast<std::size_t>(box)]->click();
        std::vector<int> got;
        for (const auto& args : spy) got.push_back(args.at(0).toInt());
        reported.push_back(got);
        EXPECT_EQ(w.log, (std::vector<std::string>{"redrawPixmap", "handle_one_color_chosen"}));
    }
    EXPECT_EQ(reported, (std::vector<std::vector<int>>{{}, {2}, {}, {1}}));
    // Checking from code runs no slot and reports nothing.
    w.log.clear();
    spy.clear();
    // The clicks left only box 1 checked, so boxes 0 and 2 really change state here. The empty log
    // therefore shows that a change made from code does not reach the click slots.
    w.resetColorSelectors();
    for (auto* box : w.checkbox) EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(w.log.empty());
    EXPECT_TRUE(spy.isEmpty());
}

TEST_F(LevelsChart, PaintsBarsThenMarkersThenWarningThenFrame) {
    LoggingChart w;
    w.resize(250, 80);
    // grab() renders the widget at once, without showing it, so the paint steps have run by the
    // time the log is read. With no values the bar step is left out, while the warning step is
    // called even though every box is checked.
    w.grab();
    EXPECT_EQ(w.log, (std::vector<std::string>{"markers", "warning", "frame"}));
    w.set_hist_vals_positions({std::vector<double>{0, 1}}, {{0, 1}});
    w.log.clear();
    w.grab();
    EXPECT_EQ(w.log, (std::vector<std::string>{"bars", "markers", "warning", "frame"}));
}

TEST_F(LevelsChart, BarCacheSurvivesMarkerMovesOnly) {
    HistogramWidget w(std::nullopt, std::nullopt);
    w.resize(250, 80);
    w.show();  // a hidden widget gets its size anew at every grab
    w.set_hist_vals_positions({std::vector<double>{0, 5, 3}}, {{0, 1, 2}});
    w.grab();
    ASSERT_FALSE(w.hist_pixmap.isNull());
    // A pixmap's cache key changes when its contents are replaced or painted on, so an equal key
    // means the bars were not drawn again.
    const auto key = w.hist_pixmap.cacheKey();
    w.set_min_max(10, 100, 0);
    EXPECT_EQ(w.hist_pixmap.cacheKey(), key) << "after set_min_max";
    w.resetColorSelectors();
    w.grab();
    EXPECT_EQ(w.hist_pixmap.cacheKey(), key);

    w.set_log_scale(false);  // even unchanged
    EXPECT_TRUE(w.hist_pixmap.isNull());
    w.grab();
    // The cached picture holds the bars of the checked channels, so a click has to drop it. The
    // next grab builds it anew.
    w.checkbox[2]->click();
    EXPECT_TRUE(w.hist_pixmap.isNull());
    w.grab();
    const auto before_resize = w.hist_pixmap.cacheKey();
    w.resize(300, 90);
    w.grab();
    EXPECT_NE(w.hist_pixmap.cacheKey(), before_resize);
    EXPECT_EQ(w.hist_pixmap.size(), QSize(300, 90));
}

// Blends a colour over white by its alpha: a component of 78 at alpha 200 becomes 255 - 177 * 200
// / 255 = 116.
QColor over_white(const QColor& c, int alpha) {
    auto mix = [&](int v) { return static_cast<int>(std::lround(255 + (v - 255) * alpha / 255.0)); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

// Two steps per component leave room for the rounding in Qt's own blending.
void expect_near(const QColor& got, const QColor& want, const char* where) {
    EXPECT_NEAR(got.red(), want.red(), 2) << where;
    EXPECT_NEAR(got.green(), want.green(), 2) << where;
    EXPECT_NEAR(got.blue(), want.blue(), 2) << where;
}

TEST_F(LevelsChart, PixelsOfBarsMarkersFrameAndStripes) {
    HistogramWidget w(std::nullopt, std::nullopt);
    w.resize(250, 80);
    // Ten bins of 25 px: red bin 1 full height, bin 2 half; green bin 2 full.
    w.set_hist_vals_positions({std::vector<double>{0, 10, 5, 0, 0, 0, 0, 0, 0, 0},
                               std::vector<double>{0, 0, 10, 0, 0, 0, 0, 0, 0, 0}},
                              {std::vector<double>(10), std::vector<double>(10)});
    // Every channel's range at 204.51: a vertical ramp through the middle of pixel column 200.
    const double at_200 = 200.5 * 255 / 250;
    w.set_min_max(at_200, at_200);
    QImage image = w.grab().toImage();
    const QColor red_bar = over_white(levels_chart::red, 200);
    // Bin 1 spans x 25 to 50, so column 37 is well clear of its edges. In bin 2 the red bar's top
    // is 81 - 40 = 41: row 30 shows green alone and row 60 shows both colours.
    expect_near(image.pixelColor(37, 60), red_bar, "red bin 1");
    expect_near(image.pixelColor(62, 30), over_white(levels_chart::green, 200), "green bin 2 above red");
    // Green over red where both stand.
    QColor both(red_bar);
    both = QColor(std::lround(red_bar.red() + (78 - red_bar.red()) * 200 / 255.0),
                  std::lround(red_bar.green() + (175 - red_bar.green()) * 200 / 255.0),
                  std::lround(red_bar.blue() + (74 - red_bar.blue()) * 200 / 255.0));
    expect_near(image.pixelColor(62, 60), both, "green over red");
    expect_near(image.pixelColor(112, 40), Qt::white, "empty bin");
    // All three ramps share this column, so seeing red means the red one is drawn last. Row 40 is
    // above the ticks, which begin at row 64.
    expect_near(image.pixelColor(200, 40), levels_chart::red, "red ramp on top");
    expect_near(image.pixelColor(0, 40), Qt::black, "left frame");
    expect_near(image.pixelColor(249, 40), Qt::black, "right frame");
    expect_near(image.pixelColor(120, 79), Qt::black, "bottom frame");

    // No channel shown: no bars, no markers, red and white stripes.
    for (auto* box : w.checkbox) box->click();
    image = w.grab().toImage();
    int reddish = 0, whitish = 0;
    // The scan keeps clear of the black frame. Columns where a stripe's edge is blended may count
    // as neither colour, hence the loose minimum of 40 out of 180. It also crosses column 200,
    // where a ramp would still show pure red.
    for (int x = 60; x < 240; ++x) {
        const QColor c = image.pixelColor(x, 40);
        if (c.red() == 255 && c.green() < 120) ++reddish;
        if (c.red() == 255 && c.green() == 255) ++whitish;
        EXPECT_FALSE(c == levels_chart::red) << x;
    }
    EXPECT_GT(reddish, 40);
    EXPECT_GT(whitish, 40);
    expect_near(image.pixelColor(0, 40), Qt::black, "frame over the stripes");
}

// The bars as one unclipped fill of whole rectangles per channel, as the
// strip drew them before it filled them in bands of rows.
class WholeBars : public HistogramWidget {
public:
    WholeBars() : HistogramWidget(std::nullopt, std::nullopt) {}

protected:
    // Has to follow the widget's own choices, such as the log copy, the checked boxes, the alpha
    // and the channel order, or the comparison would fail for reasons other than the banding.
    void _paint_histogram() override {
        QPixmap pixmap(width(), height());
        pixmap.fill(QColor(255, 255, 255));
        {
            // The inner block ends this painter before the pixmap is drawn onto the widget, as a
            // pixmap should not be read while a painter is still active on it.
            QPainter bars(&pixmap);
            const ValueSeq& seq = log_scale ? *log_values : *values;
            const std::array<QColor, 3> colors{levels_chart::red, levels_chart::green, levels_chart::blue};
            for (std::size_t c = 0; c < std::min(seq.size(), std::size_t{3}); ++c) {
                if (checkbox[c]->checkState() != Qt::Checked || !seq[c]) continue;
                const auto rects = bar_rects(*seq[c], (*positions)[c].size(), width(), height());
                QColor color = colors[c];
                color.setAlpha(alpha);
                // An outline would add pixels around each bar, so only the fill is drawn.
                bars.setPen(Qt::NoPen);
                bars.setBrush(color);
                bars.drawRects(rects.data(), static_cast<int>(rects.size()));
            }
        }
        painter.drawPixmap(QPointF(0.0, 0.0), pixmap);
    }
};

TEST_F(LevelsChart, BarsFilledInBandsGiveThePixelsOfOneFill) {
    // The fixed seed makes the counts the same in every run. The 32-bit state wraps on overflow,
    // which is well defined for unsigned values, and carries on from one channel and case to the
    // next. The upper 16 bits are taken, so counts run from 0 to 65535; the first is 15547.
    std::uint32_t seed = 3;
    auto random_counts = [&](std::size_t n) {
        std::vector<double> v(n);
        for (auto& x : v) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<double>(seed >> 16);
        }
        return v;
    };
    struct Case {
        QSize size;
        std::size_t bins;
        bool log_scale, outsize_first, green_hidden;
    };
    // None of the widths is a multiple of its bin count, so bar edges fall between pixels: 250 /
    // 256 is less than a pixel per bar, and 333 / 7 is about 47.57.
    const Case cases[] = {
        {{250, 80}, 256, false, false, false},  {{1000, 200}, 256, false, false, false},
        {{999, 201}, 256, true, false, false},  {{640, 517}, 100, false, true, false},
        {{1920, 1000}, 256, false, false, true}, {{333, 1111}, 7, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " bins " << c.bins);
        HistogramWidget::ValueSeq values;
        for (int k = 0; k < 3; ++k) values.emplace_back(random_counts(c.bins));
        // The first bin is left out of the maximum, so this bar would rise far above the strip and
        // is held at its top.
        if (c.outsize_first) (*values[0])[0] = 1e12;
        // Bars are placed by index and only the number of positions matters, so zeros will do.
        const HistogramWidget::PositionSeq positions(3, std::vector<double>(c.bins));
        HistogramWidget banded(std::nullopt, std::nullopt);
        WholeBars whole;
        QImage images[2];
        HistogramWidget* widgets[2] = {&banded, &whole};
        for (int k = 0; k < 2; ++k) {
            HistogramWidget& w = *widgets[k];
            w.resize(c.size);
            w.set_hist_vals_positions(values, positions);
            w.set_log_scale(c.log_scale);
            if (c.green_hidden) w.checkbox[1]->click();
            images[k] = w.grab().toImage();
        }
        ASSERT_EQ(images[0].size(), c.size);
        // QImage compares pixels exactly, with no tolerance, so even a one-step blending
        // difference at a band's edge fails.
        EXPECT_TRUE(images[0] == images[1]);
    }
}

}  // namespace
