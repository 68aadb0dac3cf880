// The canvas as the user meets it: a pointer move, a pan step dragged in MOVE
// mode, a wheel notch (out and back in, each timed, the worse the figure), a BRIGHTNESS slider step with INSTANT APPLY (on the
// scene's 8-bit image and on the same scene with a 16-bit one), and a
// CELL or NMS THRESHOLD slider step, a click that selects a box in the box
// EDIT mode (a press and release on a cell's corner), each sent as real events through the
// widgets (the panels wired to the canvas as the shell wires them) and ending
// in a synchronous repaint of a shown 1920 × 1080 canvas (a pointer move:
// of the part it asks to be painted). The scene: a
// 4096² × 3 uint8 image, about 20,000 accepted cells with their lines to a
// path of 5,000 vertices, an evaluation region of 324 tiles, three selected
// cells; at four screen pixels per image pixel and at the fit, labels off and
// on. Each figure is the median of the steps, printed beside its budget.
//
// `--dpr=R` runs every case on a screen of device pixel ratio R (1.25 and 1.5
// are common laptop scalings, 2 a HiDPI screen), where the budgets are R times
// as long; `--cores=N` pins the process to N of the processors it may run on,
// as on a laptop with N cores. Without either, the run is made at 8, 4 and 2
// cores, each at ratios 1, 1.25, 1.5 and 2, each its own process. Every case
// runs with the canvas's bands and with one band. Each run ends with a table
// of the medians, wall and processor time, beside their budgets: a step meets
// its budget within the budget, on two cores within twice it.
//
// `--side=S` grows the scene's image to S² (cells along the same rows at the
// same pitch, so about 5 a pixel of side, and tiles over the whole region);
// `--side=4096,8192,16384` runs each side as its own process, at ratio 1 on
// four cores unless `--dpr`/`--cores` say otherwise, and prints their medians
// side by side with each scene's peak memory beside its image's bytes.
//
// `--scene=spread` takes the piece users bring instead (`spread_shape`): its
// bands of cells spread over the whole image at every side, half its cells
// labelled with a best frequency, its region over the whole image. It runs the
// steps a user makes at that scale (pan, wheel notch, BRIGHTNESS and CELL
// THRESHOLD steps, a click that selects a box) with the canvas's bands; `--scene=spread
// --side=4096,16384,32768` gives the table of sides.
//
// A row times a wheel notch to a zoom not drawn lately, labels off and on.
//
// Two rows time the first frame that shows the piece's labels, each time on
// a canvas just made, the first time the first in the process: DIAGNOSTIC
// clicked in the render panel at the fit, and "Fit to window" clicked on a
// tool bar from 4× with labels on (budget 50 ms, 100 past 16,384²; `first_ms` is the first time).
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QMouseEvent>
#include <QSlider>
#include <QToolBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/adjust_wiring.h"
#include "app/canvas_actions.h"
#include "app/render_wiring.h"
#include "bench/gui/canvas/cochlea_scene.h"
#include "bench/support/peak_memory.h"
#include "bench/support/step_times.h"
#include "gui/canvas.h"
#include "gui/inference_panel.h"
#include "gui/overlay_panel.h"
#include "gui/tone_panel.h"
#include "tests/support/test_application.h"
#include "tests/support/widget_events.h"

namespace {

// wheel_out and wheel_in are no case of their own: the rows of the wheel
// notch's two directions, whose worse is the wheel notch's figure. The last
// two are the first frame that shows the labels (`BM_FirstLabels`).
enum Step {
    unchanged,
    pointer,
    pan,
    wheel,
    brightness,
    cell_threshold,
    nms_threshold,
    select_click,
    brightness_uint16,
    wheel_out,
    wheel_in,
    labels_switched_on,
    fit_with_labels,
    wheel_new_zoom
};
const char* const step_names[] = {"RepaintUnchanged",      "PointerMove1px",      "Pan50px",
                                  "WheelNotch",            "BrightnessStep",      "CellThresholdStep",
                                  "NmsThresholdStep",      "SelectBoxClick",      "BrightnessStepUint16",
                                  "WheelNotch: out",       "WheelNotch: back in", "FirstLabelsSwitchedOn",
                                  "FirstFitWithLabels",    "WheelNotchToNewZoom"};

double device_pixel_ratio = 1.0;
int cores = 0;  // pinned to this many processors; 0: not pinned
std::int64_t side = 4096;  // of the scene's image
bool spread = false;  // the scene users bring (`spread_shape`), else the rows of the 4096² scene

// The scene grown with its image: cells along the same rows at the same
// pitch, so their count grows with the side, and the region's tiles cover it;
// or the spread scene at that side.
tarnel::bench::SceneShape shape_of(bool uint16) {
    if (spread) {
        tarnel::bench::SceneShape shape = tarnel::bench::spread_shape(side);
        shape.uint16 = uint16;
        return shape;
    }
    tarnel::bench::SceneShape shape{.lowest_score = 0.5, .uint16 = uint16};
    shape.side = side;
    shape.cells = static_cast<int>(shape.cells * side / 4096);
    shape.tile_columns = static_cast<int>(shape.tile_columns * side / 4096);
    return shape;
}

// One scene at a time: the 8-bit one is let go before the 16-bit one is
// made (its step runs last), so the peak memory of each is its own.
std::unique_ptr<tarnel::bench::CochleaScene> shown_scene;
std::int64_t peak_kb_8bit = 0;  // the process's peak while the 8-bit scene was shown
std::int64_t before_scene_kb = 0;  // resident before the first scene: the program without a piece

tarnel::bench::CochleaScene& scene_of(bool uint16) {
    if (!shown_scene || shown_scene->shape.uint16 != uint16) {
        if (!shown_scene) before_scene_kb = tarnel::bench::status_kb("VmRSS:");
        if (shown_scene && !shown_scene->shape.uint16) peak_kb_8bit = tarnel::bench::status_kb("VmHWM:");
        shown_scene.reset();
        shown_scene = std::make_unique<tarnel::bench::CochleaScene>(shape_of(uint16));
    }
    return *shown_scene;
}

// The medians of a case: wall and processor time, ms.
struct Medians {
    double wall = 0, cpu = 0;
};
// Each case's: (step, drawing mode) → (zoomed in, labels) → (one band) → medians.
std::map<std::pair<int, bool>, std::map<std::pair<bool, bool>, std::map<bool, Medians>>> medians;

// The budget of a step, milliseconds.
// A step's budget on a scene of `of_side` (this run's, unless given).
double budget_of(Step step, bool labels, std::int64_t of_side = side) {
    // A pointer move's is 5 ms on every screen.
    if (step == pointer) return 5.0;
    // With labels on, twice the labels' budget past 16,384²: every label in
    // view is drawn, and there are twice as many at the fit.
    if (labels && of_side > 16384) return 100.0 * device_pixel_ratio;
    return (labels ? 50.0 : 16.0) * device_pixel_ratio;
}

// What a median must stay within on the cores it runs on: the budget, on two
// cores or fewer twice it.
double limit_of(Step step, bool labels, std::int64_t of_side = side) {
    return (cores > 0 && cores <= 2 ? 2.0 : 1.0) * budget_of(step, labels, of_side);
}

using tarnel::testing::send_mouse;
using tarnel::testing::send_wheel;

// The canvas, which can be held to drawing its layers in one band.
struct BenchCanvas : PieceViewerWidget {
    using PieceViewerWidget::_most_bands;
};

// The canvas shown with its two panels wired to it by the shell's own wiring.
struct Rig {
    BenchCanvas canvas;
    ImageAdjustmentWidget tone;
    QMainWindow shell;  // holds the evaluation panel's dock
    RenderWiring wiring{&shell, nullptr, &canvas, {[](const RenderStyleDict&) {}, [] { return nullptr; }}};
    EvalWidget& eval = *wiring.eval_panel;

    tarnel::bench::CochleaScene& s;
    const std::vector<std::int64_t> selected = s.piece->selected;
    // The canvas's actions as the shell makes them, "Fit to window" on a shown tool bar.
    CanvasActions actions{&shell, &canvas};
    QToolBar view_bar;

    Rig(bool zoomed_in, bool labels, bool one_band, tarnel::bench::CochleaScene& shown) : s(shown) {
        if (one_band) canvas._most_bands = 1;
        canvas.resize(1920, 1080);
        canvas.show();
        tarnel::testing::process_events_until(
            [&] { return canvas.windowHandle() && canvas.windowHandle()->isExposed(); });
        canvas.setActivePiece(s.piece);
        if (zoomed_in) {
            // Four screen pixels per image pixel, on the middle of a pass halfway down.
            canvas.zoomBy(4.0 / canvas.scale);
            canvas._pixmap_offset = QPointF(960 / 4.0 - s.shape.side / 2.0, 540 / 4.0 - s.pass_y(s.shape.passes / 2));
        }
        view_bar.addAction(actions.zoom_fit_action);
        view_bar.show();
        canvas.setRenderHint(RenderHintDict{true, labels, true, true, true});
        connect_adjustments_to_canvas(&tone, &canvas);
        tone.set_sliders_from_piece(s.piece);
        tone.live_update->click();
        eval.setThresholdValues(s.piece->cell_thr * 100.0, s.piece->nms_thr * 100.0);
        canvas.repaint();
    }
    ~Rig() {
        // The shared piece goes back to its selection, thresholds and tone.
        s.piece->set_selected_children(selected);
        eval.setThresholdValues(50, 50);
        s.piece->set_thresholds({0.5, 0.5});
        tone.brightness_slider->slider->setValue(0);
    }
};

// range(0): the step; range(1): 1 at four screen pixels per image pixel, 0 at
// the fit; range(2): labels; range(3): 1 in the cell-box drawing mode (its
// cross-hair follows the pointer), 0 in MOVE mode; range(4): 1 drawn in one
// band, 0 in as many as the canvas draws.
void BM_CanvasStep(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const auto step = static_cast<Step>(state.range(0));
    const bool zoomed_in = state.range(1) == 1, labels = state.range(2) == 1, drawing = state.range(3) == 1;
    const bool one_band = state.range(4) == 1;
    Rig rig(zoomed_in, labels, one_band, scene_of(step == brightness_uint16));
    PieceViewerWidget& canvas = rig.canvas;
    if (drawing) canvas.enableAnnotateCellBoxMode();
    const QPointF centre(960, 540);
    // A pointer on the screen moves by whole device pixels: 50 of the
    // widget's pixels, as near as those allow.
    const double pan_by = std::round(50.0 * device_pixel_ratio) / device_pixel_ratio;
    if (step == pan) send_mouse(canvas, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    if (step == pointer) send_mouse(canvas, QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton);
    // A click that selects a box in the box EDIT mode: on the corners of two
    // cells 400 screen pixels apart, in turn, each grabbing a cell there.
    std::array<QPointF, 2> corners{centre, centre};
    if (step == select_click) {
        canvas.enableEditCellBoxMode();
        for (int k = 0; k < 2; ++k) {
            const QPointF aim = centre + QPointF(k == 0 ? -200 : 200, 0);
            double nearest = HUGE_VAL;
            for (const auto& [id, child] : rig.s.piece->children)
                if (const auto* cell = dynamic_cast<const Cell*>(child.get())) {
                    const QPointF corner = canvas.to_widget(QPointF(cell->bbox[0], cell->bbox[1]));
                    const double d = std::hypot(corner.x() - aim.x(), corner.y() - aim.y());
                    if (d < nearest) nearest = d, corners[static_cast<std::size_t>(k)] = corner;
                }
        }
    }
    const auto click = [&](const QPointF& at) {
        send_mouse(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        send_mouse(canvas, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    };
    if (step == select_click) click(corners[1]);
    canvas.repaint();

    // A slider step is a key press on the slider, one single step there and back.
    QSlider* slider = step == brightness || step == brightness_uint16 ? rig.tone.brightness_slider->slider
                      : step == cell_threshold                       ? rig.eval.cell_threshold_spinbox->slider
                      : step == nms_threshold                        ? rig.eval.nms_threshold_spinbox->slider
                                                                     : nullptr;
    // What each step moves, so that a step that changed nothing (which would
    // time an unchanged repaint) is caught.
    const auto moved = [&] {
        return std::tuple(canvas._pixmap_offset, canvas.scale, canvas.mouse_position, slider ? slider->value() : 0,
                          rig.s.piece->selected);
    };
    tarnel::bench::StepTimes times;
    // A wheel notch goes out and back in: `times` holds the notches back in,
    // this the notches out.
    tarnel::bench::StepTimes times_out;
    std::int64_t k = 0;
    bool every_step_changed = true;
    for (auto _ : state) {
        const bool odd = k++ % 2 == 0;  // steps go there and back, so the view stays on the scene
        if (step == wheel) {
            const auto before_out = moved();
            times_out.time([&] {
                send_wheel(canvas, centre, 120);
                canvas.repaint();
            });
            every_step_changed = every_step_changed && moved() != before_out;
        }
        const auto before = moved();
        times.time(state, [&] {
            switch (step) {
                case unchanged:
                case wheel_out:
                case wheel_in:
                case labels_switched_on:
                case fit_with_labels:
                case wheel_new_zoom: break;
                case pointer:
                    send_mouse(canvas, QEvent::MouseMove, centre + QPointF(odd ? 1 : 0, 0), Qt::NoButton,
                               Qt::NoButton);
                    break;
                case pan:
                    send_mouse(canvas, QEvent::MouseMove, centre + QPointF(odd ? pan_by : 0, 0), Qt::NoButton,
                               Qt::LeftButton);
                    break;
                case wheel: send_wheel(canvas, centre, -120); break;
                case select_click: click(corners[odd ? 0 : 1]); break;
                case brightness:
                case brightness_uint16:
                case cell_threshold:
                case nms_threshold: QTest::keyClick(slider, odd ? Qt::Key_Right : Qt::Key_Left); break;
            }
            // A pointer move paints what it asked to be painted, as the event
            // loop paints it (only the aids where nothing else moved); every
            // other step the whole canvas.
            if (step == pointer) {
                QEvent paint_pending(QEvent::UpdateRequest);
                QCoreApplication::sendEvent(canvas.window(), &paint_pending);
            } else {
                canvas.repaint();
            }
        });
        every_step_changed = every_step_changed && (step == unchanged || moved() != before);
    }
    if (step == pan) send_mouse(canvas, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    if (!every_step_changed) state.SkipWithError("a step changed nothing");

    // A wheel notch's figure is its worse direction's.
    const bool out_worse = step == wheel && times_out.median_ms() > times.median_ms();
    tarnel::bench::StepTimes& figure = out_worse ? times_out : times;
    if (k > 0) {
        medians[{step, drawing}][{zoomed_in, labels}][one_band] = {figure.median_ms(), figure.median_cpu_ms()};
        if (step == wheel) {
            medians[{wheel_out, drawing}][{zoomed_in, labels}][one_band] = {times_out.median_ms(), times_out.median_cpu_ms()};
            medians[{wheel_in, drawing}][{zoomed_in, labels}][one_band] = {times.median_ms(), times.median_cpu_ms()};
        }
    }
    state.counters["dpr"] = canvas.devicePixelRatioF();
    if (step == wheel) {
        state.counters["out_median_ms"] = times_out.median_ms();
        state.counters["in_median_ms"] = times.median_ms();
    }
    if (step == unchanged)
        figure.report_without_budget(state);
    else
        figure.report(state, budget_of(step, labels), limit_of(step, labels));
}

// The first frame that shows the labels, each time on a canvas just made
// (no label of the piece shaped, placed or found in its index yet; the first
// time is the first in the process): DIAGNOSTIC switched on in the render
// panel at the fit, or "Fit to window" clicked on a tool bar from four screen pixels per image
// pixel with labels on.
void BM_FirstLabels(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const auto step = static_cast<Step>(state.range(0));
    tarnel::bench::StepTimes times;
    double first_wall = -1, first_cpu = 0;
    for (auto _ : state) {
        const bool fitting = step == fit_with_labels;
        auto rig = std::make_unique<Rig>(fitting, fitting, false, scene_of(false));
        BenchCanvas& canvas = rig->canvas;
        RenderHintWidget& hints = *rig->wiring.hint_panel;
        // The panel as the canvas is, then DIAGNOSTIC clicked.
        hints.set_hint_dict({{"box", true},
                             {"diagnostic", fitting},
                             {"eval_region", true},
                             {"freq_region", true},
                             {"synapse", true}});
        canvas.repaint();
        const double scale_before = canvas.scale;
        tarnel::bench::StepTimes one;
        one.time([&] {
            if (fitting)
                QTest::mouseClick(rig->view_bar.widgetForAction(rig->actions.zoom_fit_action), Qt::LeftButton);
            else
                QTest::keyClick(hints.diag_hint, Qt::Key_Space);
            canvas.repaint();
        });
        times.add(one.median_ms(), one.median_cpu_ms());
        state.SetIterationTime(one.median_ms() / 1e3);
        if (first_wall < 0) first_wall = one.median_ms(), first_cpu = one.median_cpu_ms();
        if (!canvas.render_hints.diagnostic || (fitting && canvas.scale == scale_before))
            state.SkipWithError("the step did not show the labels at the fit");
    }
    medians[{step, false}][{false, true}][false] = {times.median_ms(), times.median_cpu_ms()};
    state.counters["first_ms"] = first_wall;
    state.counters["first_cpu_ms"] = first_cpu;
    times.report(state, budget_of(step, true), limit_of(step, true));
}

// A wheel notch out from the fit to a zoom the canvas has not drawn lately:
// before each, untimed, it shows five other zooms (more than the sets of
// label glyphs it keeps, and shapes of boxes of other sizes) and the fit
// again. The wheel rows above alternate between two zooms, whose glyphs and
// box shapes stay kept.
void BM_WheelToNewZoom(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const bool labels = state.range(0) != 0;
    Rig rig(false, labels, false, scene_of(false));
    BenchCanvas& canvas = rig.canvas;
    const QPointF centre(960, 540);
    const double fit = canvas.scale;
    tarnel::bench::StepTimes times;
    for (auto _ : state) {
        for (const double zoom : {1.5, 2.5, 3.5, 5.5, 7.5}) {
            canvas.zoomBy(zoom * fit / canvas.scale);
            canvas.repaint();
        }
        canvas.resetImageToViewport();
        canvas.repaint();
        const double before = canvas.scale;
        times.time([&] {
            send_wheel(canvas, centre, -120);
            canvas.repaint();
        });
        if (canvas.scale == before) state.SkipWithError("the notch did not zoom");
    }
    medians[{wheel_new_zoom, false}][{false, labels}][false] = {times.median_ms(), times.median_cpu_ms()};
    times.report(state, budget_of(wheel_new_zoom, labels), limit_of(wheel_new_zoom, labels));
}

void register_all() {
    char setting[64];
    std::snprintf(setting, sizeof setting, "%s/side%lld/dpr%g/cores%d", spread ? "/spread" : "",
                  static_cast<long long>(side), device_pixel_ratio, cores);
    for (int step = unchanged; step <= brightness_uint16; ++step)
        for (int zoomed_in : {1, 0})
            for (int labels : {0, 1})
                for (int drawing : {0, 1})
                    for (int one_band : {0, 1}) {
                        if (drawing && step != pointer) continue;
                        // The spread scene: the steps a user makes at its scale, with bands.
                        if (spread && (one_band || (step != pan && step != wheel && step != brightness &&
                                                    step != cell_threshold && step != select_click)))
                            continue;
                        std::string name = std::string("CanvasStep/") + step_names[step] + "/" +
                                           (zoomed_in ? "zoom4x" : "fit") + (labels ? "/labels_on" : "/labels_off") +
                                           (step == pointer ? (drawing ? "/box_mode" : "/move_mode") : "") +
                                           (one_band ? "/one_band" : "/bands") + setting;
                        benchmark::RegisterBenchmark(name.c_str(), BM_CanvasStep)
                            ->Args({step, zoomed_in, labels, drawing, one_band})
                            ->Iterations(27)
                            ->UseManualTime()
                            ->Unit(benchmark::kMillisecond);
                    }
    for (const int labels : {0, 1})
        benchmark::RegisterBenchmark((std::string("CanvasStep/") + step_names[wheel_new_zoom] + "/fit" +
                                      (labels ? "/labels_on" : "/labels_off") + "/bands" + setting)
                                         .c_str(),
                                     BM_WheelToNewZoom)
            ->Arg(labels)
            ->Iterations(15)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    for (const int step : {labels_switched_on, fit_with_labels})
        benchmark::RegisterBenchmark((std::string("CanvasStep/") + step_names[step] + "/fit/labels_on/bands" + setting).c_str(),
                                     BM_FirstLabels)
            ->Arg(step)
            ->Iterations(7)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}


// The table of the medians beside their budgets: one row a step and view,
// wall and processor time with bands and with one band side by side.
void print_table() {
    if (medians.empty()) return;
    std::printf("\nCanvas steps%s at %lld², on %s, device pixel ratio %g: median ms, wall / processor\n",
                spread ? " in the spread scene" : "", static_cast<long long>(side), cores > 0 ? (std::to_string(cores) + " cores").c_str() : "every core",
                device_pixel_ratio);
    std::printf("%-34s %-16s %8s %18s %18s\n", "step", "view", "budget", "bands", "one band");
    for (const auto& [row, cells] : medians) {
        const auto [step, drawing] = row;
        std::string name = step_names[step];
        if (step == pointer) name += drawing ? " (box drawing)" : " (MOVE)";
        for (const auto& column : {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
            const auto found = cells.find(column);
            if (found == cells.end()) continue;
            const std::string view = std::string(column.first ? "4x" : "fit") + (column.second ? ", labels on" : ", labels off");
            const double budget = budget_of(static_cast<Step>(step), column.second);
            char budget_text[16] = "-";
            if (step != unchanged) std::snprintf(budget_text, sizeof budget_text, "%.0f", budget);
            std::printf("%-34s %-16s %8s", name.c_str(), view.c_str(), budget_text);
            for (const bool one_band : {false, true}) {
                const auto at = found->second.find(one_band);
                char text[40] = "-";
                if (at != found->second.end())
                    std::snprintf(text, sizeof text, "%.1f / %.1f%s", at->second.wall, at->second.cpu,
                                  step == unchanged || at->second.wall <= limit_of(static_cast<Step>(step), column.second) ? "" : " !");
                std::printf(" %18s", text);
            }
            std::printf("\n");
        }
    }
    std::printf("(! over its budget%s)\n", cores > 0 && cores <= 2 ? " twice over: on two cores the mark is twice it" : "");
}

// The image's bytes and what the process's peak while the 8-bit scene was
// shown held above the program without a piece, GB.
double image_gb() { return static_cast<double>(side * side * 3) / (1 << 30); }
double peak_gb() {
    const std::int64_t kb = peak_kb_8bit > 0 ? peak_kb_8bit : tarnel::bench::status_kb("VmHWM:");
    return static_cast<double>(kb - before_scene_kb) / (1 << 20);
}

// The medians with bands, one line a case, for the run that compares sides.
void write_medians(const char* path) {
    std::FILE* out = std::fopen(path, "w");
    if (!out) return;
    std::fprintf(out, "peak %.3f %.3f\n", peak_gb(), image_gb());
    for (const auto& [row, cells] : medians)
        for (const auto& [column, bands] : cells)
            if (const auto at = bands.find(false); at != bands.end())
                std::fprintf(out, "%d %d %d %d %.3f %.3f\n", row.first, row.second, column.first, column.second,
                             at->second.wall, at->second.cpu);
    std::fclose(out);
}

// The sides' medians side by side: one row a step and view, one column a side.
void print_sides_table(const std::vector<std::int64_t>& sides, const std::vector<std::string>& paths) {
    using Key = std::tuple<int, int, int, int>;
    std::map<Key, std::map<std::size_t, Medians>> rows;
    std::vector<std::pair<double, double>> peaks(sides.size(), {0, 0});
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::FILE* in = std::fopen(paths[i].c_str(), "r");
        if (!in) continue;
        char word[16];
        while (std::fscanf(in, "%15s", word) == 1) {
            if (std::strcmp(word, "peak") == 0) {
                if (std::fscanf(in, "%lf %lf", &peaks[i].first, &peaks[i].second) != 2) break;
                continue;
            }
            int drawing = 0, zoomed = 0, labels = 0;
            Medians m;
            if (std::fscanf(in, "%d %d %d %lf %lf", &drawing, &zoomed, &labels, &m.wall, &m.cpu) != 5) break;
            rows[{std::atoi(word), drawing, zoomed, labels}][i] = m;
        }
        std::fclose(in);
    }
    std::printf("\nCanvas steps%s by image side, %s, device pixel ratio %g: median ms with bands, wall / processor\n",
                spread ? " in the spread scene" : "", cores > 0 ? (std::to_string(cores) + " cores").c_str() : "every core", device_pixel_ratio);
    std::printf("%-34s %-16s %8s", "step", "view", "budget");
    for (const std::int64_t s : sides) std::printf(" %18s", (std::to_string(s) + "²").c_str());
    std::printf("\n");
    for (const auto& [key, columns] : rows) {
        const auto [step, drawing, zoomed, labels] = key;
        std::string name = step_names[step];
        if (step == pointer) name += drawing ? " (box drawing)" : " (MOVE)";
        const std::string view = std::string(zoomed ? "4x" : "fit") + (labels ? ", labels on" : ", labels off");
        // Each side's budget, apart where they differ (labels on past 16,384²).
        std::string budget_text = "-";
        if (step != unchanged) {
            budget_text.clear();
            for (const std::int64_t s : sides) {
                const std::string one = std::to_string(static_cast<int>(budget_of(static_cast<Step>(step), labels, s)));
                if (budget_text.empty() || budget_text.substr(budget_text.rfind('/') + 1) != one)
                    budget_text += (budget_text.empty() ? "" : "/") + one;
            }
        }
        std::printf("%-34s %-16s %8s", name.c_str(), view.c_str(), budget_text.c_str());
        for (std::size_t i = 0; i < sides.size(); ++i) {
            char text[40] = "-";
            if (const auto at = columns.find(i); at != columns.end())
                std::snprintf(text, sizeof text, "%.1f / %.1f%s", at->second.wall, at->second.cpu,
                              step == unchanged || at->second.wall <= limit_of(static_cast<Step>(step), labels, sides[i])
                                  ? ""
                                  : " !");
            std::printf(" %18s", text);
        }
        std::printf("\n");
    }
    std::printf("%-34s %-16s %8s", "peak memory for the piece, GB", "(its image's)", "2.5x");
    for (const auto& [peak, image] : peaks) {
        char text[40];
        std::snprintf(text, sizeof text, "%.2f (%.2f)%s", peak, image, peak <= 2.5 * image ? "" : " !");
        std::printf(" %18s", text);
    }
    std::printf("\n(! over its budget)\n");
}

// The scene, as the runs of other settings are told it.
std::string scene_arg() { return spread ? "--scene=spread" : "--scene=rows"; }

// Pins the process to the first `n` processors it may run on, before any
// thread starts; false where it cannot have that many.
bool pin_to(int n) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < n) return false;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    return sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

// The run again as its own process (the ratio is fixed before the
// application starts, the processors before any thread) with these settings
// and the arguments given.
int run_with(std::vector<char*> args, double ratio, int core_count, std::vector<std::string> more = {}) {
    std::string ratio_arg = "--dpr=" + std::to_string(ratio), cores_arg = "--cores=" + std::to_string(core_count);
    args.insert(args.begin() + 1, ratio_arg.data());
    args.insert(args.begin() + 1, cores_arg.data());
    for (std::string& arg : more) args.insert(args.begin() + 1, arg.data());
    args.push_back(nullptr);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        execv("/proc/self/exe", args.data());
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // --dpr=R: a screen of that device pixel ratio, set before the application
    // starts; --cores=N: pinned to N processors; --side=S[,S…]: the scene's
    // image side; --scene=spread: the spread scene; --medians-to=PATH: where a
    // run of one side of several leaves its medians.
    std::vector<char*> args;
    std::vector<std::int64_t> sides;
    const char* medians_to = nullptr;
    bool set_here = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dpr=", 6) == 0) {
            set_here = true;
            device_pixel_ratio = std::max(1.0, std::atof(argv[i] + 6));
            qputenv("QT_SCALE_FACTOR", QByteArray::number(device_pixel_ratio));
            qputenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough");
            continue;
        }
        if (std::strncmp(argv[i], "--cores=", 8) == 0) {
            set_here = true;
            cores = std::atoi(argv[i] + 8);
            if (cores > 0 && !pin_to(cores)) {
                std::printf("fewer than %d processors to run on: skipped\n", cores);
                return 0;
            }
            continue;
        }
        if (std::strncmp(argv[i], "--side=", 7) == 0) {
            for (const char* at = argv[i] + 7; *at;) {
                char* end = nullptr;
                const long long value = std::strtoll(at, &end, 10);
                if (end == at || value < 512) {
                    std::fprintf(stderr, "--side takes image sides of 512 or more, apart by commas\n");
                    return 2;
                }
                sides.push_back(value);
                at = *end == ',' ? end + 1 : end;
            }
            continue;
        }
        if (std::strncmp(argv[i], "--scene=", 8) == 0) {
            if (std::strcmp(argv[i] + 8, "spread") != 0 && std::strcmp(argv[i] + 8, "rows") != 0) {
                std::fprintf(stderr, "--scene takes spread or rows\n");
                return 2;
            }
            spread = std::strcmp(argv[i] + 8, "spread") == 0;
            continue;
        }
        if (std::strncmp(argv[i], "--medians-to=", 13) == 0) {
            medians_to = argv[i] + 13;
            continue;
        }
        args.push_back(argv[i]);
    }
    if (sides.size() > 1) {
        // Each side its own process, at ratio 1 on four cores unless told otherwise.
        const double ratio = set_here ? device_pixel_ratio : 1.0;
        if (!set_here) cores = 4;
        char folder[] = "/tmp/bench_canvas_sidesXXXXXX";
        if (!mkdtemp(folder)) return 1;
        int failed = 0;
        std::vector<std::string> paths;
        for (const std::int64_t s : sides) {
            paths.push_back(std::string(folder) + "/" + std::to_string(s));
            failed |= run_with(args, ratio, cores,
                               {"--side=" + std::to_string(s), "--medians-to=" + paths.back(), scene_arg()});
        }
        print_sides_table(sides, paths);
        for (const std::string& path : paths) std::remove(path.c_str());
        rmdir(folder);
        return failed;
    }
    if (!sides.empty()) side = sides.front();
    if (!set_here) {
        int failed = 0;
        for (const int core_count : {8, 4, 2})
            for (const double ratio : {1.0, 1.25, 1.5, 2.0})
                failed |= run_with(args, ratio, core_count, {"--side=" + std::to_string(side), scene_arg()});
        return failed;
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    register_all();
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_table();
    if (medians_to) write_medians(medians_to);
    return 0;
}
