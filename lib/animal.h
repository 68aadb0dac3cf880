#pragma once
// Parameters of a species' cochlear frequency-place map,
//   f = A × (10^(B × x) − K),
// with f in kilohertz and x the fractional distance from the apex (0) to the
// base (1). Constants are read from the class, e.g. Mouse::A.
#include <concepts>
#include <string_view>

// Names the constants every species gives: NAME, A, K and B. The base gives no
// values; a species derives from it and defines all four (see AnimalSpecies).
struct Animal {};

struct Mouse : Animal {
    static constexpr std::string_view NAME = "mouse";
    static constexpr double A = 9.8;
    static constexpr double B = 0.92;
    static constexpr double K = 0.680;
};

template <typename T>
concept AnimalSpecies = std::derived_from<T, Animal> && requires {
    { T::NAME } -> std::convertible_to<std::string_view>;
    { T::A } -> std::convertible_to<double>;
    { T::K } -> std::convertible_to<double>;
    { T::B } -> std::convertible_to<double>;
};
