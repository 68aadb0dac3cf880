#pragma once
// Experiments for the analysis tests: built from traces, or from a reference
// case under tests/data/abr/analysis.
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "state/abr_experiment.h"
#include "tests/state/abr_golden.h"
#include "utils/errors.h"

namespace abr_fixture {

using Trace = std::vector<double>;

// Waveforms are added in the given order (the experiment keeps them loudest first).
inline std::shared_ptr<ABRExperiment> make_experiment(double period,
                                                      const std::vector<std::pair<double, Trace>>& waves) {
    auto e = std::make_shared<ABRExperiment>("synthetic.txt", 16.0, period);
    for (const auto& [level, data] : waves) e->add_waveform(std::make_shared<ABRWaveform>(level, data, 1.0, e));
    return e;
}

// The experiment of a reference case: "period", "levels", "trace_<i>" and
// an optional "filter" (f0, f1, order) set on every waveform.
inline std::shared_ptr<ABRExperiment> golden_experiment(const abr_golden::Case& c) {
    std::vector<std::pair<double, Trace>> waves;
    for (size_t i = 0; i < c["levels"].size(); ++i)
        waves.emplace_back(c["levels"][i], c["trace_" + std::to_string(i)]);
    auto e = make_experiment(c.scalar("period"), waves);
    if (!c["filter"].empty())
        e->set_filter_params(c["filter"][0], c["filter"][1], static_cast<int>(c["filter"][2]));
    return e;
}

// Gaussian bumps (centre in samples, height, width in samples) on a zero line.
struct Bump {
    double centre, height, width;
};
inline Trace bumps(size_t n, const std::vector<Bump>& parts) {
    Trace t(n, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (const auto& b : parts) {
            const double z = (static_cast<double>(i) - b.centre) / b.width;
            t[i] += b.height * std::exp(-z * z);
        }
    return t;
}

// "Kind: message" of the error f throws, or "no error".
template <typename F>
std::string error_text(F f) {
    try {
        f();
    } catch (const tarnel::Error& e) {
        return std::string(e.kind()) + ": " + e.what();
    }
    return "no error";
}

// Equal where both are not-a-number too.
inline bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace abr_fixture
