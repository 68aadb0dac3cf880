#include "gui/canvas/label_margins.h"

#include <algorithm>

#include "gui/canvas/canvas_paint_support.h"

namespace tarnel::paint {

std::pair<int, int> label_shape(const std::string& text) {
    int lines = 0, longest = 0;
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
    const QRectF run(box.topLeft(), QSizeF(std::max(bound.width, box.width()), bound.wrapped));
    const QRectF cut = box & run;
    return (cut.isEmpty() ? run : cut).adjusted(-m, -m, m, m);
}

std::vector<QRectF> label_pixels_apart(const QPointF& centre, const QPointF& before, const QPointF& now,
                                       const LabelBound& bound, double slack) {
    const QRectF boxes[] = {diagnostic_label_rect(centre, before), diagnostic_label_rect(centre, now)};
    const auto wide = [&](const QRectF& box) { return bound.width + bound.margin <= box.width() - slack; };
    const auto high = [&](const QRectF& box, double height) { return height + bound.margin <= box.height() - slack; };
    const bool along_x = before.x() != now.x(), along_y = before.y() != now.y();
    // A cell shows while its box touches the view: one whose centre lies in
    // view shows in both frames, one whose centre lies right of or below it
    // has its label start outside it.
    const bool may_hide = std::min({before.x(), before.y(), now.x(), now.y()}) < slack;
    // The box's width decides how the label wraps, its height where it is cut.
    const bool wide_in_both = wide(boxes[0]) && wide(boxes[1]);
    const bool fits_in_both = wide_in_both && high(boxes[0], bound.height) && high(boxes[1], bound.height);
    // In a box of the same width the label wraps alike, and is cut by
    // neither height where it runs no lower.
    const bool uncut_in_both = !along_x && high(boxes[0], bound.wrapped) && high(boxes[1], bound.wrapped);
    if (!may_hide && (!along_x || wide_in_both) && (!along_y || fits_in_both || uncut_in_both)) return {};
    return {label_ink(boxes[0], bound), label_ink(boxes[1], bound)};
}

}  // namespace tarnel::paint
