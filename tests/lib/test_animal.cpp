#include <gtest/gtest.h>

#include <cmath>

#include "lib/animal.h"

// The mouse map spans roughly 2.8 kHz at the apex to 75 kHz at the base; a typo
// in any constant moves one of the ends.
TEST(Animal, MouseFrequencyPlaceMap) {
    static_assert(AnimalSpecies<Mouse>);
    EXPECT_EQ(Mouse::NAME, "mouse");
    EXPECT_EQ(Mouse::A, 9.8);
    EXPECT_EQ(Mouse::B, 0.92);
    EXPECT_EQ(Mouse::K, 0.680);
    auto frequency = [](double x) { return Mouse::A * (std::pow(10.0, Mouse::B * x) - Mouse::K); };
    EXPECT_NEAR(frequency(0.0), 3.136, 1e-9);
    EXPECT_NEAR(frequency(1.0), 74.85, 0.01);
}
