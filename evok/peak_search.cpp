/*
 * Finds the peaks of a sampled trace and measures how far each stands out from its surroundings.
 * search_peaks runs the whole chain: it collects the local maxima, thins them by distance,
 * measures prominences on the full trace, and then drops the peaks that are not prominent enough.
 * The steps pass sample indices along, and these must stay ascending because the distance pruning
 * stops at the first neighbour that is far enough away. The result is a set of parallel vectors in
 * which one position describes one peak.
 */
#include "evok/peak_search.h"

#include <algorithm>

#include "utils/errors.h"
#include "utils/text_form.h"

namespace crest_scan {

namespace {

struct Low {
    double value;
    std::int64_t at;
};

// The lowest sample met walking out from the peak, down to index first or up
// to index last, until a sample is not lower than or equal to the peak; of
// equal lows the one closest to the peak.
Low walk_left(const std::vector<double>& x, std::int64_t peak, std::int64_t first) {
    // Starting from the peak itself means that a side with nothing lower reports the peak as its
    // own base, which makes the prominence 0. A NaN sample fails the <= test and ends the walk.
    const double top = x[peak];
    Low low{top, peak};
    for (std::int64_t i = peak; i >= first && x[i] <= top; --i)
        if (x[i] < low.value) low = {x[i], i};
    return low;
}

// Mirror of walk_left; the strict < keeps the first of equal lows, the one nearest the peak.
Low walk_right(const std::vector<double>& x, std::int64_t peak, std::int64_t last) {
    const double top = x[peak];
    Low low{top, peak};
    for (std::int64_t i = peak; i <= last && x[i] <= top; ++i)
        if (x[i] < low.value) low = {x[i], i};
    return low;
}

template <typename T>
void keep_only(std::vector<T>& v, const std::vector<bool>& keep) {
    // Compacts in place: out never passes i, so no element is overwritten before it has been read.
    // keep needs an entry for each element of v.
    size_t out = 0;
    for (size_t i = 0; i < v.size(); ++i)
        if (keep[i]) v[out++] = v[i];
    v.resize(out);
}

}  // namespace

std::vector<std::int64_t> local_maxima(const std::vector<double>& x) {
    std::vector<std::int64_t> peaks;
    peaks.reserve(x.size() / 2);
    const auto n = static_cast<std::int64_t>(x.size());
    std::int64_t i = 1;
    const std::int64_t i_max = n - 1;
    while (i < i_max) {
        if (x[i - 1] < x[i]) {
            // Runs along a flat top to the first different sample. For {0, 2, 2, 2, 2, 1}, i = 1
            // and ahead ends at 5, where the trace falls, so the peak is (1 + 5 - 1) / 2 = 2.
            std::int64_t ahead = i + 1;
            while (ahead < i_max && x[ahead] == x[i]) ++ahead;
            if (x[ahead] < x[i]) {
                peaks.push_back((i + ahead - 1) / 2);
                // The sample at ahead lies below the one before it and cannot begin a maximum, so
                // the increment below may skip it.
                i = ahead;
            }
        }
        ++i;
    }
    return peaks;
}

std::vector<bool> select_by_peak_distance(const std::vector<std::int64_t>& peaks,
                                          const std::vector<double>& priority, std::int64_t distance) {
    const size_t n = peaks.size();
    std::vector<bool> keep(n, true);
    // Ascending height; equal heights in their order of position (the
    // reference's sort is stable for the few maxima of a trace).
    std::vector<size_t> by_height(n);
    for (size_t i = 0; i < n; ++i) by_height[i] = i;
    // The index tie-break makes the order total, so the unstable std::sort still gives one
    // definite result.
    std::sort(by_height.begin(), by_height.end(), [&](size_t a, size_t b) {
        return priority[a] < priority[b] || (!(priority[b] < priority[a]) && a < b);
    });
    for (size_t r = n; r-- > 0;) {
        const size_t j = by_height[r];
        // A dropped peak drops no others. With peaks at 10, 14 and 18, heights 3, 2 and 1 and
        // distance 5, the peak at 10 removes 14, and 18 survives because it is 8 away from 10.
        if (!keep[j]) continue;
        for (size_t k = j; k-- > 0 && peaks[j] - peaks[k] < distance;) keep[k] = false;
        for (size_t k = j + 1; k < n && peaks[k] - peaks[j] < distance; ++k) keep[k] = false;
    }
    return keep;
}

void peak_prominences(const std::vector<double>& x, const std::vector<std::int64_t>& peaks,
                      std::optional<std::int64_t> wlen, std::vector<double>& prominences,
                      std::vector<std::int64_t>& left_bases, std::vector<std::int64_t>& right_bases) {
    const size_t n = peaks.size();
    const auto last = static_cast<std::int64_t>(x.size()) - 1;
    for (const std::int64_t peak : peaks)
        if (peak < 0 || peak > last)
            throw tarnel::ValueError("peak " + tarnel::text::of(peak) + " is not a valid index for `x`");
    // Without a window, half spans the whole trace and the clamps below set the limits. A wlen
    // under 2 counts as no window here, whereas search_peaks rejects it.
    const std::int64_t half = wlen && *wlen >= 2 ? *wlen / 2 : last;
    prominences.resize(n);
    left_bases.resize(n);
    right_bases.resize(n);
    for (size_t p = 0; p < n; ++p) {
        const Low left = walk_left(x, peaks[p], std::max<std::int64_t>(peaks[p] - half, 0));
        const Low right = walk_right(x, peaks[p], std::min(peaks[p] + half, last));
        // The higher of the two lows is the reference: a top of 5 with lows 1 and 3 has prominence
        // 2.
        prominences[p] = x[peaks[p]] - std::max(left.value, right.value);
        left_bases[p] = left.at;
        right_bases[p] = right.at;
    }
}

PeakSearch search_peaks(const std::vector<double>& x, std::int64_t distance, double min_prominence,
                        std::optional<std::int64_t> wlen) {
    if (distance < 1) throw tarnel::ValueError("`distance` must be greater or equal to 1");
    if (wlen && !(1 < *wlen))
        throw tarnel::ValueError("`wlen` must be larger than 1, was " + tarnel::text::of(*wlen));
    PeakSearch s;
    s.peaks = local_maxima(x);

    // Maxima are at least one sample apart: a distance of 1 keeps them all.
    if (distance > 1) {
        std::vector<double> heights(s.peaks.size());
        for (size_t i = 0; i < s.peaks.size(); ++i) heights[i] = x[s.peaks[i]];
        keep_only(s.peaks, select_by_peak_distance(s.peaks, heights, distance));
    }

    // Distance pruning has already happened, so a peak lost to a taller neighbour does not return
    // if that neighbour fails the prominence test.
    peak_prominences(x, s.peaks, wlen, s.prominences, s.left_bases, s.right_bases);
    size_t kept = 0;
    for (size_t i = 0; i < s.peaks.size(); ++i) {
        // Written as a negated <= so that a NaN prominence is dropped too.
        if (!(min_prominence <= s.prominences[i])) continue;
        s.peaks[kept] = s.peaks[i];
        s.prominences[kept] = s.prominences[i];
        s.left_bases[kept] = s.left_bases[i];
        s.right_bases[kept] = s.right_bases[i];
        ++kept;
    }
    s.peaks.resize(kept);
    s.prominences.resize(kept);
    s.left_bases.resize(kept);
    s.right_bases.resize(kept);
    return s;
}

}  // namespace crest_scan
