#include <gtest/gtest.h>

#include "gui/canvas/engine_reproduced.h"

namespace {

using tarnel::paint::reproduces_engine_of;

TEST(EngineReproduced, OnlyTheQtBuiltAgainstIsReproduced) {
    struct Case {
        const char* running;
        const char* built;
        bool reproduced;
    };
    const Case cases[] = {
        {"6.4.2", "6.4.2", true},
        {"6.4.3", "6.4.2", false},  // a patch release may change the engine too
        {"6.5.0", "6.4.2", false},
        {"6.4.2", "6.5.0", false},
        {"6.4", "6.4.2", false},
        {"6.4.20", "6.4.2", false},
        {"", "6.4.2", false},
        {"", "", false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(reproduces_engine_of(k.running, k.built), k.reproduced) << k.running << " built on " << k.built;
}

// The tests run on the Qt they were built against: the pixel tests compare
// the canvas's own paths with the engine, not the engine with itself.
TEST(EngineReproduced, HoldsForTheQtTheTestsRunOn) { EXPECT_TRUE(tarnel::paint::engine_reproduced()); }

}  // namespace
