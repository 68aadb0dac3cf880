/*
 * Converts colours between text and number components in both directions. The parser and the
 * formatter hold the checks on digits and ranges, and the two QColor functions only pass through
 * them by way of Rgba.
 */
#include "platform/colors.h"

#include <cstdio>

#include "utils/errors.h"

namespace tarnel::colors {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Rgba rgba_of_text(std::string_view text) {
    const auto refuse = [&] {
        return ValueError("a colour must be written #rrggbb or #rrggbbaa, not \"" + std::string(text) + "\"");
    };
    // The size is tested first, so text[0] is not read from an empty text.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') throw refuse();
    int parts[4] = {0, 0, 0, 255};
    // i steps over digit pairs, so i / 2 is the component: "#e41a1b" gives 14 * 16 + 4 = 228 for
    // red at i = 0. Seven characters leave alpha at its preset 255.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0) throw refuse();
        parts[i / 2] = hi * 16 + lo;
    }
    return {parts[0], parts[1], parts[2], parts[3]};
}

std::string text_of_rgba(const Rgba& color) {
    for (int part : {color.red, color.green, color.blue, color.alpha})
        if (part < 0 || part > 255) throw ValueError("a colour component must lie within 0..255");
    // Holds nine characters and the closing zero; the range check above keeps each component to
    // two digits.
    char text[10];
    if (color.alpha == 255)
        std::snprintf(text, sizeof text, "#%02x%02x%02x", color.red, color.green, color.blue);
    else
        std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", color.red, color.green, color.blue, color.alpha);
    return text;
}

QColor hex_to_qcolor(std::string_view text) {
    const Rgba c = rgba_of_text(text);
    return QColor(c.red, c.green, c.blue, c.alpha);
}

std::string qcolor_to_hex(const QColor& color) {
    if (!color.isValid()) throw ValueError("an invalid colour has no colour text");
    return text_of_rgba({color.red(), color.green(), color.blue(), color.alpha()});
}

}  // namespace tarnel::colors
