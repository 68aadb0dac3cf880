#pragma once
// Colour texts without Qt: "#rrggbb" for an opaque colour, "#rrggbbaa"
// otherwise. Records that travel as texts (the render style) are built and
// checked with these; platform/colors.h turns them into QColor.
#include <string>
#include <string_view>

namespace tarnel::colors {

struct Rgba {
    int red = 0, green = 0, blue = 0, alpha = 255;  // each 0..255
    bool operator==(const Rgba&) const = default;
};

// "#rrggbb" (opaque) or "#rrggbbaa", hexadecimal digits in either case.
// ValueError for any other text.
Rgba rgba_of_text(std::string_view text);

// "#rrggbb" in lower case for an opaque colour, "#rrggbbaa" otherwise.
// ValueError for a component outside 0..255.
std::string text_of_rgba(const Rgba& color);

}  // namespace tarnel::colors
