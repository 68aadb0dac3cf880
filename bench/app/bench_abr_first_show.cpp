// From the click on Workbench > ABR to the ABR page painted, the first time
// in a fresh program, while the tensor library loads behind the window as it
// does after every start. Each run is a process of its own (forked before Qt
// starts, offscreen, settings and data in an empty directory): the window is
// built and shown, the library begins to load after its first paint, the
// Workbench menu is opened with the mouse, and the step timed is the click
// on "ABR" up to the window's synchronous repaint. The end prints the median
// beside the 100 ms the step may take, with the processor time of the GUI
// thread and of the whole process (the loading thread included).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/abr_workbench.h"
#include "app/first_paint.h"
#include "app/main_window.h"
#include "app/tensor_entry.h"

namespace {

constexpr double kBudgetMs = 100;

struct Show {
    double wall_ms = 0;
    double gui_cpu_ms = 0;      // the GUI thread's processor time
    double process_cpu_ms = 0;  // every thread's, the loading one included
    int loading = 0;            // the library still loading when the step ended
};

std::vector<Show>& shows() {
    static std::vector<Show> all;
    return all;
}

double cpu_ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// Runs until `done` holds (or 20 s pass); whether it holds.
template <typename Done>
bool run_until(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(1);
    }
    return done();
}

// In the forked process: the whole first show, told through `out`.
Show first_show(const std::string& home) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* dir : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(dir, QByteArray::fromStdString(home + "/" + dir));
    int argc = 1;
    char name[] = "bench_abr_first_show";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarnel");
    QApplication::setOrganizationName("tarnel");
    MainWindow window;
    tarnel::shell::load_tensors_after_first_paint(&window);
    bool painted = false;
    tarnel::shell::after_first_paint(&window, [&] { painted = true; });
    window.resize(1280, 800);
    window.show();
    if (!run_until([&] { return painted; })) throw std::runtime_error("the window never painted");
    QCoreApplication::processEvents();  // the load begins

    QAction* workbench = nullptr;
    for (QAction* a : window.menuBar()->actions())
        if (a->text() == "Workbench") workbench = a;
    if (!workbench || !workbench->menu()) throw std::runtime_error("no Workbench menu");
    QMenu* menu = workbench->menu();
    QAction* abr = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "ABR") abr = a;
    if (!abr) throw std::runtime_error("no ABR page in the Workbench menu");
    QTest::mouseClick(window.menuBar(), Qt::LeftButton, {}, window.menuBar()->actionGeometry(workbench).center());
    if (!run_until([&] { return menu->isVisible(); })) throw std::runtime_error("the Workbench menu did not open");

    Show show;
    const double gui0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID), process0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = std::chrono::steady_clock::now();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(abr).center());
    window.repaint();
    const auto t1 = std::chrono::steady_clock::now();
    show.wall_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    show.gui_cpu_ms = cpu_ms(CLOCK_THREAD_CPUTIME_ID) - gui0;
    show.process_cpu_ms = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - process0;
    show.loading = tarnel::shell::tensor_entry_loaded() ? 0 : 1;
    auto* pages = window.findChild<QStackedWidget*>();
    if (!pages || !qobject_cast<ABRWorkbench*>(pages->currentWidget())) throw std::runtime_error("the ABR page did not show");
    return show;
}

// One run in a process of its own.
Show fork_first_show(const std::string& home) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::close(pipe_ends[0]);
        Show show;
        int code = 0;
        try {
            show = first_show(home);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            code = 1;
        }
        if (::write(pipe_ends[1], &show, sizeof show) != static_cast<ssize_t>(sizeof show)) code = 1;
        // At once: the library may still be loading, and nothing else is wanted.
        ::_exit(code);
    }
    ::close(pipe_ends[1]);
    Show show;
    const ssize_t got = ::read(pipe_ends[0], &show, sizeof show);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof show) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the run failed");
    return show;
}

void BM_AbrPageFirstShowFromTheMenuClickWhileTheTensorLibraryLoads(benchmark::State& state) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("tarnel-abr-first-show-" + std::to_string(::getpid()));
    for (auto _ : state) {
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        try {
            const Show show = fork_first_show(home.string());
            state.SetIterationTime(show.wall_ms / 1e3);
            shows().push_back(show);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_AbrPageFirstShowFromTheMenuClickWhileTheTensorLibraryLoads)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& all = shows();
    if (all.empty()) return 1;
    std::vector<double> wall, gui, process;
    int loading = 0;
    for (const Show& s : all) {
        wall.push_back(s.wall_ms);
        gui.push_back(s.gui_cpu_ms);
        process.push_back(s.process_cpu_ms);
        loading += s.loading;
    }
    const double m = median(wall);
    std::printf("ABR page first show, menu click to painted page: median %.1f ms (processor: GUI thread %.1f ms, "
                "process %.1f ms), worst %.1f ms (budget %.0f ms) %s; the tensor library still loading in %d of %zu "
                "runs\n",
                m, median(gui), median(process), *std::max_element(wall.begin(), wall.end()), kBudgetMs,
                m <= kBudgetMs ? "met" : "OVER", loading, all.size());
    return 0;
}
