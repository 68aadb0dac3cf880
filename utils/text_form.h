#pragma once
// Text forms of values, exactly as messages, diagnostic lines and files print them.
//   integers:  decimal digits ("42", "-7")
//   floats:    shortest text that reads back to the same double, always with a
//              decimal point or an exponent: "1.0", "0.1", "1e-05", "1.5e+16",
//              "nan", "inf", "-inf"; exponent form outside 1e-4 <= |x| < 1e16
//   booleans:  "True" / "False";  absent values: "None"
//   fixed(x, n): n decimals, exact decimal expansion with ties to even
//              (printf's "%.nf" semantics), never dependent on the process locale
//   of_float32(x): the shortest text at single precision, as a 32-bit sample
//              prints itself (of(float) widens first: 0.1f gives 0.10000000149011612)
//   zero_padded(n, w): printf's "%0wd": leading zeros up to w characters, the
//              minus sign counted, never cut ("-005", "12345")
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace tarnel::text {

namespace detail {

// Shortest round-trip digits of x at its own precision, laid out as above.
template <typename F>
inline std::string shortest(F x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    if (x == F(0)) return std::signbit(x) ? "-0.0" : "0.0";
    // Shortest round-trip digits in scientific form: d[.ddd]e[+-]XX
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const auto epos = sci.find('e');
    const int exp10 = std::stoi(sci.substr(epos + 1));
    std::string mant = sci.substr(0, epos);
    const bool neg = mant[0] == '-';
    if (neg) mant.erase(0, 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits.push_back(c);

    // Built by appending only: GCC 12 takes `"." + text` for an overlapping copy (-Wrestrict).
    std::string out = neg ? "-" : "";
    if (exp10 < -4 || exp10 >= 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        char eb[16];
        std::snprintf(eb, sizeof eb, "e%c%02d", exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
        out += eb;
        return out;
    }
    if (exp10 < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exp10 - 1), '0');
        out += digits;
        return out;
    }
    const size_t int_len = static_cast<size_t>(exp10) + 1;
    if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len);
    }
    return out;
}

}  // namespace detail

inline std::string of(double x) { return detail::shortest(x); }

inline std::string of_float32(float x) { return detail::shortest(x); }

inline std::string of(float x) { return of(static_cast<double>(x)); }

template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
inline std::string of(T x) {
    return std::to_string(x);
}

inline std::string of(bool b) { return b ? "True" : "False"; }
inline std::string of(std::string_view s) { return std::string(s); }
inline std::string of(const char* s) { return std::string(s); }
inline std::string of(std::nullopt_t) { return "None"; }

template <typename T>
inline std::string of(const std::optional<T>& v) {
    return v ? of(*v) : std::string("None");
}

// "[a, b, c]" with each element in its own text form.
template <typename T>
inline std::string of(const std::vector<T>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        out += of(v[i]);
    }
    out += ']';
    return out;
}

// printf("%.<decimals>f") without locale: exact, ties to even.
inline std::string fixed(double x, int decimals) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

inline std::string zero_padded(std::int64_t x, int width) {
    // The magnitude as unsigned, so the most negative value has one too.
    const std::uint64_t magnitude = x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
    std::string digits = std::to_string(magnitude);
    const std::size_t sign = x < 0 ? 1 : 0;
    if (width > 0 && digits.size() + sign < static_cast<std::size_t>(width))
        digits.insert(0, static_cast<std::size_t>(width) - sign - digits.size(), '0');
    return (sign ? "-" : "") + digits;
}

}  // namespace tarnel::text
