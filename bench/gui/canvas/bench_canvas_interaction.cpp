// The canvas as the user meets it: a pointer move, a pan step dragged in MOVE
// mode, a wheel notch, a BRIGHTNESS slider step with INSTANT APPLY (on the
// scene's 8-bit image and on the same scene with a 16-bit one), and a
// CELL or NMS THRESHOLD slider step, each sent as real events through the
// widgets (the panels wired to the canvas as the shell wires them) and ending
// in a synchronous repaint of a shown 1920 × 1080 canvas. The scene: a
// 4096² × 3 uint8 image, about 20,000 accepted cells with their lines to a
// path of 5,000 vertices, an evaluation region of 324 tiles, three selected
// cells; at four screen pixels per image pixel and at the fit, labels off and
// on. Each figure is the median of the steps, printed beside its budget.
//
// `--dpr=2` runs every case on a screen of device pixel ratio 2 (a HiDPI
// screen), where the budgets double; without `--dpr` the run is made at 1 and
// then again at 2. Each run ends with a table of the medians beside their
// budgets.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/adjust_wiring.h"
#include "app/render_wiring.h"
#include "bench/gui/canvas/cochlea_scene.h"
#include "bench/support/step_times.h"
#include "gui/canvas.h"
#include "gui/inference_panel.h"
#include "gui/tone_panel.h"
#include "tests/support/test_application.h"

namespace {

enum Step { unchanged, pointer, pan, wheel, brightness, cell_threshold, nms_threshold, brightness_uint16 };
const char* const step_names[] = {"RepaintUnchanged", "PointerMove1px",    "Pan50px",          "WheelNotch",
                                  "BrightnessStep",   "CellThresholdStep", "NmsThresholdStep", "BrightnessStepUint16"};

tarnel::bench::CochleaScene& scene() {
    static tarnel::bench::CochleaScene s(tarnel::bench::SceneShape{.lowest_score = 0.5});
    return s;
}

// The same scene with a 4096² × 3 uint16 image.
tarnel::bench::CochleaScene& scene_uint16() {
    static tarnel::bench::CochleaScene s(tarnel::bench::SceneShape{.lowest_score = 0.5, .uint16 = true});
    return s;
}

double device_pixel_ratio = 1.0;

// The median of each case run: (step, drawing mode) → (zoomed in, labels) → ms.
std::map<std::pair<int, bool>, std::map<std::pair<bool, bool>, double>> medians;

// The budget of a step, milliseconds.
double budget_of(Step step, bool labels) {
    const double base = step == pointer ? 5.0 : labels ? 50.0 : 16.0;
    return base * device_pixel_ratio;
}

void send_mouse(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

void send_wheel(QWidget& w, QPointF at, int delta) {
    QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &event);
}

// The canvas shown with its two panels wired to it by the shell's own wiring.
struct Rig {
    PieceViewerWidget canvas;
    ImageAdjustmentWidget tone;
    QMainWindow shell;  // holds the evaluation panel's dock
    RenderWiring wiring{&shell, nullptr, &canvas, {[](const RenderStyleDict&) {}, [] { return nullptr; }}};
    EvalWidget& eval = *wiring.eval_panel;

    tarnel::bench::CochleaScene& s;

    Rig(bool zoomed_in, bool labels, tarnel::bench::CochleaScene& shown) : s(shown) {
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
        canvas.setRenderHint(RenderHintDict{true, labels, true, true, true});
        connect_adjustments_to_canvas(&tone, &canvas);
        tone.set_sliders_from_piece(s.piece);
        tone.live_update->click();
        eval.setThresholdValues(s.piece->cell_thr * 100.0, s.piece->nms_thr * 100.0);
        canvas.repaint();
    }
    ~Rig() {
        // The shared piece goes back to its thresholds and tone.
        eval.setThresholdValues(50, 50);
        s.piece->set_thresholds({0.5, 0.5});
        tone.brightness_slider->slider->setValue(0);
    }
};

// range(0): the step; range(1): 1 at four screen pixels per image pixel, 0 at
// the fit; range(2): labels; range(3): 1 in the cell-box drawing mode (its
// cross-hair follows the pointer), 0 in MOVE mode.
void BM_CanvasStep(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const auto step = static_cast<Step>(state.range(0));
    const bool zoomed_in = state.range(1) == 1, labels = state.range(2) == 1, drawing = state.range(3) == 1;
    Rig rig(zoomed_in, labels, step == brightness_uint16 ? scene_uint16() : scene());
    PieceViewerWidget& canvas = rig.canvas;
    if (drawing) canvas.enableAnnotateCellBoxMode();
    const QPointF centre(960, 540);
    if (step == pan) send_mouse(canvas, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    if (step == pointer) send_mouse(canvas, QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton);
    canvas.repaint();

    // A slider step is a key press on the slider, one single step there and back.
    QSlider* slider = step == brightness || step == brightness_uint16 ? rig.tone.brightness_slider->slider
                      : step == cell_threshold                       ? rig.eval.cell_threshold_spinbox->slider
                      : step == nms_threshold                        ? rig.eval.nms_threshold_spinbox->slider
                                                                     : nullptr;
    // What each step moves, so that a step that changed nothing (which would
    // time an unchanged repaint) is caught.
    const auto moved = [&] {
        return std::tuple(canvas._pixmap_offset, canvas.scale, canvas.mouse_position, slider ? slider->value() : 0);
    };
    tarnel::bench::StepTimes times;
    std::int64_t k = 0;
    bool every_step_changed = true;
    for (auto _ : state) {
        const bool odd = k++ % 2 == 0;  // steps go there and back, so the view stays on the scene
        const auto before = moved();
        times.time(state, [&] {
            switch (step) {
                case unchanged: break;
                case pointer:
                    send_mouse(canvas, QEvent::MouseMove, centre + QPointF(odd ? 1 : 0, 0), Qt::NoButton,
                               Qt::NoButton);
                    break;
                case pan:
                    send_mouse(canvas, QEvent::MouseMove, centre + QPointF(odd ? 50 : 0, 0), Qt::NoButton,
                               Qt::LeftButton);
                    break;
                case wheel: send_wheel(canvas, centre, odd ? 120 : -120); break;
                case brightness:
                case brightness_uint16:
                case cell_threshold:
                case nms_threshold: QTest::keyClick(slider, odd ? Qt::Key_Right : Qt::Key_Left); break;
            }
            canvas.repaint();
        });
        every_step_changed = every_step_changed && (step == unchanged || moved() != before);
    }
    if (step == pan) send_mouse(canvas, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    if (!every_step_changed) state.SkipWithError("a step changed nothing");

    const double median = times.median_ms();
    if (k > 0) medians[{step, drawing}][{zoomed_in, labels}] = median;
    state.counters["dpr"] = canvas.devicePixelRatioF();
    if (step == unchanged)
        times.report_without_budget(state);
    else
        times.report(state, budget_of(step, labels));
}

void register_all() {
    for (int step = unchanged; step <= brightness_uint16; ++step)
        for (int zoomed_in : {1, 0})
            for (int labels : {0, 1})
                for (int drawing : {0, 1}) {
                    if (drawing && step != pointer) continue;
                    std::string name = std::string("CanvasStep/") + step_names[step] + "/" +
                                       (zoomed_in ? "zoom4x" : "fit") + (labels ? "/labels_on" : "/labels_off") +
                                       (step == pointer ? (drawing ? "/box_mode" : "/move_mode") : "") + "/dpr" +
                                       std::to_string(static_cast<int>(device_pixel_ratio));
                    benchmark::RegisterBenchmark(name.c_str(), BM_CanvasStep)
                        ->Args({step, zoomed_in, labels, drawing})
                        ->Iterations(27)
                        ->UseManualTime()
                        ->Unit(benchmark::kMillisecond);
                }
}

// The table of the medians beside their budgets, one row a step.
void print_table() {
    if (medians.empty()) return;
    std::printf("\nCanvas steps at device pixel ratio %g, median ms / budget ms:\n", device_pixel_ratio);
    std::printf("%-34s %16s %16s %16s %16s\n", "step", "4x, labels off", "fit, labels off", "4x, labels on",
                "fit, labels on");
    for (const auto& [row, cells] : medians) {
        const auto [step, drawing] = row;
        std::string name = step_names[step];
        if (step == pointer) name += drawing ? " (box drawing)" : " (MOVE)";
        std::printf("%-34s", name.c_str());
        for (const auto& column : {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
            const auto found = cells.find(column);
            char text[40] = "-";
            if (found != cells.end()) {
                const double budget = budget_of(static_cast<Step>(step), column.second);
                if (step == unchanged)
                    std::snprintf(text, sizeof text, "%.1f", found->second);
                else
                    std::snprintf(text, sizeof text, "%.1f / %.0f%s", found->second, budget,
                                  found->second <= budget ? "" : " !");
            }
            std::printf(" %16s", text);
        }
        std::printf("\n");
    }
    std::printf("(! over its budget)\n");
}

// The same run again at device pixel ratio 2, as its own process (the ratio
// is fixed before the application starts), with the arguments given.
int run_at_ratio_two(std::vector<char*> args) {
    std::string ratio = "--dpr=2";
    args.insert(args.begin() + 1, ratio.data());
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
    // --dpr=N: a screen of that device pixel ratio, set before the application starts.
    std::vector<char*> args;
    bool ratio_given = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dpr=", 6) == 0) {
            ratio_given = true;
            device_pixel_ratio = std::max(1.0, std::atof(argv[i] + 6));
            qputenv("QT_SCALE_FACTOR", QByteArray::number(device_pixel_ratio));
            continue;
        }
        args.push_back(argv[i]);
    }
    const std::vector<char*> given = args;
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    register_all();
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_table();
    return ratio_given ? 0 : run_at_ratio_two(given);
}
