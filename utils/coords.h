#pragma once
// A record of N numbers whose length never varies: a box [x0, y0, x1, y1], a
// keypoint [x, y], a line [x0, y0, x1, y1], a square or window of four. The
// length is the type's, so code that holds one needs no length checks; lists
// of other lengths are refused once, where they come in (readers, setters).
//
// Elements read and write as doubles, like std::array<double, N>. Each also
// remembers whether it was given as an integer (`number(i)`), so a box read
// as [10, 20, 30, 40] is written back as integers; an element that no longer
// holds a whole number prints as a floating-point value whatever it was given as.
#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "utils/errors.h"
#include "utils/number.h"
#include "utils/text_form.h"

namespace tarnel {

template <std::size_t N>
class Coords {
public:
    using value_type = double;
    using iterator = typename std::array<double, N>::iterator;
    using const_iterator = typename std::array<double, N>::const_iterator;

    constexpr Coords() = default;

    // Exactly N numbers, each keeping its kind: Coords<2>{3, 4.5}.
    template <typename... T>
        requires(sizeof...(T) == N && (std::constructible_from<Number, T> && ...))
    constexpr Coords(T... values) {
        std::size_t i = 0;
        ((set(i++, Number(values))), ...);
    }

    // Lists of any length convert here, and only here: ValueError unless they hold N.
    Coords(const std::vector<double>& values) {  // NOLINT: implicit, lists come in at the edges
        require_length(values.size());
        for (std::size_t i = 0; i < N; ++i) set(i, Number(values[i]));
    }
    Coords(const std::vector<Number>& values) {  // NOLINT
        require_length(values.size());
        for (std::size_t i = 0; i < N; ++i) set(i, values[i]);
    }
    Coords(const std::array<double, N>& values) : _v(values) {}  // NOLINT

    static constexpr std::size_t size() { return N; }
    double& operator[](std::size_t i) { return _v[i]; }
    const double& operator[](std::size_t i) const { return _v[i]; }
    double& at(std::size_t i) { return _v.at(i); }
    const double& at(std::size_t i) const { return _v.at(i); }
    iterator begin() { return _v.begin(); }
    iterator end() { return _v.end(); }
    const_iterator begin() const { return _v.begin(); }
    const_iterator end() const { return _v.end(); }
    double* data() { return _v.data(); }
    const double* data() const { return _v.data(); }

    // Element i as given: an integer while it was given as one and still holds a whole number.
    Number number(std::size_t i) const {
        const double v = _v.at(i);
        if (_integer.at(i) && std::trunc(v) == v && v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)
            return Number(static_cast<std::int64_t>(v));
        return Number(v);
    }
    void set(std::size_t i, const Number& n) {
        _v.at(i) = n.as_double();
        _integer.at(i) = n.is_integer();
    }

    // Swaps two elements with their kinds.
    void swap_elements(std::size_t i, std::size_t j) {
        std::swap(_v.at(i), _v.at(j));
        std::swap(_integer.at(i), _integer.at(j));
    }

    std::vector<double> to_vector() const { return {_v.begin(), _v.end()}; }
    operator std::vector<double>() const { return to_vector(); }  // NOLINT: for callers that take lists
    std::vector<Number> numbers() const {
        std::vector<Number> out;
        for (std::size_t i = 0; i < N; ++i) out.push_back(number(i));
        return out;
    }

    // Numeric equality, as 1 == 1.0.
    friend bool operator==(const Coords& a, const Coords& b) { return a._v == b._v; }

private:
    static void require_length(std::size_t n) {
        if (n != N)
            throw ValueError("a list of " + text::of(static_cast<std::int64_t>(N)) + " numbers was expected, not " +
                             text::of(static_cast<std::int64_t>(n)));
    }

    std::array<double, N> _v{};
    std::array<bool, N> _integer{};
};

namespace text {
// "[a, b, …]", each element in the kind it was given.
template <std::size_t N>
std::string of(const Coords<N>& c) {
    std::string out = "[";
    for (std::size_t i = 0; i < N; ++i) out += (i ? ", " : "") + of(c.number(i));
    return out + "]";
}
}  // namespace text

}  // namespace tarnel
