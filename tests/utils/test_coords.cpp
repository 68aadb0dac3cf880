#include <gtest/gtest.h>

#include "utils/coords.h"
#include "utils/errors.h"

namespace {

using tarnel::Coords;
using tarnel::Number;

// Each element keeps the kind it was given in; the text form shows it.
TEST(Coords, ElementsKeepTheirKind) {
    const struct {
        Coords<4> given;
        const char* text;
    } cases[] = {
        {Coords<4>{10, 20, 30, 40}, "[10, 20, 30, 40]"},
        {Coords<4>{10.0, 20, 30.5, 40}, "[10.0, 20, 30.5, 40]"},
        {Coords<4>(std::vector<double>{1, 2, 3, 4}), "[1.0, 2.0, 3.0, 4.0]"},
        {Coords<4>(std::vector<Number>{Number(1), Number(2.5), Number(-3), Number(4)}), "[1, 2.5, -3, 4]"},
    };
    for (const auto& c : cases) EXPECT_EQ(tarnel::text::of(c.given), c.text);

    Coords<4> box{10, 20, 30, 40};
    box[2] = 30.25;  // written as a double: no longer a whole number
    EXPECT_EQ(tarnel::text::of(box), "[10, 20, 30.25, 40]");
    box.swap_elements(0, 2);  // kinds go with their values
    EXPECT_EQ(tarnel::text::of(box), "[30.25, 20, 10, 40]");
    EXPECT_TRUE(box.number(2).is_integer());
    EXPECT_EQ(box, (Coords<4>{30.25, 20.0, 10.0, 40.0}));  // equality is numeric
}

// Lists of any other length are refused where they come in.
TEST(Coords, ListsOfOtherLengthsAreRefused) {
    for (const std::vector<double>& list : {std::vector<double>{}, std::vector<double>{1}, std::vector<double>{1, 2, 3}}) {
        try {
            Coords<2> point(list);
            ADD_FAILURE() << "accepted " << list.size();
        } catch (const tarnel::ValueError& e) {
            EXPECT_EQ(std::string(e.what()), "a list of 2 numbers was expected, not " + std::to_string(list.size()));
        }
    }
    const Coords<2> point(std::vector<double>{3, 4.5});
    EXPECT_EQ(point[0], 3.0);
    EXPECT_EQ(point.to_vector(), (std::vector<double>{3, 4.5}));
}

}  // namespace
