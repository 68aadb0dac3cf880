#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "utils/console_progress.h"

namespace {

// The counts shown for a run of `total` steps, and the last line.
TEST(ConsoleProgress, ShowsAtMostOncePerPercentAndEndsWithTheCount) {
    const struct {
        std::uint64_t total;
        std::string shown;  // every count the line shows, in order
    } cases[] = {
        {0, "0"},
        {3, "0 1 2 3"},
        {250, ""},  // checked by count below
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        tarnel::ConsoleProgress progress("Piece 5", c.total, out);
        for (std::uint64_t i = 0; i < c.total; ++i) progress.advance();
        progress.finish(" done");
        const std::string text = out.str();
        EXPECT_TRUE(text.ends_with("\rPiece 5: " + std::to_string(c.total) + " of " + std::to_string(c.total) +
                                   " done\n"))
            << text;
        std::string shown;
        std::istringstream lines(text);
        for (std::string part; std::getline(lines, part, '\r');) {
            if (part.empty() || part.find(" done") != std::string::npos) continue;
            shown += (shown.empty() ? "" : " ") + part.substr(9, part.find(" of") - 9);
        }
        if (c.total <= 100) {
            EXPECT_EQ(shown, c.shown) << text;
        }
        EXPECT_LE(std::count(text.begin(), text.end(), '\r'), 102) << text;
    }
}

// A loop left by an exception still ends its line, showing the count reached.
TEST(ConsoleProgress, ALoopLeftEarlyEndsItsLine) {
    std::ostringstream out;
    try {
        tarnel::ConsoleProgress progress("Piece 2", 300, out);
        for (int i = 0; i < 200; ++i) {
            if (i == 151) throw std::runtime_error("a bad record");
            progress.advance();
        }
    } catch (const std::runtime_error&) {
    }
    const std::string text = out.str();
    EXPECT_TRUE(text.ends_with("\rPiece 2: 151 of 300\n")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

}  // namespace
