#pragma once
// Seeds of the randomised tests. Each run draws a new seed, so every run
// tries other sequences; a failing test prints the seed, and setting the
// variable it names to that seed runs the same sequences again.
#include <cstdlib>
#include <random>

namespace tarnel::testing {

// A whole number from the environment, or `otherwise` when it is unset or empty.
inline int number_from_environment(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : otherwise;
}

// The seed named by `variable`, or a new one.
inline unsigned seed_of_run(const char* variable) {
    if (const char* given = std::getenv(variable); given && *given)
        return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    return std::random_device{}() % 1000000u;
}

}  // namespace tarnel::testing
