#pragma once
// The common peak search of one-dimensional signals: local maxima (a flat top
// counts once, at its middle sample rounded down), pruning by a minimum
// distance from the highest maximum down, and prominences measured to the
// lowest point on each side before the trace rises above the maximum again.
#include <cstdint>
#include <optional>
#include <vector>

namespace crest_scan {

struct PeakSearch {
    std::vector<std::int64_t> peaks;  // ascending sample indices
    std::vector<double> prominences;
    std::vector<std::int64_t> left_bases;
    std::vector<std::int64_t> right_bases;
};

// Indices of the samples higher than both neighbours; a run of equal samples
// with lower samples on both sides gives the index of its middle (rounded
// down). The first and the last sample are never maxima.
std::vector<std::int64_t> local_maxima(const std::vector<double>& x);

// Whether each peak survives: peaks are visited from the highest value down
// (of equal heights the later peak first) and every peak fewer than distance
// samples from a kept one is dropped.
std::vector<bool> select_by_peak_distance(const std::vector<std::int64_t>& peaks,
                                          const std::vector<double>& priority, std::int64_t distance);

// Prominence and bases of every peak; with a window of wlen samples (at least
// 2) the bases are searched no further than wlen / 2 samples (rounded down)
// from the peak, which makes an even window one sample longer.
void peak_prominences(const std::vector<double>& x, const std::vector<std::int64_t>& peaks,
                      std::optional<std::int64_t> wlen, std::vector<double>& prominences,
                      std::vector<std::int64_t>& left_bases, std::vector<std::int64_t>& right_bases);

// Local maxima at least distance samples apart whose prominence (measured in
// a window of wlen samples when given) is at least min_prominence.
// Throws ValueError("`distance` must be greater or equal to 1") and
// ValueError("`wlen` must be larger than 1, was N").
PeakSearch search_peaks(const std::vector<double>& x, std::int64_t distance, double min_prominence,
                        std::optional<std::int64_t> wlen = std::nullopt);

}  // namespace crest_scan
