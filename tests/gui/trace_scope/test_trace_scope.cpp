/*
 * Checks the geometry of a stacked trace display and the widget that draws it, first as plain
 * calculations with fixed numbers, then on shown viewers driven by mouse events sent to them. The
 * widget tests share a synthetic experiment of five decreasing levels and a helper that sizes and
 * shows the viewer, hands it the experiment and builds the markers, in that order. Dragging is
 * judged by what reaches the waveforms, their offsets and marked points, as well as by widget
 * positions. The remaining tests compare painted pixels and cover input for which nothing can be
 * computed or shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include "gui/trace_scope.h"
#include "gui/trace_scope_geometry.h"
#include "tests/support/test_application.h"
#include "tests/support/test_support.h"

namespace {

using tarnel::test_support::stdout_of;

// The spacing is 0.8 * height / count, and trace i lies at spacing * (i + 1.2). Five traces in 500
// pixels are 80 apart and start at 96; a single one gets a spacing of 400 and lies at 480. No
// traces give an empty list.
TEST(TraceScopeGeometry, StackBaselines) {
    const std::vector<std::tuple<size_t, double, std::vector<double>>> cases = {
        {5, 500, {96, 176, 256, 336, 416}},
        {1, 500, {480}},
        {0, 500, {}},
    };
    for (const auto& [n, h, expected] : cases) {
        const auto got = trace_scope::stack_baselines(n, h);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9);
    }
    const auto ten = trace_scope::stack_baselines(10, 600);
    for (size_t i = 0; i < 10; ++i) EXPECT_NEAR(ten[i], 57.6 + 48.0 * static_cast<double>(i), 1e-9);
}

// Sample k lies at 5 % of the width plus k / (samples - 1) * width * x scale, and the way back
// rounds to the nearest sample.
TEST(TraceScopeGeometry, SampleUnderAMarkerAndBack) {
    struct Case {
        double left_x;
        double width;
        size_t samples;
        double x_scale;
        std::optional<int64_t> index;
    };
    // The marker is 20 wide, so its centre is 10 right of left_x. At 65 that is (75 - 50) / 10 =
    // 2.5, rounded to the even 2; at 75 it is 3.5, rounded to 4. Positions off either end clamp to
    // the first or last sample. A single sample or an x scale of 0 leaves nothing to divide by and
    // gives no index.
    const std::vector<Case> cases = {
        {65, 1000, 101, 1, 2},   {75, 1000, 101, 1, 4},     {0, 1000, 101, 1, 0},
        {2000, 1000, 101, 1, 100}, {65, 1000, 101, 2, 1},   {50, 1000, 251, 1, 2},
        {950, 1000, 251, 1, 228}, {65, 1000, 1, 1, std::nullopt}, {65, 1000, 101, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trace_scope::sample_index_at(c.left_x, 20, c.width, c.samples, c.x_scale), c.index) << c.left_x;

    // Latency to sample, halves to even, and the marker's left edge.
    const std::vector<std::tuple<double, int64_t, double>> latencies = {{2.0, 50, 240}, {1.5, 38, 192}, {1.3, 32, 168}};
    // The sample period is in microseconds: 1.5 ms / 40 us is 37.5 and goes to 38, 1.3 ms is 32.5
    // and goes to 32. Sample 38 then lies at 50 + 38 * 4 = 202, so the marker's left edge is at
    // 192.
    for (const auto& [ms, k, left] : latencies) {
        EXPECT_EQ(trace_scope::sample_at_latency(ms, 40), k);
        EXPECT_EQ(*trace_scope::sample_x(static_cast<double>(k), 1000, 251, 1.0) - 10, left);
    }
    // A period of 0 gives no sample at all instead of a division by zero.
    EXPECT_EQ(trace_scope::sample_at_latency(1.0, 0), std::nullopt);
    // An amplitude of +1 (drawn inverted) sits above the baseline.
    EXPECT_EQ(trace_scope::trace_y(-1.0, 2.0, 0.3, 600, 6, 100, 0), 85.0);
    // The 85 above is 100 + (-1 / 2) * 0.3 * (600 / 6). The second argument is the divisor, so
    // zero, infinity and NaN must each give no position instead of a meaningless one.
    for (double norm : {0.0, double(INFINITY), double(NAN)})
        EXPECT_EQ(trace_scope::trace_y(-1.0, norm, 0.3, 600, 6, 100, 0), std::nullopt) << norm;
}

TEST(TraceScopeGeometry, OverlayTextsAndColours) {
    // 256 samples of 40 us last 10.24 ms; stretching the x axis by 2 leaves half of that in view.
    EXPECT_EQ(trace_scope::time_span_text(256, 40, 1.0), "10.24 mSec");
    EXPECT_EQ(trace_scope::time_span_text(256, 40, 2.0), "5.12 mSec");
    // Blinding wins over the value, in either unit. Otherwise the text is in kHz with two
    // decimals, and a value given in hertz is divided by 1000 first.
    EXPECT_EQ(trace_scope::frequency_text(true, 8), "Frequency Blinded");
    EXPECT_EQ(trace_scope::frequency_text(false, 8), "8.00 kHz");
    EXPECT_EQ(trace_scope::frequency_text(false, 22.6), "22.60 kHz");
    EXPECT_EQ(trace_scope::frequency_text(false, 100), "100.00 kHz");
    using trace_scope::FrequencyUnit;
    EXPECT_EQ(trace_scope::frequency_text(false, 8000, FrequencyUnit::hertz), "8.00 kHz");
    EXPECT_EQ(trace_scope::frequency_text(false, 22650, FrequencyUnit::hertz), "22.65 kHz");
    EXPECT_EQ(trace_scope::frequency_text(true, 8000, FrequencyUnit::hertz), "Frequency Blinded");
    EXPECT_STREQ(trace_scope::marker_color(3), "#d62728");
    EXPECT_STREQ(trace_scope::marker_color(13), "#d62728");  // colours cycle
}

// Five levels of 251 samples at 40 us with five peaks and notches each.
std::shared_ptr<ABRExperiment> five_levels(size_t samples = 251, size_t pairs = 5) {
    auto e = std::make_shared<ABRExperiment>("v.txt", 16.0, 40.0);
    for (int i = 0; i < 5; ++i) {
        std::vector<double> data(samples);
        // The amplitude falls from 5 to 1 as the level falls from 90 to 50, and the phase shifts
        // with i, so no two traces are alike.
        for (size_t k = 0; k < samples; ++k) data[k] = std::sin(0.05 * static_cast<double>(k) + i) * (5 - i);
        auto w = std::make_shared<ABRWaveform>(90 - 10 * i, data, 1.0, e);
        MarkList peaks, notches;
        for (size_t p = 0; p < pairs; ++p) {
            // Marks are 1 ms apart, peaks from 0.4 ms and notches from 0.8 ms. The amplitudes are
            // made up and not read from the samples, so a rewritten point can be told from an
            // untouched one.
            peaks.push_back({0.4 + 1.0 * static_cast<double>(p), 0.5 + static_cast<double>(p)});
            notches.push_back({0.8 + 1.0 * static_cast<double>(p), -0.25 - static_cast<double>(p)});
        }
        w->set_peaks(peaks);
        w->set_notches(notches);
        e->add_waveform(w);
    }
    return e;
}

// A shown viewer of the given size holding the experiment, markers built.
struct Shown {
    // Declared first because members are built in order of declaration and the viewer needs the
    // application to exist.
    QApplication& app = tarnel::testing::application<QApplication>();
    ARBViewerWidget viewer;
    explicit Shown(std::shared_ptr<ABRExperiment> e, QSize size = QSize(1000, 600)) {
        viewer.resize(size);
        viewer.show();
        // The markers are built from the experiment's peaks and notches, so the experiment has to
        // be set before them.
        viewer.set_experiment(std::move(e));
        viewer.reset_peak_widgets();
    }
};

// A left-button drag step to the global position, through Qt's event path.
void send(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF local = w->mapFromGlobal(QPointF(global));
    // The buttons argument is the state after the event, so a release reports none held. That
    // difference is what ends a drag in Qt's own terms.
    QMouseEvent event(type, local, QPointF(global), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    // Delivery is synchronous, so a test can check the result on the next line without running an
    // event loop.
    QApplication::sendEvent(w, &event);
}

// Checks where the handles are placed, which mouse steps move a trace, and what a resize does to
// handles and offsets.
TEST(TraceScopeViewer, HandlesSitBesideTheirTracesAndMoveThem) {
    Shown s(five_levels(), QSize(1000, 500));
    auto& v = s.viewer;
    ASSERT_EQ(v.drag_widgets.size(), 5u);
    const auto& waves = v.experiment->get_waveforms();
    const std::vector<double> base = {96, 176, 256, 336, 416};
    for (size_t i = 0; i < 5; ++i) {
        double mean = 0;
        for (double d : waves[i]->data) mean += d;
        mean /= static_cast<double>(waves[i]->data.size());
        // A handle is 40 high and centred on its trace's average height, hence the 20 taken off;
        // the sum is cut to whole pixels.
        EXPECT_EQ(v.drag_widgets[i]->pos(), QPoint(5, static_cast<int>(std::trunc(base[i] + mean * 0.3 - 20))));
        EXPECT_EQ(v.drag_widgets[i]->size(), QSize(10, 40));
        EXPECT_NEAR(*waves[i]->_y, base[i], 1e-9);
    }

    // Down 30 pixels in three steps; a step past the bottom is refused and the
    // reference point stays, so the way back comes in one step.
    DraggableWidget* h = v.drag_widgets[2];
    const int top = h->y();
    send(h, QEvent::MouseButtonPress, QPoint(300, 300));
    for (int step = 1; step <= 3; ++step) send(h, QEvent::MouseMove, QPoint(300, 300 + 10 * step));
    EXPECT_EQ(waves[2]->offset, 30.0);
    EXPECT_EQ(h->y(), top + 30);
    // Half the steps' distance would still fit, but 500 further down leaves the 500 pixel high
    // viewer, so the whole step is dropped and not shortened.
    send(h, QEvent::MouseMove, QPoint(300, 330 + 500));  // beyond the bottom
    EXPECT_EQ(h->y(), top + 30);
    send(h, QEvent::MouseMove, QPoint(320, 335));  // inside again: 5 from the last accepted step
    EXPECT_EQ(h->y(), top + 35);
    EXPECT_EQ(waves[2]->offset, 35.0);
    send(h, QEvent::MouseButtonRelease, QPoint(320, 335));
    // Without a held left button a move does nothing, whether after a release or after a press of
    // the right button below.
    send(h, QEvent::MouseMove, QPoint(320, 400));
    EXPECT_EQ(h->y(), top + 35);
    send(h, QEvent::MouseButtonPress, QPoint(320, 400), Qt::RightButton);
    send(h, QEvent::MouseMove, QPoint(320, 420));
    EXPECT_EQ(waves[2]->offset, 35.0);

    // A resize rebuilds the handles: the old ones are hidden at once and
    // deleted later, every offset returns to 0.
    const QPointer<DraggableWidget> old = h;
    v.resize(1000, 600);
    EXPECT_TRUE(old && old->isHidden());
    EXPECT_EQ(waves[2]->offset, 0.0);
    // Posted from inside the resize event, the deletion waits for the posting
    // loop's level; deliver it as that loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

// Checks the order of the markers, that a drag rewrites one point and no other, and that a rebuild
// replaces the markers.
TEST(TraceScopeViewer, MarkersInOrderAndADragWritesOnlyItsPoint) {
    auto e = five_levels();
    e->get_waveforms()[1]->set_notches(MarkList{{0.8, 0.1}, {1.8, 0.2}, {2.8, 0.3}, {3.8, 0.4}});  // 4 notches
    Shown s(e);
    auto& v = s.viewer;
    // Only complete pairs get markers: the second trace has five peaks but four notches and
    // contributes four pairs, which makes 48 in all.
    ASSERT_EQ(v.peak_widgets.size(), 2u * (5 + 4 + 5 + 5 + 5));
    EXPECT_EQ(v.peak_widgets[0]->type, "peak");
    EXPECT_EQ(v.peak_widgets[1]->type, "notch");
    // Peaks and notches alternate, so pair p of the first trace has its peak at 2p and its notch
    // at 2p + 1. Index 7 is notch 3, and index 10 is the first marker of the second trace.
    EXPECT_EQ(v.peak_widgets[7]->point_number, 3);
    EXPECT_EQ(v.peak_widgets[7]->color, QColor("#d62728"));
    EXPECT_EQ(v.peak_widgets[10]->waveform, e->get_waveforms()[1]);

    // The marker of peak 2 of the loudest trace sits on its sample.
    PointWidget* m = v.peak_widgets[4];
    const auto& w = *e->get_waveforms()[0];
    // 2.4 ms at 40 us is sample 60, which lies at 50 + 60 * 4 = 290; the marker's left edge is
    // therefore at 280.
    const int64_t k = *trace_scope::sample_at_latency(2.4, 40);
    EXPECT_EQ(m->x(), static_cast<int>(std::trunc(*trace_scope::sample_x(static_cast<double>(k), 1000, 251, 1.0) - 10)));

    const MarkList before = w.get_peaks(false), notches = w.get_notches(false);
    send(m, QEvent::MouseButtonPress, QPoint(500, 500));
    send(m, QEvent::MouseMove, QPoint(540, 530));
    const MarkList after = w.get_peaks(false);
    for (size_t i : {0, 1, 3, 4}) {
        // Compares the bits because the other points must not be rewritten at all. An ordinary
        // comparison would also accept -0.0 in place of 0.0.
        EXPECT_EQ(std::bit_cast<uint64_t>(after[i].first), std::bit_cast<uint64_t>(before[i].first));
        EXPECT_EQ(std::bit_cast<uint64_t>(after[i].second), std::bit_cast<uint64_t>(before[i].second));
    }
    const int64_t moved = m->_waveform_index_from_global_position(m->x());
    // Both halves of the new point come from the sample under the marker. The vertical part of the
    // drag has no say in the amplitude.
    EXPECT_EQ(after[2], (MarkPair{w.get_time(true)[moved], w.data[moved]}));
    EXPECT_EQ(w.get_notches(false), notches);
    send(m, QEvent::MouseButtonRelease, QPoint(540, 530));

    // Building again leaves only the new markers; the old go later.
    const QPointer<PointWidget> old = v.peak_widgets[0];
    v.reset_peak_widgets();
    EXPECT_EQ(v.peak_widgets.size(), 48u);
    EXPECT_TRUE(old->isHidden());
    // Deletion waits for the event loop, so events are processed until the guarded pointer turns
    // null.
    EXPECT_TRUE(tarnel::testing::process_events_until([&] { return old.isNull(); }));
}

TEST(TraceScopeViewer, MoreThanTenPairsCycleTheColours) {
    Shown s(five_levels(251, 12));
    ASSERT_EQ(s.viewer.peak_widgets.size(), 5u * 24);
    // Index 20 is peak 10, which takes colour 0 again; index 23 is notch 11 with colour 1.
    EXPECT_EQ(s.viewer.peak_widgets[2 * 10]->color, QColor("#1f77b4"));
    EXPECT_EQ(s.viewer.peak_widgets[2 * 11 + 1]->color, QColor("#ff7f0e"));
}

// Each case spoils one input that a marker drag depends on. The step must then change neither
// marker nor data and print a single line.
TEST(TraceScopeViewer, StepsThatCannotBeComputedAreLeftUndone) {
    struct Case {
        const char* name;
        std::function<void(ABRExperiment&, PointWidget&)> spoil;
    };
    const std::vector<Case> cases = {
        {"zero factor", [](ABRExperiment& e, PointWidget&) {
             for (auto& w : e.get_waveforms()) w->data.assign(w->data.size(), 0.0);
         }},
        {"x scale 0", [](ABRExperiment& e, PointWidget&) { e.get_waveforms()[0]->x_scale = 0; }},
        {"period 0", [](ABRExperiment& e, PointWidget&) { e.sample_rate = 0; }},
        {"no baseline", [](ABRExperiment& e, PointWidget&) { e.get_waveforms()[0]->_y.reset(); }},
        {"list shortened", [](ABRExperiment& e, PointWidget&) { e.get_waveforms()[0]->set_peaks(MarkList{{0.4, 1.0}}); }},
        {"one sample", [](ABRExperiment& e, PointWidget&) {
             // With one sample left there is no distance between samples to turn a position into
             // an index.
             e.get_waveforms()[0]->data.resize(1);
         }},
    };
    for (const auto& c : cases) {
        auto e = five_levels();
        Shown s(e);
        PointWidget* m = s.viewer.peak_widgets[4];  // peak 2 of the loudest trace
        // Spoiled only after the markers exist, since the case is about a drag on a marker whose
        // data has changed underneath it.
        c.spoil(*e, *m);
        const QPoint pos = m->pos();
        // Taken after the spoiling, because one case shortens this very list.
        const MarkList peaks = e->get_waveforms()[0]->get_peaks(false);
        send(m, QEvent::MouseButtonPress, QPoint(500, 500));
        const std::string out = stdout_of([&] { send(m, QEvent::MouseMove, QPoint(560, 520)); });
        EXPECT_EQ(m->pos(), pos) << c.name;
        EXPECT_EQ(e->get_waveforms()[0]->get_peaks(false), peaks) << c.name;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.name << ": " << out;
        // Painting and resizing go on.
        stdout_of([&] {
            // A resize rebuilds the handles and the grab forces a paint, both on the spoiled data.
            // Their output is caught and not checked; they only have to get through.
            s.viewer.resize(1000, 700);
            (void)s.viewer.grab();
        });
    }
}

TEST(TraceScopeViewer, PixelsOfAxisHandleAndMarkerCaps) {
    auto e = five_levels(256);
    Shown s(e, QSize(500, 500));
    const QImage image = s.viewer.grab().toImage();
    // The axis line at 20 px above the bottom, opaque black, from 5 % to 98 %.
    int black = 0;
    // Row 480 is 20 above the bottom of a 500 pixel view. The line runs from 25 to 490, and of the
    // 455 columns read here at most 14 may have another colour.
    for (int x = 30; x < 485; ++x) black += image.pixelColor(x, 480) == QColor(0, 0, 0);
    EXPECT_GT(black, 440);
    // A handle is grey over its whole area.
    const QImage handle = s.viewer.drag_widgets[0]->grab().toImage();
    EXPECT_EQ(handle.pixelColor(5, 20), QColor(128, 128, 128));
    EXPECT_EQ(handle.pixelColor(1, 2), QColor(128, 128, 128));
    // Peak: a square of its colour on black; notch: a disc.
    const QImage peak = s.viewer.peak_widgets[0]->grab().toImage();
    const QImage notch = s.viewer.peak_widgets[1]->grab().toImage();
    EXPECT_EQ(peak.pixelColor(10, 10), QColor("#1f77b4"));
    EXPECT_EQ(notch.pixelColor(10, 10), QColor("#1f77b4"));
    EXPECT_EQ(peak.pixelColor(5, 5), QColor(0, 0, 0));   // the square's corner
    EXPECT_NE(notch.pixelColor(5, 5), QColor(0, 0, 0));  // outside the disc
}

// The axes as plain calls: the line, its ticks and label, then the grid of
// whole lines.
void reference_axes(QPainter& p, const ARBViewerWidget& v) {
    const double W = v.width(), H = v.height();
    QPen pen(QColor(0, 0, 0, 255));
    pen.setWidthF(1.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(W * 0.05, H - 20), QPointF(W * 0.98, H - 20));
    const double axes_width = W * 0.98 - W * 0.05;
    double tick_x = 0;
    for (int k = 0; k <= 10; ++k) {
        // The images are compared exactly, so the form of the sum matters: 3 * 0.1 is not the same
        // double as 0.3, and a last-bit difference could shift a blended edge.
        tick_x = axes_width * (k * 0.1) + W * 0.05;
        p.drawLine(QPointF(tick_x, H - 20), QPointF(tick_x, H - 15));
    }
    const auto& e = *v.experiment;
    const std::string label = trace_scope::time_span_text(e.get_average_waveform_length().value_or(0.0),
                                                          e.get_sample_rate(), e.get_waveforms()[0]->x_scale);
    // tick_x still holds the last tick from the loop, so the label ends 2 pixels left of the
    // axis's end.
    p.drawText(QRectF(tick_x - 82, H - 40, 80, 20), Qt::AlignRight | Qt::AlignTop, QString::fromStdString(label));
    // The grid is translucent and must be drawn after the axis, as blending in the other order
    // would give other pixels where they cross.
    QPen grid(QColor(0, 0, 0, 50));
    grid.setWidthF(0.5);
    grid.setCapStyle(Qt::RoundCap);
    p.setPen(grid);
    for (int k = 0; k <= 10; ++k) {
        const double x = axes_width * (k * 0.1) + W * 0.05;
        p.drawLine(QPointF(x, H * 0.05), QPointF(x, H - 20));
    }
}

TEST(TraceScopeViewer, AxesGiveThePixelsOfPlainLines) {
    // The uneven sizes put the ends of the axis between pixels, for example 517 * 0.05 = 25.85,
    // where antialiasing would show a small difference.
    for (QSize size : {QSize(1000, 800), QSize(517, 933), QSize(1333, 501)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        Shown s(five_levels(), size);
        // A new QImage has undefined pixels, and the second starts out sharing the data of the
        // first. Filling both gives each its own white image.
        QImage got(size, QImage::Format_ARGB32_Premultiplied), want = got;
        got.fill(Qt::white);
        want.fill(Qt::white);
        {
            QPainter p(&got);
            // The axes are drawn through the viewer's painter pointer, which is set by hand here
            // because no paint event is running. It is cleared before the local painter goes out
            // of scope, so it never dangles.
            s.viewer.painter = &p;
            s.viewer._paint_axes();
            s.viewer.painter = nullptr;
        }
        {
            QPainter p(&want);
            reference_axes(p, s.viewer);
        }
        EXPECT_TRUE(got == want);
    }
}

// A viewer without an experiment, and then one with an experiment that has no waveforms, must take
// every call and paint without printing anything.
TEST(TraceScopeViewer, NothingToShow) {
    tarnel::testing::application<QApplication>();
    ARBViewerWidget v;
    EXPECT_EQ(v.minimumSize(), QSize(500, 500));
    EXPECT_TRUE(v.is_blinded);
    EXPECT_FALSE(v.get_waveforms_y_positions().has_value());
    v.set_x_scale(2.0);
    v.resize(600, 600);
    v.set_experiment(std::make_shared<ABRExperiment>("empty.txt", 8.0, 40.0));
    v.reset_peak_widgets();
    const std::string out = stdout_of([&] { (void)v.grab(); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(v.drag_widgets.empty());
    EXPECT_TRUE(v.peak_widgets.empty());

    // Scales go into every waveform.
    Shown s(five_levels());
    s.viewer.set_y_scale(2.0);
    s.viewer.set_x_scale(2.0);
    for (const auto& w : s.viewer.experiment->get_waveforms()) {
        // The y scale is not stored as given: 2.0 arrives in the waveforms as 1.3, and 0.5 as 0.0.
        // The x scale is passed on unchanged.
        EXPECT_NEAR(w->y_scale, 1.3, 1e-12);
        EXPECT_EQ(w->x_scale, 2.0);
    }
    s.viewer.set_y_scale(0.5);
    EXPECT_EQ(s.viewer.experiment->get_waveforms()[0]->y_scale, 0.0);
}

}  // namespace
