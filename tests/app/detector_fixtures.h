#pragma once
// The test model's files and the small image it finds three cells in.
#include <QString>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "utils/image_array.h"

namespace detector_fixtures {

inline QString model_path(const char* name) {
    return QString::fromStdString(std::string(std::getenv("TARNEL_TEST_DATA")) + "/detector/" + name);
}

// 96 × 128 × 3 in 32-pixel cells: red and blue at grid (0, 0) and (2, 3) are
// IHC for the test model, green and blue at (1, 1) OHC, each scored 2/3.
inline tarnel::ImageArray fixture_image() {
    tarnel::ImageArray image(96, 128, 3, tarnel::DType::uint8);
    for (const auto& [row, col, ch] : std::vector<std::tuple<int, int, int>>{{0, 0, 0}, {2, 3, 0}, {1, 1, 1}})
        for (int r = row * 32; r < row * 32 + 32; ++r)
            for (int c = col * 32; c < col * 32 + 32; ++c) {
                image.set(r, c, ch, 255);
                image.set(r, c, 2, 255);
            }
    return image;
}

}  // namespace detector_fixtures
