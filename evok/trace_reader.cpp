/*
 * Turns one recording's text into a single experiment with a waveform per level. Line ends are
 * normalized first, because the level, frequency, period and table readers all work on that same
 * text.
 */
#include "evok/trace_reader.h"

#include "evok/qmv_format.h"

namespace trace_reader {

std::vector<std::shared_ptr<ABRExperiment>> parse_abr_file(const std::string& filepath) {
    return parse_abr_text(read_file_bytes(filepath), filepath);
}

std::vector<std::shared_ptr<ABRExperiment>> parse_abr_text(std::string_view bytes,
                                                           const std::string& filepath) {
    const std::string text = normalize_line_ends(bytes);
    const std::vector<int> levels = qmv_levels(text);
    const double frequency = qmv_frequency(text);
    const double period = qmv_sample_period(text);
    std::vector<std::vector<double>> columns = qmv_table(text, levels, filepath);

    auto experiment = std::make_shared<ABRExperiment>(filepath, frequency, period);
    std::vector<std::shared_ptr<ABRWaveform>> waveforms;
    waveforms.reserve(levels.size());
    // Column i belongs to levels[i], so the table must supply a column for every level; each is
    // moved out, leaving columns spent.
    for (size_t i = 0; i < levels.size(); ++i)
        waveforms.push_back(std::make_shared<ABRWaveform>(levels[i], std::move(columns[i]), 1.0, experiment));
    experiment->add_waveforms(std::move(waveforms));
    return {experiment};
}

}  // namespace trace_reader
