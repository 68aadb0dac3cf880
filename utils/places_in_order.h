#pragma once
// Places below a count (indices into a list) put in increasing order, each
// once. More than a few are put in order by a mark for each place below the
// count, which costs a word per 64 of those where a sort would cost a
// mispredicted comparison per place and level (a place in 256 already pays).
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnel {

// `places`, each below `count`, in increasing order, each once.
inline void places_in_order(std::vector<std::size_t>& places, std::size_t count) {
    if (places.size() < 64 || places.size() * 256 < count) {
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        return;
    }
    std::vector<std::uint64_t> marked((count + 63) / 64, 0);
    for (const std::size_t i : places) marked[i / 64] |= std::uint64_t{1} << (i % 64);
    places.clear();
    for (std::size_t w = 0; w < marked.size(); ++w)
        for (std::uint64_t bits = marked[w]; bits != 0; bits &= bits - 1)
            places.push_back(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
}

}  // namespace tarnel
