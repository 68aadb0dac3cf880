// From launching the program to its first painted window: the program is
// started as users start it (a fresh process, offscreen, settings and data in
// an empty directory, as at a first start) and told by
// TARNEL_EXIT_AFTER_FIRST_PAINT to say so on standard output after its first
// paint and end. Each run gives the time to that line, the shared libraries
// mapped then and the peak resident memory of the whole run; the end prints
// the median beside the 0.5 s the start may take. The canvas probes its
// drawing paths on a thread of its own from its making on, inside that
// time; a second row times those probes alone, in this process, each path
// probed as at its first use (the first run cold, its fonts not yet loaded).
// Last, the tensor library loads in this process as it loads behind the
// first paint, while a shown canvas pans and zooms: its frames during the
// load are printed beside those after it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThreadPool>
#include <QWindow>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/tensor_entry.h"
#include "bench/gui/canvas/cochlea_scene.h"
#include "bench/support/step_times.h"
#include "gui/canvas.h"
#include "gui/canvas/engine_reproduced.h"
#include "lib/pool_threads.h"
#include "tests/support/test_application.h"
#include "tests/support/widget_events.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTargetSeconds = 0.5;

struct Start {
    double seconds = 0;     // to the line that tells of the first paint
    int libraries = 0;      // shared objects mapped then
    double peak_mb = 0;     // resident, whole run
    double cpu_seconds = 0; // processor time, user and system, to the first paint
};

std::vector<double>& times() {
    static std::vector<double> all;
    return all;
}

std::vector<double>& cpu_times() {
    static std::vector<double> all;
    return all;
}

// A process's processor time so far, user and system, from /proc/<pid>/stat.
double processor_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto name_end = all.rfind(')');  // the command name may hold spaces
    if (name_end == std::string::npos) return 0;
    std::istringstream fields(all.substr(name_end + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;  // state … cmajflt: fields 3 to 13
    long long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double median_of(std::vector<double> all) {
    std::sort(all.begin(), all.end());
    return all[all.size() / 2];
}

// Shared objects in a process's maps, each counted once.
int mapped_libraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> seen;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (path.find(".so") != std::string::npos) seen.insert(path);
    }
    return static_cast<int>(seen.size());
}

Start launch(const std::string& home) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const auto set_here = [](const std::string& entry) {
        for (const char* key : {"QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                                "TARNEL_EXIT_AFTER_FIRST_PAINT="})
            if (entry.rfind(key, 0) == 0) return true;
        return false;
    };
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (!set_here(*e)) env_text.emplace_back(*e);
    env_text.push_back("QT_QPA_PLATFORM=offscreen");
    env_text.push_back("TARNEL_EXIT_AFTER_FIRST_PAINT=1");
    for (const char* dir : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env_text.push_back(std::string(dir) + "=" + home + "/" + dir);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = TARNEL_PROGRAM;
    char* argv[] = {program.data(), nullptr};

    const auto begin = Clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + program);
    }
    Start start;
    std::string said;
    char buffer[4096];
    for (ssize_t n; said.find("first paint\n") == std::string::npos && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    start.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    start.libraries = mapped_libraries(pid);
    start.cpu_seconds = processor_seconds(pid);
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    start.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (said.find("first paint\n") == std::string::npos)
        throw std::runtime_error("the program ended without painting its window: " + said);
    return start;
}

void BM_StartToFirstPaint(benchmark::State& state) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("tarnel-startup-" + std::to_string(::getpid()));
    Start last;
    for (auto _ : state) {
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        try {
            last = launch(home.string());
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        state.SetIterationTime(last.seconds);
        times().push_back(last.seconds);
        cpu_times().push_back(last.cpu_seconds);
    }
    std::filesystem::remove_all(home);
    state.counters["libraries"] = last.libraries;
    state.counters["peak_MB"] = last.peak_mb;
}
BENCHMARK(BM_StartToFirstPaint)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

struct ColdProbes {
    double wall_ms = 0;
    double cpu_ms = 0;
};
std::optional<ColdProbes>& cold_probes() {
    static std::optional<ColdProbes> first;
    return first;
}

// Every drawing path's probe, drawn both ways and compared, as engine_reproduced()
// does once for each at its first use.
void BM_ProbesOfTheDrawingPaths(benchmark::State& state) {
    tarnel::testing::application<QApplication>();  // the glyph probe draws with the application's fonts
    tarnel::bench::StepTimes times;
    for (auto _ : state) {
        bool agree = true;
        times.time([&] {
            for (const tarnel::paint::FastPath path : tarnel::paint::kFastPaths)
                if (agree && !tarnel::paint::probe_agrees(path)) {
                    state.SkipWithError(("the probe differs: " + std::string(tarnel::paint::name_of(path))).c_str());
                    agree = false;
                }
        });
        if (!agree) return;
        // The process's first probes: the only step timed so far.
        if (!cold_probes()) cold_probes() = ColdProbes{times.median_ms(), times.median_cpu_ms()};
    }
    // Later rounds probe paths whose fonts and caches are warm: no budget.
    times.report_without_budget(state);
}
BENCHMARK(BM_ProbesOfTheDrawingPaths)->Iterations(20)->Unit(benchmark::kMillisecond);

// The frames of a shown canvas, wall and processor time, ms.
struct Frames {
    int count = 0;
    double wall_ms = 0, cpu_ms = 0, worst_ms = 0;
};
struct LoadFrames {
    Frames during, after;
    double load_seconds = 0;
};
std::optional<LoadFrames>& load_frames() {
    static std::optional<LoadFrames> figures;
    return figures;
}

double cpu_ms_of(clockid_t clock) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return 0.0;
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The thread that loads the library, told by the load's hook as it begins:
// its processor time is the load's, not the frames'.
std::atomic<bool> loader_known{false};
clockid_t loader_clock{};

// A 1920 × 1080 canvas showing the scene of the canvas's benchmarks at the
// fit (a 4096² image, 20,000 cells), its pool's threads made as the shell
// makes them before the load; then the library's load begins, as after the
// first paint, and the canvas pans 50 px and zooms a wheel notch, there and
// back, a frame a step, until the library is loaded, and as many steps after.
void BM_PanAndWheelFramesWhileTheTensorLibraryLoads(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    tarnel::bench::CochleaScene scene(tarnel::bench::SceneShape{});
    PieceViewerWidget canvas;
    canvas.resize(1920, 1080);
    canvas.show();
    tarnel::testing::process_events_until([&] { return canvas.windowHandle() && canvas.windowHandle()->isExposed(); });
    canvas.setActivePiece(scene.piece);
    canvas.repaint();
    tarnel::make_pool_threads_now(*QThreadPool::globalInstance());
    tarnel::shell::hold_tensor_load_with([] {
        if (pthread_getcpuclockid(pthread_self(), &loader_clock) == 0) loader_known = true;
    });

    using tarnel::testing::send_mouse;
    using tarnel::testing::send_wheel;
    const QPointF centre(960, 540);
    std::int64_t k = 0;
    const auto step = [&] {
        switch (k++ % 4) {
            case 0:
                send_mouse(canvas, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
                send_mouse(canvas, QEvent::MouseMove, centre + QPointF(50, 0), Qt::NoButton, Qt::LeftButton);
                break;
            case 1:
                send_mouse(canvas, QEvent::MouseMove, centre, Qt::NoButton, Qt::LeftButton);
                send_mouse(canvas, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
                break;
            case 2: send_wheel(canvas, centre, 120); break;
            default: send_wheel(canvas, centre, -120); break;
        }
        canvas.repaint();
    };
    // A frame's times, the loader's processor time left out.
    const auto frame = [&](tarnel::bench::StepTimes& times, Frames& figures) {
        const bool loading = loader_known.load();
        const double loader0 = loading ? cpu_ms_of(loader_clock) : 0.0;
        const double cpu0 = cpu_ms_of(CLOCK_PROCESS_CPUTIME_ID);
        const auto t0 = Clock::now();
        step();
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const double cpu = cpu_ms_of(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        const double loader1 = loading ? cpu_ms_of(loader_clock) : 0.0;
        times.add(wall, cpu - std::max(0.0, loader1 - loader0));
        ++figures.count;
        figures.worst_ms = std::max(figures.worst_ms, wall);
    };

    LoadFrames figures;
    for (auto _ : state) {
        tarnel::bench::StepTimes during, after;
        const auto begun = Clock::now();
        tarnel::shell::begin_loading_tensor_entry();
        constexpr auto kLongest = std::chrono::minutes(2);
        while (!tarnel::shell::tensor_entry_loaded() && Clock::now() - begun < kLongest) frame(during, figures.during);
        figures.load_seconds = std::chrono::duration<double>(Clock::now() - begun).count();
        if (!tarnel::shell::tensor_entry_loaded()) {
            state.SkipWithError("the tensor library did not load");
            return;
        }
        for (int n = 0; n < std::max(figures.during.count, 100); ++n) frame(after, figures.after);
        figures.during.wall_ms = during.median_ms();
        figures.during.cpu_ms = during.median_cpu_ms();
        figures.after.wall_ms = after.median_ms();
        figures.after.cpu_ms = after.median_cpu_ms();
        state.SetIterationTime(figures.load_seconds);
    }
    state.counters["frames_during"] = figures.during.count;
    state.counters["during_median_ms"] = figures.during.wall_ms;
    state.counters["during_worst_ms"] = figures.during.worst_ms;
    state.counters["after_median_ms"] = figures.after.wall_ms;
    state.counters["after_worst_ms"] = figures.after.worst_ms;
    load_frames() = figures;
}
BENCHMARK(BM_PanAndWheelFramesWhileTheTensorLibraryLoads)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each figure of the benchmarks that ran (a filter may leave some out).
    if (const auto& all = times(); !all.empty()) {
        const double median = median_of(all);
        const auto [best, worst] = std::minmax_element(all.begin(), all.end());
        std::printf("time to the first painted window: median %.3f s (processor %.3f s), best %.3f s, worst %.3f s "
                    "(target %.1f s) %s\n",
                    median, median_of(cpu_times()), *best, *worst, kTargetSeconds,
                    median <= kTargetSeconds ? "within" : "OVER");
    }
    if (cold_probes())
        std::printf("the drawing paths' probes, on the canvas's own thread beside the start: %.1f ms the first time "
                    "(processor %.1f ms)\n",
                    cold_probes()->wall_ms, cold_probes()->cpu_ms);
    if (const auto& load = load_frames()) {
        const auto row = [](const char* when, const Frames& f) {
            std::printf("  %-22s %6d frames, median %6.1f ms (processor %6.1f ms), worst %7.1f ms\n", when, f.count,
                        f.wall_ms, f.cpu_ms, f.worst_ms);
        };
        std::printf("canvas frames (pan 50 px, wheel notch; 1920 x 1080, 4096^2 image at the fit) while the tensor "
                    "library loads (%.1f s) and after:\n",
                    load->load_seconds);
        row("during the load", load->during);
        row("after the load", load->after);
    }
    return times().empty() && !cold_probes() && !load_frames() ? 1 : 0;
}
