/*
 * Checks how waveforms become pixels at four stages: the points and label rectangle of
 * trace_geometry, the waveform's own drawing, the tiled stroke, and the stacked overview figure.
 * The geometry tests compare plain numbers; the painting tests draw into an in-memory image and
 * either count pixels of a colour class or compare whole images. For exact comparison, stack draws
 * one experiment through reference_draw, draw or draw_all, and differing counts the pixels that
 * disagree. main creates the QApplication first, which text and windows need.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <cmath>
#include <cstring>
#include <random>

#include "platform/figure.h"
#include "state/abr_experiment.h"
#include "state/abr_overview_plot.h"
#include "state/abr_trace_geometry.h"
#include "state/abr_trace_stroke.h"

namespace {

using Exp = std::shared_ptr<ABRExperiment>;
using Wave = std::shared_ptr<ABRWaveform>;

// These numbers give 600 * 0.3 / 10 = 18 pixels for a unit of value around the baseline Y = 100,
// which is where the 18 and 100 in the expected positions come from. Y grows downwards, so a
// larger value lies lower.
TraceLayout layout_1000x600(double x_scale = 1.0) {
    TraceLayout l;
    l.width = 1000;
    l.height = 600;
    l.x = 0;
    l.y = 100;
    l.x_scale = x_scale;
    l.y_scale = 0.3;
    l.n_waveforms = 10;
    return l;
}

// An experiment of ten levels (90 down to 0 dB) whose waveforms hold `data`.
Exp ten_levels(const std::vector<double>& data) {
    auto e = std::make_shared<ABRExperiment>("a.txt", 16.0, 40.0);
    // Ten waveforms, as many as n_waveforms in layout_1000x600, so on a 600-pixel image the 18
    // pixels a unit hold for draw as well.
    for (int level = 90; level >= 0; level -= 10)
        e->add_waveform(std::make_shared<ABRWaveform>(level, data, 1.0, e));
    return e;
}

// The levels are whole numbers held exactly, so == finds them. An absent level gives nullptr and
// the tests use the result directly, so ask only for a level that was added.
Wave level(const Exp& e, double db) {
    for (const auto& w : e->get_waveforms())
        if (w->level == db) return w;
    return nullptr;
}

QImage white(int w = 1000, int h = 600) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::white);
    return img;
}

// The limit of 100 lets in the core of a black line but not a halo: red at alpha 100 over white
// comes out near (255, 155, 155).
bool dark(QRgb c) { return qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100; }

int count(const QImage& img, QRect area, bool (*pred)(QRgb)) {
    int n = 0;
    // Clipping keeps pixel() inside the image; an area wholly outside becomes empty and counts 0.
    // The bottom and right of a QRect are inclusive, hence the <= in the loops.
    area = area.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += pred(img.pixel(x, y));
    return n;
}

// The lead of 50 over both other channels leaves out greys of any lightness, while a red halo over
// white leads by about 100.
bool reddish(QRgb c) { return qRed(c) > qGreen(c) + 50 && qRed(c) > qBlue(c) + 50; }
bool greenish(QRgb c) { return qGreen(c) > qRed(c) + 50 && qGreen(c) > qBlue(c) + 50; }
bool not_white(QRgb c) { return c != qRgb(255, 255, 255); }
bool coloured(QRgb c) {
    // Grey, black and white have equal channels and a spread of 0, so only pixels with a hue pass,
    // including a line's colour paled by antialiasing while its spread stays above 30.
    const int hi = std::max({qRed(c), qGreen(c), qBlue(c)}), lo = std::min({qRed(c), qGreen(c), qBlue(c)});
    return hi - lo > 30;
}

}  // namespace

// ---- geometry ----------------------------------------------------------------

TEST(TraceGeometry, FullWidthTraceIsCutAt98Percent) {
    std::vector<double> v(501);
    // A parabola with its minimum of 1 at sample 455. The smallest value is the highest on screen,
    // so the two outliers set next would pull the label's top to 18 * -5 + 80 = -10 or 18 * -10 +
    // 80 = -100 if the window took them in.
    for (size_t i = 0; i < v.size(); ++i) v[i] = 1.0 + (static_cast<double>(i) - 455) * (static_cast<double>(i) - 455) / 100;
    v[464] = -5;   // the last kept sample does not place the label
    v[444] = -10;  // nor does one before the 19 that do
    const TraceGeometry g = trace_geometry(v, layout_1000x600());
    ASSERT_TRUE(g.start);
    // The start is the position of sample 0, which is also the first of the points, so a path made
    // from both has its first vertex twice.
    EXPECT_EQ(*g.start, QPointF(50, v[0] * 18 + 100));
    ASSERT_EQ(g.points.size(), 465u);  // samples 0 to 464; sample 465 at X = 980 is cut
    for (size_t i = 0; i < g.points.size(); ++i) {
        EXPECT_DOUBLE_EQ(g.points[i].x(), 2.0 * i + 50);
        EXPECT_NEAR(g.points[i].y(), 18 * v[i] + 100, 1e-9);
    }
    EXPECT_EQ(g.points.back().x(), 978);
    ASSERT_TRUE(g.label_rect);
    // Highest of samples 445..463 is sample 455 with v = 1: Y = 118, minus 20.
    EXPECT_NEAR(g.label_rect->top(), 98, 1e-9);
    EXPECT_EQ(g.label_rect->left(), 900);
    EXPECT_EQ(g.label_rect->right(), 980);
    EXPECT_EQ(g.label_rect->height(), 20);
}

// The 501 samples span 1000 * 0.5 = 500 pixels from X = 50, one pixel apart, so the last is at
// 550, well before the cut at 980. The label's right edge follows the scaled width, 500, and not
// the last point.
TEST(TraceGeometry, HalfScaleKeepsEverySampleAndEndsTheLabelEarly) {
    const std::vector<double> v(501, 0.0);
    const TraceGeometry g = trace_geometry(v, layout_1000x600(0.5));
    ASSERT_EQ(g.points.size(), 501u);
    EXPECT_EQ(g.points.back().x(), 550);
    ASSERT_TRUE(g.label_rect);
    EXPECT_EQ(g.label_rect->right(), 500);
    EXPECT_EQ(g.label_rect->left(), 420);
}

TEST(TraceGeometry, LabelIsPlacedFromTheNineteenValuesBeforeTheLastKept) {
    struct Case {
        size_t kept;
        std::optional<size_t> highest;  // index of the value the label sits on
    };
    // The window holds up to 19 values: with 20 kept it is 0 to 18, with 21 it is 1 to 19, with
    // 100 it is 80 to 98. One kept value leaves the window empty, so there is no label.
    const Case cases[] = {{1, std::nullopt}, {2, 0}, {20, 0}, {21, 1}, {100, 80}};
    for (const Case& c : cases) {
        std::vector<double> v(c.kept);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i);  // rising: the first of the window is the smallest
        // At half scale no sample reaches the cut, so the kept count equals the length of v.
        const TraceGeometry g = trace_geometry(v, layout_1000x600(0.5));
        EXPECT_EQ(g.points.size(), c.kept);
        ASSERT_EQ(g.label_rect.has_value(), c.highest.has_value()) << c.kept;
        if (c.highest) {
            // The label is not clamped to the image: for 100 values the expected top is 18 * 80 +
            // 80 = 1520, far below a height of 600.
            EXPECT_NEAR(g.label_rect->top(), 18.0 * static_cast<double>(*c.highest) + 100 - 20, 1e-9) << c.kept;
        }
    }
}

TEST(TraceGeometry, LeavesOutWhatHasNoPosition) {
    const double nan = std::nan("");
    EXPECT_FALSE(trace_geometry({}, layout_1000x600()).start);
    TraceLayout none = layout_1000x600();
    // The height is shared among n_waveforms, so with none there is no scale, and the result has
    // no start instead of an infinite position.
    none.n_waveforms = 0;
    EXPECT_FALSE(trace_geometry({1.0, 2.0}, none).start);

    // Samples that are not finite are skipped but keep their place along X: the six lie 200 apart
    // from 50, so sample 3 stays at 650 although it is only the second point, and sample 5 would
    // be at 1050.
    const TraceGeometry g = trace_geometry({nan, 1.0, nan, 2.0, INFINITY, 3.0}, layout_1000x600());
    ASSERT_TRUE(g.start);
    EXPECT_EQ(g.start->x(), 50 + 200);  // sample 1 of 6: positions 0, 200, ...
    ASSERT_EQ(g.points.size(), 2u);      // samples 1 and 3; sample 5 lies past the cut
    EXPECT_EQ(g.points[1].x(), 650);
    EXPECT_TRUE(g.label_rect);
}

// ---- painting ------------------------------------------------------------------

TEST(WaveformDraw, PaintsTheTraceWithinTheCutAndTheLabel) {
    std::vector<double> data(501);
    for (size_t i = 0; i < data.size(); ++i) data[i] = std::sin(static_cast<double>(i) / 40.0);
    auto e = ten_levels(data);
    auto w = level(e, 70);
    EXPECT_FALSE(w->waveform_y_pos());

    QImage img = white();
    QPainter p(&img);
    w->draw(p, 0, 100, e->get_normalization_factor());
    // draw leaves the trace's pen set on the painter, so whatever is drawn next with that painter
    // starts from it.
    EXPECT_EQ(p.pen().color(), QColor(0, 0, 0));
    EXPECT_EQ(p.pen().width(), 2);
    EXPECT_EQ(p.pen().capStyle(), Qt::RoundCap);
    p.end();

    EXPECT_EQ(w->_x, 0.0);
    EXPECT_EQ(w->_y, 100.0);
    const double f = e->get_normalization_factor();
    ASSERT_TRUE(w->waveform_y_pos());
    // The minus turns the trace for the screen, so that positive values go up. Here data[0] is sin
    // 0, which puts the result on the baseline of 100.
    EXPECT_NEAR(*w->waveform_y_pos(), -data[0] / f * 18 + 100, 1e-9);

    // The black trace passes through its samples ...
    for (size_t i : {0u, 100u, 250u, 400u, 464u}) {
        // The 3 × 3 square allows for rounding to whole pixels. Sample 464, at X = 978, is the
        // last one before the cut.
        const double x = 2.0 * i + 50, y = -data[i] / f * 18 + 100;
        EXPECT_GT(count(img, QRect(int(x) - 1, int(y) - 1, 3, 3), dark), 0) << i;
    }
    // ... ends at 98 % of the width, and nothing is painted right of the label.
    EXPECT_EQ(count(img, QRect(982, 0, 18, 600), not_white), 0);
    // Sample 0 sits at X = 50 and the pen is 2 wide, so columns 0 to 44 stay white.
    EXPECT_EQ(count(img, QRect(0, 0, 45, 600), not_white), 0);
    // The label "70 dB" ends at x 980 above the highest of the last points.
    EXPECT_GT(count(img, QRect(900, 0, 80, 600), dark), 10);
    EXPECT_EQ(count(img, QRect(0, 0, 1000, 600), reddish), 0);
}

TEST(WaveformDraw, ThresholdHaloColours) {
    struct Case {
        bool is_thr, manual;
        int red, green;  // > 0: present
    };
    // thr_set_manually only picks the colour; without is_thr there is no halo whatever its value.
    const Case cases[] = {{false, false, 0, 0}, {false, true, 0, 0}, {true, false, 1, 0}, {true, true, 0, 1}};
    for (const Case& c : cases) {
        auto e = ten_levels(std::vector<double>(101, 1.0));  // flat: one horizontal line
        auto w = level(e, 50);
        w->is_thr = c.is_thr;
        w->thr_set_manually = c.manual;
        QImage img = white();
        QPainter p(&img);
        w->draw(p, 0, 300);
        p.end();
        SCOPED_TRACE(testing::Message() << c.is_thr << c.manual);
        // The halo is 4 wide under a trace of 2, so what is counted is the narrow rim that shows
        // on either side.
        EXPECT_EQ(count(img, img.rect(), reddish) > 0, c.red > 0);
        EXPECT_EQ(count(img, img.rect(), greenish) > 0, c.green > 0);
        // The black trace lies on top of the halo at the line itself (Y = -1 * 18 + 300).
        EXPECT_TRUE(dark(img.pixel(500, 282)) || dark(img.pixel(500, 281)));
    }
}

// The first sample, 0.5, is divided by the factor and then scaled by 18: a factor of 4 gives
// 0.125. With no factor, or with 0, the waveform's own maximum of 2 is the divisor, giving 0.25.
TEST(WaveformDraw, NormalizationFactorChoosesTheScale) {
    std::vector<double> data(101, 0.0);
    data[0] = 0.5;
    data[50] = 2.0;  // the waveform's own maximum
    struct Case {
        std::optional<double> factor;
        double y_pos;
    };
    const Case cases[] = {{std::nullopt, -0.25 * 18 + 100}, {0.0, -0.25 * 18 + 100},
                          {4.0, -0.125 * 18 + 100},         {1.0, -0.5 * 18 + 100}};
    for (const Case& c : cases) {
        auto e = ten_levels(data);
        auto w = level(e, 90);
        QImage img = white();
        QPainter p(&img);
        w->draw(p, 0, 100, c.factor);
        ASSERT_TRUE(w->waveform_y_pos());
        EXPECT_NEAR(*w->waveform_y_pos(), c.y_pos, 1e-12) << (c.factor ? *c.factor : -1);
    }
}

// Drawing runs inside paint handlers: whatever the waveform holds, it draws
// what it can and returns.
TEST(WaveformDraw, NeverThrows) {
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::function<Wave(Exp&)> make;
        std::optional<double> factor;
        bool paints;
    };
    auto in = [](Exp& e, std::vector<double> data) {
        auto w = std::make_shared<ABRWaveform>(70, std::move(data), 1.0, e);
        e->add_waveform(w);
        return w;
    };
    // paints is false where there is no line to stroke: no samples, a single one, no place in an
    // experiment, or a filter that yields no data. All-zero traces do paint, on their baseline.
    // Since 0 / NaN is NaN and would leave nothing to stroke, a NaN factor must not be used as the
    // divisor.
    const Case cases[] = {
        {"empty trace", [&](Exp& e) { return in(e, {}); }, std::nullopt, false},
        {"one sample", [&](Exp& e) { return in(e, {0.5}); }, std::nullopt, false},
        {"not in its experiment",
         [](Exp& e) { return std::make_shared<ABRWaveform>(70, std::vector<double>(50, 1.0), 1.0, e); },
         std::nullopt, false},
        {"experiment gone",
         [](Exp& e) {
             auto w = std::make_shared<ABRWaveform>(70, std::vector<double>(50, 1.0), 1.0, e);
             e->add_waveform(w);
             // Drops the test's only owning pointer, so draw has to cope with a parent that no
             // longer exists.
             e.reset();
             return w;
         },
         std::nullopt, false},
        {"all zero, own maximum 0", [&](Exp& e) { return in(e, std::vector<double>(50, 0.0)); }, std::nullopt, true},
        {"factor NaN", [&](Exp& e) { return in(e, std::vector<double>(50, 0.0)); }, nan, true},
        {"factor inf", [&](Exp& e) { return in(e, std::vector<double>(50, 0.0)); }, INFINITY, true},
        {"NaN samples", [&](Exp& e) { return in(e, {nan, 1.0, nan, 0.5, 0.2}); }, std::nullopt, true},
        {"filter cannot run",
         [&](Exp& e) {
             auto w = in(e, std::vector<double>(20, 1.0));
             w->set_filter_params(300, 3000, 4);  // 20 samples, padding 27
             return w;
         },
         std::nullopt, false},
        {"sample period changed to 0",
         [&](Exp& e) {
             auto w = in(e, std::vector<double>(200, 1.0));
             // The filter is set while the period is still usable and the period becomes 0
             // afterwards, so the failure comes up in draw and not in the set-up.
             w->set_filter_params(300, 3000, 4);
             e->sample_rate = 0;
             return w;
         },
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = std::make_shared<ABRExperiment>("a.txt", 16.0, 40.0);
        Wave w = c.make(e);
        QImage img = white();
        QPainter p(&img);
        EXPECT_NO_THROW(w->draw(p, 0, 300, c.factor));
        p.end();
        // The position is recorded even when nothing could be painted.
        EXPECT_EQ(w->_y, 300.0);
        EXPECT_EQ(count(img, img.rect(), not_white) > 0, c.paints);
    }
}

TEST(WaveformDraw, FlatZeroTraceLiesOnItsBaseline) {
    auto e = ten_levels(std::vector<double>(101, 0.0));
    auto w = level(e, 40);
    QImage img = white();
    QPainter p(&img);
    // The waveform's own maximum is 0 here, yet the samples must not turn into 0 / 0: they stay 0
    // and land on Y = 200. The line is 2 wide and centred there, so it covers rows 199 and 200.
    w->draw(p, 0, 200);
    p.end();
    EXPECT_EQ(w->waveform_y_pos(), 200.0);
    EXPECT_TRUE(dark(img.pixel(500, 200)) || dark(img.pixel(500, 199)));
}

// The stroke as drawn straight onto the painter, halo first, then the label.
void reference_draw(QPainter& p, const ABRWaveform& w, double y, double factor) {
    // Nothing below negates the values, so get_data(true) has to supply them already turned for
    // the screen. The division needs a factor other than 0.
    std::vector<double> values = w.get_data(true);
    for (double& v : values) v /= factor;
    TraceLayout l;
    l.width = p.device()->width();
    l.height = p.device()->height();
    l.y = y;
    l.offset = w.offset;
    l.x_scale = w.x_scale;
    l.y_scale = w.y_scale;
    // The count comes from the parent, so the waveform must belong to a living experiment.
    l.n_waveforms = w.get_parent()->size();
    const TraceGeometry g = trace_geometry(values, l);
    if (!g.start) return;
    QPainterPath path;
    path.moveTo(*g.start);
    for (const QPointF& pt : g.points) path.lineTo(pt);
    QPen pen;
    pen.setCapStyle(Qt::RoundCap);
    // The halo goes down first so that the opaque trace covers its middle. A single drawPath
    // blends the partly transparent colour once per pixel, even where the line crosses itself;
    // stroking segment by segment would deepen the colour at each overlap.
    if (w.is_thr) {
        pen.setColor(w.thr_set_manually ? QColor(0, 255, 0, 100) : QColor(255, 0, 0, 100));
        pen.setWidth(4);
        p.setPen(pen);
        p.drawPath(path);
    }
    pen.setColor(Qt::black);
    pen.setWidth(2);
    p.setPen(pen);
    p.drawPath(path);
    if (g.label_rect)
        p.drawText(*g.label_rect, Qt::AlignRight | Qt::AlignBottom,
                   QString::fromStdString(tarnel::level_text(w.level) + " dB"));
}

enum class Through { reference, draw, draw_all };

// Every waveform of e stacked as the viewer stacks them, through the
// reference, draw() one by one or draw_all, by a painter moved by shift (as a
// child widget's is).
QImage stack(const Exp& e, QImage::Format format, QPoint shift, Through through) {
    QImage img(1000, 800, format);
    img.fill(Qt::white);
    QPainter p(&img);
    p.translate(shift);
    const double factor = e->get_normalization_factor();
    const auto& waves = e->get_waveforms();
    std::vector<double> ys;
    // Each baseline is the middle of an equal slot: 20 waveforms get 40 pixels each, so the first
    // is at 20.37. The added fraction keeps baselines off whole pixels, so that a stroke placed at
    // a rounded position would give different pixels.
    for (size_t i = 0; i < waves.size(); ++i)
        ys.push_back(800.0 * (static_cast<double>(i) + 0.5) / static_cast<double>(waves.size()) + 0.37);
    if (through == Through::draw_all) {
        ABRWaveform::draw_all(p, waves, 0, ys, factor);
        return img;
    }
    for (size_t i = 0; i < waves.size(); ++i) {
        if (through == Through::reference)
            reference_draw(p, *waves[i], ys[i], factor);
        else
            waves[i]->draw(p, 0, ys[i], factor);
    }
    return img;
}

// How many pixels differ between two images of one size and format.
int differing(const QImage& a, const QImage& b) {
    // Images that cannot be compared count as different throughout, so a check for 0 fails and no
    // scan line is read with the wrong length.
    if (a.size() != b.size() || a.format() != b.format()) return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Equal bytes settle a row quickly. A row that differs is recounted by colour, because
        // bytes may differ without meaning, such as the unused fourth byte of Format_RGB32.
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<size_t>(a.bytesPerLine())) == 0) continue;
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    }
    return n;
}

// A repaint of an unchanged trace reuses its last stroke; the pixels must be
// those of stroking it afresh, on every repaint and after every change.
TEST(WaveformDraw, RepaintsGiveThePixelsOfAFreshStroke) {
    // The same samples at every call, so that each way of drawing meets them.
    auto experiment = [&](bool noisy) {
        // Seeded anew inside the lambda: each call returns an experiment with identical samples
        // but without the strokes that an earlier one may have kept.
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 1.0);
        auto e = std::make_shared<ABRExperiment>("a.txt", 16.0, 40.0);
        for (int i = 0; i < 20; ++i) {
            std::vector<double> data(1000);
            for (size_t k = 0; k < data.size(); ++k)
                data[k] = std::sin(0.03 * static_cast<double>(k) + i) * std::exp(-0.002 * static_cast<double>(k)) +
                          (noisy ? 0.3 * noise(random) : 0.05 * std::sin(1.7 * static_cast<double>(k)));
            e->add_waveform(std::make_shared<ABRWaveform>(100 - 5 * i, data, 1.0, e));
        }
        return e;
    };
    struct Case {
        const char* what;
        bool noisy;
        std::function<void(const Exp&)> before;  // the state of the first frames
        std::function<void(const Exp&)> change;  // then one change, and two more frames
    };
    auto wave = [](const Exp& e, size_t i) { return e->get_waveforms()[i]; };
    const Case cases[] = {
        {"filtered, estimated threshold; a handle moves one trace",
         false,
         [&](const Exp& e) {
             e->set_filter_params(300.0, 3000.0, 2);
             wave(e, 9)->is_thr = true;
         },
         [&](const Exp& e) { wave(e, 4)->adjust_offset(-13.37); }},
        {"threshold set by hand; the filter changes",
         true,
         [&](const Exp& e) {
             wave(e, 3)->is_thr = true;
             wave(e, 3)->thr_set_manually = true;
         },
         [&](const Exp& e) { e->set_filter_params(500.0, 2000.0, 4); }},
        {"tall traces past the top and bottom; the threshold moves",
         true,
         [&](const Exp& e) {
             for (const auto& w : e->get_waveforms()) {
                 // With 20 waveforms on 800 pixels this makes 800 / 20 * 6.1 = 244 pixels a unit,
                 // so the traces cross their neighbours and leave the image.
                 w->set_y_scale(6.1);
                 w->set_x_scale(0.63);
             }
             wave(e, 0)->is_thr = true;
         },
         [&](const Exp& e) {
             // Two waveforms change at once: the first loses its halo and the last gains one, so
             // neither may be repainted from its earlier stroke.
             wave(e, 0)->clear_threshold();
             wave(e, 19)->set_as_threshold();
         }},
        {"offset traces; the x scale changes",
         false,
         [&](const Exp& e) {
             // The offsets run from -7.5 to 0.1 * 361 - 7.5 = 28.6, most of them with a fraction.
             for (size_t i = 0; i < 20; ++i) wave(e, i)->offset = 0.1 * static_cast<double>(i * i) - 7.5;
         },
         [&](const Exp& e) { wave(e, 11)->set_x_scale(1.7); }},
    };
    for (const Case& c : cases) {
        for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
            // The second shift pushes the upper traces towards or past the edge: the first
            // baseline, 20.37, lands at -32.63.
            for (QPoint shift : {QPoint(0, 0), QPoint(37, -53)}) {
                SCOPED_TRACE(testing::Message() << c.what << ", format " << format << ", shift " << shift.x());
                auto e = experiment(c.noisy);
                c.before(e);
                // reference_draw builds its path afresh each time, so first and changed hold what
                // a frame must look like before and after the change.
                const QImage first = stack(e, format, shift, Through::reference);
                c.change(e);
                const QImage changed = stack(e, format, shift, Through::reference);
                ASSERT_GT(differing(changed, first), 0);  // else the change tests nothing
                for (Through through : {Through::draw, Through::draw_all}) {
                    SCOPED_TRACE(through == Through::draw ? "one by one" : "all at once");
                    // Each way of drawing gets a new experiment, so draw_all does not meet strokes
                    // that draw has kept.
                    e = experiment(c.noisy);
                    c.before(e);
                    // The first frame has nothing to reuse and the second may reuse the first. The
                    // same pair after the change shows that an outdated stroke is dropped and that
                    // the new one can be reused in turn.
                    EXPECT_EQ(differing(stack(e, format, shift, through), first), 0);
                    EXPECT_EQ(differing(stack(e, format, shift, through), first), 0);
                    c.change(e);
                    EXPECT_EQ(differing(stack(e, format, shift, through), changed), 0);
                    EXPECT_EQ(differing(stack(e, format, shift, through), changed), 0);
                }
            }
        }
    }
}

// draw_all draws what the same draws one after another would, also when a
// waveform is listed twice or not at all, and past the end of the shorter list.
TEST(WaveformDraw, DrawAllDrawsInTheOrderGiven) {
    std::vector<double> data(300);
    for (size_t k = 0; k < data.size(); ++k) data[k] = std::sin(0.05 * static_cast<double>(k));
    auto e = ten_levels(data);
    auto a = level(e, 90), b = level(e, 40);
    a->set_as_threshold();
    // The first waveform comes twice with different positions, so a stroke made for Y = 100 must
    // not reappear unmoved at 400. The null entry is skipped together with its Y of 300.
    const std::vector<Wave> waves{a, b, nullptr, a};
    const std::vector<double> ys{100, 250, 300, 400};
    QImage one_by_one = white(), all = white();
    {
        QPainter p(&one_by_one);
        for (size_t i : {0, 1, 3}) waves[i]->draw(p, 0, ys[i], 1.0);
    }
    {
        QPainter p(&all);
        ABRWaveform::draw_all(p, waves, 0, ys, 1.0);
        // One position for four waveforms: only the first pair is drawn.
        ABRWaveform::draw_all(p, waves, 0, {500}, 1.0);  // a, once more, lower
    }
    {
        QPainter p(&one_by_one);
        a->draw(p, 0, 500, 1.0);
    }
    EXPECT_EQ(differing(all, one_by_one), 0);
    // The latest draw decides the stored position; the second waveform was not drawn again and
    // keeps 250.
    EXPECT_EQ(a->_y, 500.0);
    EXPECT_EQ(b->_y, 250.0);
}

// The tiled stroke of a trace against drawPath of the same polyline, for
// traces that are smooth, noisy, spiky, dense, sparse, vertical, running
// backwards or random, with the trace's pen and the halo's, on painters moved by
// fractional-free translations.
TEST(TraceStroke, TilesGiveThePixelsOfDrawPath) {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    struct Case {
        const char* what;
        // Gives vertex k. Some cases take noise from the shared generator, so a second call would
        // return another point; the test calls it once for each k and keeps the result, so that
        // both ways of drawing get the same polyline.
        std::function<QPointF(size_t)> at;
        size_t n;
    };
    const Case cases[] = {
        {"smooth", [](size_t k) { return QPointF(50 + 0.93 * k, 200 + 36 * std::sin(0.03 * k)); }, 1000},
        {"noisy", [&](size_t k) { return QPointF(50.25 + 0.93 * k, 200.37 + 30 * noise(random)); }, 1000},
        {"spikes of 300 px", [](size_t k) { return QPointF(40 + 3.1 * k, k % 2 ? 50.5 : 350.2); }, 300},
        {"dense, 20 points a pixel", [](size_t k) { return QPointF(60 + 0.05 * k, 200 + 9 * std::sin(0.01 * k)); }, 4000},
        {"sparse, 70 px a segment", [](size_t k) { return QPointF(20 + 70.3 * k, 100 + 17.5 * (k % 5)); }, 14},
        {"vertical", [](size_t k) { return QPointF(300.5, 20 + 0.7 * k); }, 400},
        {"backwards", [](size_t k) { return QPointF(900 - 0.9 * k, 200 + 20 * std::sin(0.05 * k)); }, 900},
        {"two points", [](size_t k) { return QPointF(100 + 500 * k, 150 + 40 * k); }, 2},
        {"one point", [](size_t) { return QPointF(100, 100); }, 1},
    };
    // And traces of random spacing, swing and noise.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int r = 0; r < 12; ++r) {
        // The product of two random numbers favours small steps, and so dense traces; the step
        // lies between 0.05 and 8.05 pixels.
        const double step = 0.05 + 8 * unit(random) * unit(random), swing = 1 + 150 * unit(random);
        const double jitter = 20 * unit(random), x0 = 10 + 30 * unit(random), y0 = 150 + unit(random);
        // Limits the trace to 950 pixels, so with x0 up to 40 it ends before X = 990, inside the
        // unshifted image. Even the widest step leaves 950 / 8.05 = 118 vertices, so there are
        // always at least two.
        const size_t n = std::min<size_t>(2 + static_cast<size_t>(1500 * unit(random)),
                                          static_cast<size_t>(950 / step));
        // The generator and its distribution are captured by reference because taking noise
        // advances them. The trace's own parameters are copied, since they end with this pass of
        // the loop.
        all.push_back({"random", [=, &random, &noise](size_t k) {
                           const double t = static_cast<double>(k);
                           return QPointF(x0 + step * t, y0 + swing * std::sin(0.02 * t) + jitter * noise(random));
                       },
                       n});
    }
    // The halo pen is partly transparent: a pixel painted by two neighbouring tiles would blend
    // twice and differ from drawPath, which opaque black could hide.
    QPen trace_pen(Qt::black), halo_pen(QColor(255, 0, 0, 100));
    trace_pen.setCapStyle(Qt::RoundCap);
    trace_pen.setWidth(2);
    halo_pen.setCapStyle(Qt::RoundCap);
    halo_pen.setWidth(4);
    for (const Case& c : all) {
        std::vector<QPointF> vertices;
        for (size_t k = 0; k < c.n; ++k) vertices.push_back(c.at(k));
        QPainterPath path;
        path.moveTo(vertices[0]);
        for (const QPointF& v : vertices) path.lineTo(v);  // the first vertex twice, as a trace's path has it
        // Repeats the first vertex just as path does, so both strokes start from the same input.
        std::vector<QPointF> with_start{vertices[0]};
        with_start.insert(with_start.end(), vertices.begin(), vertices.end());
        for (const QPen& pen : {trace_pen, halo_pen}) {
            for (QPoint shift : {QPoint(0, 0), QPoint(-37, 53)}) {
                SCOPED_TRACE(testing::Message() << c.what << ", pen " << pen.width() << ", shift " << shift.x());
                QImage want(1000, 400, QImage::Format_ARGB32_Premultiplied), got = want;
                // On a transparent ground the comparison also covers the stroke's alpha, which an
                // opaque ground would swallow.
                want.fill(Qt::transparent);
                got.fill(Qt::transparent);
                {
                    QPainter p(&want);
                    p.translate(shift);
                    p.setPen(pen);
                    p.drawPath(path);
                }
                {
                    QPainter p(&got);
                    p.translate(shift);
                    // The rectangle is the visible image in the painter's own coordinates: after a
                    // shift of (-37, 53) the image's top left corner is (37, -53) there.
                    stroke_in_tiles(p, QRect(-shift, want.size()), with_start, pen);
                }
                // A single vertex makes a path without length, which need not paint anything. The
                // others must, or two blank images would pass as equal.
                if (c.n > 1) {
                    ASSERT_GT(count(want, want.rect(), [](QRgb v) { return qAlpha(v) > 0; }), 0);
                }
                EXPECT_EQ(differing(got, want), 0);
            }
        }
    }
}

// ---- overview plot ---------------------------------------------------------------

TEST(OverviewPlot, StacksTracesOneUnitApartLoudestAtTheBottom) {
    auto e = std::make_shared<ABRExperiment>("a.txt", 16.0, 40.0);
    std::vector<double> data(244);
    for (size_t i = 0; i < data.size(); ++i) data[i] = 0.3 * std::sin(static_cast<double>(i) / 10.0);
    // Added out of order, yet the expected ticks run 80, 60, 40, so the lines follow falling level
    // and not the order of adding.
    for (double db : {40.0, 80.0, 60.0}) e->add_waveform(std::make_shared<ABRWaveform>(db, data, 1.0, e));
    level(e, 60)->set_filter_params(300, 3000, 2);

    const auto fig = abr_overview_figure(*e);
    ASSERT_EQ(fig.lines().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& line = fig.lines()[i];
        const auto want = e->get_waveforms()[i]->get_data();
        ASSERT_EQ(line.y.size(), want.size());
        // Line i is the waveform's data, filtered where a filter is set, raised by i and not
        // normalised. Exact comparison works because the same single addition gives the same
        // double.
        for (size_t j = 0; j < want.size(); ++j) EXPECT_EQ(line.y[j], want[j] + static_cast<double>(i));
        EXPECT_EQ(line.x.front(), 0.0);
        EXPECT_EQ(line.x.back(), 1.0);
    }
    EXPECT_NE(fig.lines()[1].y, fig.lines()[0].y);  // the filtered 60 dB trace differs
    ASSERT_TRUE(fig.yticks());
    EXPECT_EQ(*fig.yticks(), (tarnel::plotting::Ticks{{0.0, "80"}, {1.0, "60"}, {2.0, "40"}}));
}

TEST(OverviewPlot, RendersHeadlessIntoAnImage) {
    auto e = std::make_shared<ABRExperiment>("a.txt", 16.0, 40.0);
    for (double db : {80.0, 60.0, 40.0})
        e->add_waveform(std::make_shared<ABRWaveform>(db, std::vector<double>(100, 0.0), 1.0, e));
    const auto fig = abr_overview_figure(*e);
    const QImage img = fig.to_image(QSize(640, 480));
    // The view must be made for the size of the image, or its positions would not match the
    // pixels. The traces are all zeros, so line i runs at the height i in data units.
    const auto view = fig.view(QSizeF(640, 480));
    for (size_t i = 0; i < 3; ++i) {
        const QPointF at = view.map(0.5, static_cast<double>(i));
        // A line of its colour (blended by antialiasing) crosses the middle column there.
        EXPECT_GT(count(img, QRect(int(at.x()), int(at.y()) - 2, 1, 5), coloured), 0) << i;
        // Its level is written left of the axes at the same height.
        EXPECT_GT(count(img, QRect(0, int(at.y()) - 8, 55, 16), dark), 0) << i;
    }
}

TEST(OverviewPlot, EmptyExperimentHasNoLinesAndNoYTicks) {
    auto e = std::make_shared<ABRExperiment>("a.txt", 16.0, 40.0);
    const auto fig = abr_overview_figure(*e);
    EXPECT_TRUE(fig.lines().empty());
    ASSERT_TRUE(fig.yticks());
    // The ticks are set to an empty list, which is not the same as having no ticks set: the line
    // before requires a value.
    EXPECT_TRUE(fig.yticks()->empty());
    const QImage img = fig.to_image(QSize(640, 480));
    // Searches only the left margin, where the levels would stand, and leaves out the bottom 40
    // rows.
    EXPECT_EQ(count(img, QRect(0, 0, 55, 440), not_white), 0);
}

TEST(OverviewPlot, PlotOpensAWindowOfItsOwn) {
    auto e = std::make_shared<ABRExperiment>("a.txt", 16.0, 40.0);
    e->add_waveform(std::make_shared<ABRWaveform>(70, std::vector<double>(100, 0.0), 1.0, e));
    // Other top-level widgets may exist already, so the test compares with this count instead of
    // expecting exactly one.
    const auto before = QApplication::topLevelWidgets().size();
    e->plot();
    const auto windows = QApplication::topLevelWidgets();
    ASSERT_EQ(windows.size(), before + 1);
    // The order of topLevelWidgets is not one to rely on, so the last entry is only a fallback and
    // a visible window replaces it.
    QWidget* window = windows.back();
    for (QWidget* w : windows)
        if (w->isVisible()) window = w;
    EXPECT_TRUE(window->isVisible());
    const QImage shot = window->grab().toImage();
    EXPECT_GT(count(shot, shot.rect(), dark), 0);
    window->close();
    // No event loop runs here, so a deletion queued by closing the window would stay pending.
    // Sending the deferred deletes by hand completes it before the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

int main(int argc, char** argv) {
    // Must exist before the first test and outlive the last: Qt needs it for widgets and for text
    // drawn into a QImage.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
