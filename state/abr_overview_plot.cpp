/*
 * Turns an experiment into a stacked figure, one curve per waveform, with the curves, ticks and
 * labels all following the order of the experiment's list.
 */
#include "state/abr_overview_plot.h"

#include "state/abr_experiment.h"

tarnel::plotting::Figure abr_overview_figure(const ABRExperiment& experiment) {
    tarnel::plotting::Figure figure;
    const auto& waveforms = experiment.get_waveforms();
    std::vector<double> ticks;
    std::vector<std::string> labels;
    for (size_t i = 0; i < waveforms.size(); ++i) {
        const auto& w = waveforms[i];
        std::vector<double> values = w->get_data();
        for (double& v : values) v += static_cast<double>(i);
        const size_t n = w->size();
        std::vector<double> positions(n, 0.0);
        // Five samples land at 0, 0.25, 0.5, 0.75 and 1. A single sample skips the loop and stays
        // at 0, avoiding a division by zero.
        for (size_t j = 1; j < n; ++j) positions[j] = static_cast<double>(j) / static_cast<double>(n - 1);
        figure.plot(std::move(positions), std::move(values));
        ticks.push_back(static_cast<double>(i));
    }
    for (double level : experiment.get_levels()) labels.push_back(tarnel::level_text(level));
    figure.set_yticks(ticks, labels);
    return figure;
}
