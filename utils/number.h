#pragma once
// A number that remembers whether it was given as an integer or as a
// floating-point value, for records whose text forms and saved files keep the
// distinction (1 versus 1.0).
#include <cstdint>
#include <string>
#include <variant>

#include "utils/text_form.h"

namespace tarnel {

class Number {
public:
    Number() : v_(int64_t{0}) {}
    Number(int v) : v_(int64_t{v}) {}
    Number(int64_t v) : v_(v) {}
    Number(double v) : v_(v) {}

    bool is_integer() const { return std::holds_alternative<int64_t>(v_); }
    double as_double() const {
        return is_integer() ? static_cast<double>(std::get<int64_t>(v_)) : std::get<double>(v_);
    }
    int64_t as_integer() const { return std::get<int64_t>(v_); }

    // Numeric equality, as 1 == 1.0.
    friend bool operator==(const Number& a, const Number& b) { return a.as_double() == b.as_double(); }

private:
    std::variant<int64_t, double> v_;
};

namespace text {
inline std::string of(const Number& n) { return n.is_integer() ? of(n.as_integer()) : of(n.as_double()); }
}  // namespace text

}  // namespace tarnel
