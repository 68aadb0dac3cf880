/*
 * Checks how an area is cut into full-width bands from the top down, comparing the exact list for
 * each table entry.
 */
#include <gtest/gtest.h>

#include "utils/raster_bands.h"

TEST(RasterBands, CoverTheAreaOnceInWholeRows) {
    struct Case {
        QRect area;
        int rows;
        std::vector<QRect> bands;
    };
    // The last band takes what is left: 200 - 3 * 64 = 8 rows. A row count of 0 gives bands of one
    // row.
    const Case cases[] = {
        {{0, 0, 100, 200}, 64, {{0, 0, 100, 64}, {0, 64, 100, 64}, {0, 128, 100, 64}, {0, 192, 100, 8}}},
        {{5, -10, 30, 128}, 64, {{5, -10, 30, 64}, {5, 54, 30, 64}}},
        {{0, 0, 100, 30}, 64, {{0, 0, 100, 30}}},
        {{0, 0, 100, 3}, 0, {{0, 0, 100, 1}, {0, 1, 100, 1}, {0, 2, 100, 1}}},
        {{0, 0, 0, 30}, 64, {}},
        {{0, 0, 100, 0}, 64, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tarnel::raster::row_bands(c.area, c.rows), c.bands)
            << c.area.x() << "," << c.area.y() << " " << c.area.width() << "x" << c.area.height() << " by " << c.rows;
}
