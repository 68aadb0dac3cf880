#pragma once
// Which of many bounds touch a window, found from the squares of a grid the
// window covers rather than from every bounds: zoomed in on a whole piece,
// the marks in view are a few of tens of thousands.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnel::paint {

class BoundsGrid {
public:
    using Bounds = std::array<double, 4>;  // [low x, low y, high x, high y]

    // Files each of `bounds` under every square it touches.
    void build(const std::vector<Bounds>& bounds);
    // After bounds were dropped and the rest moved up: the bounds before
    // place `first` stayed where they were, and `to[i - first]` is where the
    // bounds at place i (from `first` on) now are, or kGone. Costs what lies
    // from `first` on when that is only bounds added since the build.
    static constexpr std::uint32_t kGone = ~std::uint32_t(0);
    void renumber(std::size_t first, const std::vector<std::uint32_t>& to);
    // A bounds added at place `i` since, tried by every window until the next build.
    void add(std::uint32_t i) { added_.push_back(i); }
    std::size_t added() const { return added_.size(); }
    // The places in `bounds` (as built) of those touching `window` ([x0, y0,
    // x1, y1], edges included), in increasing order; only those from place
    // `from` on where given.
    std::vector<std::size_t> touching(const std::vector<Bounds>& bounds, const std::vector<double>& window,
                                      std::size_t from = 0) const;

private:
    double x0_ = 0, y0_ = 0, side_ = 1, per_ = 1;  // per_: squares per unit
    int columns_ = 0, rows_ = 0;
    std::vector<std::uint32_t> starts_;  // each square's first place in `filed_`, and the end
    std::vector<std::uint32_t> filed_;
    std::vector<std::uint32_t> loose_;  // bounds not all numbers, tried by every window
    std::vector<std::uint32_t> added_;  // bounds added since the build, tried by every window
    std::size_t filed_end_ = 0;  // one past the last place filed or loose
};

}  // namespace tarnel::paint
