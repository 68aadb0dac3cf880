#pragma once
// Where a diagnostic label can leave ink. A label is laid out in a box
// from its cell's centre (`diagnostic_label_rect`) as wide and as high as
// the centre lies from the widget's top-left corner, plus a little: a label
// that fits its box is drawn at the centre alone; one too narrow for its
// box is wrapped to the box's width and clipped to it, one too low clipped
// to the box's height.
#include <QPointF>
#include <QRectF>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::paint {

// A label text's longest line and number of lines, in characters.
std::pair<int, int> label_shape(const std::string& text);

// Bounds of a label's laid-out text, painter units: its ink lies within
// `margin` of `width` by `height` from the box's corner, and it fits a box
// that holds those bounds with one margin more (LabelReach::ink); wrapped,
// it runs at most `wrapped` down.
struct LabelBound {
    double width, height, margin, wrapped;
};
// Those of a label of `lines` lines, the longest `longest` characters and
// `characters` in all, in a font whose characters are at most `char_width`
// wide and whose lines `line_step` apart: wrapped, at most a line a character.
LabelBound label_bound(int longest, int lines, int characters, double char_width, double line_step);

// Where a label laid out in `box` can leave ink, painter units: a label that
// fits within the bounds of its text, any other within its box (drawText
// clips it there) as far as it runs wrapped, each with a margin round it;
// in a box without width or height, wherever it would run from the box's corner.
QRectF label_ink(const QRectF& box, const LabelBound& bound);

}  // namespace tarnel::paint
