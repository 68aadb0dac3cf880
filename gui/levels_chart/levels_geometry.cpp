/*
 * Computes the numbers behind the histogram strip: scaled counts, bar rectangles, marker lines and
 * the lone checked channel, plus the selector style text. The functions keep no state and can be
 * called in any order. Bars and markers are both given in the pixels of the same width and height,
 * so they line up when painted over each other.
 */
#include "gui/levels_chart/levels_geometry.h"

#include <algorithm>
#include <cmath>

namespace tarnel::levels {

std::vector<double> log_counts(const std::vector<double>& counts) {
    std::vector<double> out(counts.size());
    // Adding 1 keeps an empty bin at 0 instead of minus infinity; a count of 99 becomes 2.
    std::transform(counts.begin(), counts.end(), out.begin(), [](double c) { return std::log10(c + 1.0); });
    return out;
}

std::vector<QRectF> bar_rects(const std::vector<double>& values, std::size_t n_positions, double width,
                              double height) {
    const std::size_t n = values.size();
    if (n < 2) return {};
    // The tiny addend keeps the division below finite when every bin after the first is 0.
    const double maximum = *std::max_element(values.begin() + 1, values.end()) + 1e-10;
    // The column width follows the number of values, so fewer positions leave the right part of
    // the strip empty.
    const double w = width / static_cast<double>(n);
    const std::size_t bars = std::min(n_positions, n);
    const double bottom = 1.02 * height;
    std::vector<QRectF> out;
    out.reserve(bars);
    for (std::size_t k = 0; k < bars; ++k) {
        const double r = values[k] / maximum;
        // For values 50, 10, 5, 0 and height 100 the maximum is 10. The tops are 0 (held, from
        // -398), 2, 52 and 102, and with the bottom at 102 the last bar has no height.
        const double top = std::max(0.0, (1.0 - r) * height + 0.02 * height);
        out.emplace_back(static_cast<double>(k) * w, top, w, bottom - top);
    }
    return out;
}

MarkerLines marker_lines(double left, double right, double width, double height) {
    // In a strip 250 wide, a left of 51 lands at x = 50.
    const double x_min = left / 255.0 * width;
    const double x_max = right / 255.0 * width;
    return {QLineF(x_max, height, x_max, 0.8 * height), QLineF(x_min, height, x_max, 0.0)};
}

std::optional<int> single_checked(const std::array<bool, 3>& checked) {
    std::optional<int> only;
    for (int i = 0; i < 3; ++i) {
        if (!checked[static_cast<std::size_t>(i)]) continue;
        if (only) return std::nullopt;
        only = i;
    }
    return only;
}

QString selector_style(const QString& color, const QString& product_type) {
    const QString margin = product_type == QStringLiteral("macos") ? QStringLiteral("8px") : QStringLiteral("-6px");
    return QStringLiteral(
               "QCheckBox { font: 12px; margin: 0px %1 0px 0px; }\n"
               "QCheckBox::indicator { width: 10px; height: 10px; background-color: rgba(180,180,180,255); "
               "border: 1px solid black; border-radius: 0px; margin: 0 0 0 0; }\n"
               "QCheckBox::indicator::checked { width: 10px; height: 10px; background-color: %2; "
               "border: 1px solid black; border-radius: 0px; margin: 0 0 0 0; }\n")
        .arg(margin, color);
}

}  // namespace tarnel::levels
