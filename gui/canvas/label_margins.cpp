/*
 * Counts a label's lines and characters, turns them into upper bounds in painter units, and from
 * these and the label's box gets the rectangle its ink can reach.
 */
#include "gui/canvas/label_margins.h"

#include <algorithm>

#include "gui/canvas/canvas_paint_support.h"

namespace tarnel::paint {

std::pair<int, int> label_shape(const std::string& text) {
    int lines = 0, longest = 0;
    // `<=` counts an empty last line too: "ab\n" gives {2, 2}, and empty text {0, 1}.
    for (std::size_t from = 0; from <= text.size(); ++lines) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        longest = std::max(longest, static_cast<int>(end - from));
        from = end + 1;
    }
    return {longest, lines};
}

LabelBound label_bound(int longest, int lines, int characters, double char_width, double line_step) {
    // Each line wrapped holds a character at least; one more for a line left empty.
    return {longest * char_width, lines * line_step, line_step, (std::max(characters, lines) + 1) * line_step};
}

QRectF label_ink(const QRectF& box, const LabelBound& bound) {
    const double m = bound.margin;
    if (bound.width + m <= box.width() && bound.height + m <= box.height())
        return QRectF(box.topLeft(), QSizeF(bound.width, bound.height)).adjusted(-m, -m, m, m);
    // At least as wide as the box, so only the wrapped height can shorten the cut: 40 wrapped in a
    // box 100 high leaves 40.
    const QRectF run(box.topLeft(), QSizeF(std::max(bound.width, box.width()), bound.wrapped));
    const QRectF cut = box & run;
    return (cut.isEmpty() ? run : cut).adjusted(-m, -m, m, m);
}

}  // namespace tarnel::paint
