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
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

#include "bench/support/step_times.h"
#include "gui/canvas/engine_reproduced.h"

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
    static int argc = 1;
    static char name[] = "bench_startup";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);  // the glyph probe draws with the application's fonts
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& all = times();
    if (all.empty()) return 1;
    const double median = median_of(all);
    const auto [best, worst] = std::minmax_element(all.begin(), all.end());
    std::printf("time to the first painted window: median %.3f s (processor %.3f s), best %.3f s, worst %.3f s "
                "(target %.1f s) %s\n",
                median, median_of(cpu_times()), *best, *worst, kTargetSeconds, median <= kTargetSeconds ? "within" : "OVER");
    if (cold_probes())
        std::printf("the drawing paths' probes, on the canvas's own thread beside the start: %.1f ms the first time "
                    "(processor %.1f ms)\n",
                    cold_probes()->wall_ms, cold_probes()->cpu_ms);
    return 0;
}
