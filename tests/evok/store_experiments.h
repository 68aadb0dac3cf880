/*
 * Builds experiments in memory with traces that can be foretold, and checks a store entry against
 * one of them. The lists of experiments go through one builder, which hands each waveform its
 * experiment and marks the threshold once all are added. The check takes what it expects from the
 * experiment's getters and the store's own conversion, so threshold and filter must be set before
 * it runs.
 */
#pragma once
// Experiments of the store's interop files, and the check that an entry
// holds an experiment.
#include <gtest/gtest.h>

#include <ATen/ATen.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "evok/trace_bank.h"
#include "state/abr_experiment.h"

namespace store_experiments {

struct Wave {
    double level;
    std::vector<double> data;
};

// An experiment with the given waveforms; threshold_level marks that level.
inline std::shared_ptr<ABRExperiment> experiment(const std::string& path, double frequency, const std::vector<Wave>& waves,
                                          std::optional<double> threshold_level = std::nullopt) {
    auto e = std::make_shared<ABRExperiment>(path, frequency, 40.0);
    for (const auto& w : waves) e->add_waveform(std::make_shared<ABRWaveform>(w.level, w.data, 1.0, e));
    // The level is compared exactly, so threshold_level must equal a wave's level to the last bit;
    // a value that matches none marks nothing.
    for (const auto& w : e->get_waveforms())
        if (threshold_level && w->level == *threshold_level) w->set_as_threshold();
    return e;
}

// Steps of 1/8 from a base in quarters are exact in binary, so no rounding blurs a comparison:
// ramp(15, 0.5) runs from 0.5 to 2.25.
inline std::vector<double> ramp(size_t n, double base) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i) / 8 + base;
    return v;
}

// The three entries of the interop files, as experiments.
inline std::vector<std::shared_ptr<ABRExperiment>> interop_experiments() {
    const auto r3 = ramp(15, 0.5);
    auto a = experiment("rec/ABR-3.txt", 16.0,
                        {{90, {r3.begin(), r3.begin() + 5}}, {80, {r3.begin() + 5, r3.begin() + 10}},
                         {70, {r3.begin() + 10, r3.end()}}},
                        80.0);
    const auto r2 = ramp(8, -1.0);
    auto b = experiment("rec/ABR-3.txt", 8.0, {{70, {r2.begin(), r2.begin() + 4}}, {62.5, {r2.begin() + 4, r2.end()}}});
    b->set_all_above_thr();
    b->set_filter_params(300.0, 3000.0, 2);
    const auto r4 = ramp(6, 2.0);
    auto c = experiment("rec/ABR-4.txt", 22.65, {{37.5, {r4.begin(), r4.begin() + 3}}, {30, {r4.begin() + 3, r4.end()}}},
                        37.5);
    return {a, b, c};
}

// The entries of python_views.trch, as experiments: rows of 300 and 850
// samples, of which the store keeps the first 256.
inline std::vector<std::shared_ptr<ABRExperiment>> view_experiments() {
    auto a = experiment("rec/ABR-5.txt", 16.0, {{90, ramp(300, 0.5)}, {80, ramp(300, -1.0)}, {70, ramp(300, 2.0)}}, 80.0);
    std::vector<Wave> waves;
    // Dividing by 4.0 keeps the fraction: levels 80, 70, 60 and 50 start at 0, 0.25, 0.5 and 0.75,
    // so their rows differ.
    for (int k = 0; k < 4; ++k) waves.push_back({80.0 - 10 * k, ramp(850, k / 4.0)});
    auto b = experiment("rec/vault.h5", 8000.0, waves);
    b->set_all_below_thr();
    b->set_filter_params(300.0, 3000.0, 2);
    auto c = experiment("rec/vault.h5", 16000.0, {{75.5, ramp(850, -3.0)}}, 75.5);
    return {a, b, c};
}

inline void expect_entry_of(const ABRStoreEntryDict& entry, const ABRExperiment& e) {
    EXPECT_TRUE(entry.waveforms.equal(ABRStore::_waveform_mat_from_experiment(e)));
    EXPECT_EQ(entry.levels, e.get_levels());
    const ExperimentThreshold thr = e.get_threshold();
    // std::get throws if the entry holds the other kind of threshold, which fails the test too.
    if (const auto* text = std::get_if<std::string>(&thr)) EXPECT_EQ(std::get<std::string>(entry.threshold), *text);
    else EXPECT_EQ(std::get<double>(entry.threshold), std::get<double>(thr));
    EXPECT_EQ(entry.frequency, e.get_frequency());
    EXPECT_EQ(entry.filter_params, e.get_filter_params());
}

}  // namespace store_experiments
