#pragma once
// Times of the steps a benchmark drives through a widget as the user meets
// them: each step's wall time (what the user waits; given to the benchmark as
// its manual time, so register with UseManualTime) and the CPU time the whole
// process spent on it, threads included (so work moved to other threads still
// counts). The medians are printed beside the step's budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::bench {

class StepTimes {
public:
    template <class Step>
    void time(benchmark::State& state, Step&& step) {
        time(std::forward<Step>(step));
        state.SetIterationTime(_wall_ms.back() / 1e3);
    }
    // The same outside a benchmark's loop (in a process run for one step).
    template <class Step>
    void time(Step&& step) {
        const double cpu0 = process_cpu_ms();
        const auto t0 = std::chrono::steady_clock::now();
        step();
        const auto t1 = std::chrono::steady_clock::now();
        _wall_ms.push_back(std::chrono::duration<double>(t1 - t0).count() * 1e3);
        _cpu_ms.push_back(process_cpu_ms() - cpu0);
    }

    // A step timed elsewhere (in a process of its own), in milliseconds.
    void add(double wall_ms, double cpu_ms) {
        _wall_ms.push_back(wall_ms);
        _cpu_ms.push_back(cpu_ms);
    }

    // Counters median_ms (wall), median_cpu_ms and budget_ms; the label says
    // whether the wall median meets the budget.
    void report(benchmark::State& state, double budget_ms) { report(state, budget_ms, budget_ms); }
    // The same where the median must stay within a limit other than the
    // budget (twice it on a machine of two cores): the limit is a counter
    // of its own, limit_ms, and the label says whether it is met.
    void report(benchmark::State& state, double budget_ms, double limit_ms) {
        const double wall = median_ms(), cpu = median(_cpu_ms);
        state.counters["median_ms"] = wall;
        state.counters["median_cpu_ms"] = cpu;
        state.counters["budget_ms"] = budget_ms;
        if (limit_ms != budget_ms) state.counters["limit_ms"] = limit_ms;
        const char* against = limit_ms != budget_ms ? " limit" : " budget";
        state.SetLabel(std::string(wall <= limit_ms ? "met" : "OVER") + against);
    }

    // The same counters for a step that changes nothing (a repaint of an
    // unchanged view): its figure meets no budget.
    void report_without_budget(benchmark::State& state) {
        state.counters["median_ms"] = median_ms();
        state.counters["median_cpu_ms"] = median(_cpu_ms);
        state.SetLabel("no budget of its own");
    }

    // The median wall time of the steps so far, and the median processor time.
    double median_ms() const { return median(_wall_ms); }
    double median_cpu_ms() const { return median(_cpu_ms); }

private:
    static double process_cpu_ms() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    }
    static double median(std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    }

    std::vector<double> _wall_ms, _cpu_ms;
};

}  // namespace tarnel::bench
