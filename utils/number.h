#pragma once
// A number that remembers whether it was given as an integer or as a
// floating-point value, for records whose text forms and saved files keep the
// distinction (1 versus 1.0). Parameters that accept "any number" but print the
// value as it was passed take a Number.
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel {

class Number {
public:
    constexpr Number() : _is_integer(true) {}

    template <std::integral T>
        requires(!std::same_as<T, bool>)
    constexpr Number(T value) : _is_integer(true), _integer(static_cast<int64_t>(value)) {}

    template <std::floating_point T>
    constexpr Number(T value) : _is_integer(false), _real(static_cast<double>(value)) {}

    constexpr bool is_integer() const { return _is_integer; }
    constexpr int64_t integer() const { return _integer; }
    // The integer as given; TypeError for a number given as floating point.
    int64_t as_integer() const {
        if (!_is_integer) throw TypeError("an integer was expected, not " + text::of(_real));
        return _integer;
    }
    // The value converted to floating point, whichever form it was given in.
    constexpr double as_double() const { return _is_integer ? static_cast<double>(_integer) : _real; }

    // Numeric equality, as 1 == 1.0.
    friend constexpr bool operator==(const Number& a, const Number& b) { return a.as_double() == b.as_double(); }

    // Comparisons on the value as passed, before any conversion.
    friend constexpr bool operator>(const Number& n, int64_t bound) {
        return n._is_integer ? n._integer > bound : n._real > static_cast<double>(bound);
    }

private:
    bool _is_integer;
    int64_t _integer = 0;
    double _real = 0.0;
};

namespace text {
inline std::string of(const Number& n) { return n.is_integer() ? of(n.integer()) : of(n.as_double()); }
// "[a, b]": declared here because the generic list form cannot see of(Number).
inline std::string of(const std::vector<Number>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + of(v[i]);
    return out + "]";
}
}  // namespace text

}  // namespace tarnel
