#pragma once
// Each kind of mark's pen, and how far its ink reaches past the mark's own
// bounds (in painter units, at zoom `scale`). The layers draw with these pens
// and leave out a mark whose reach misses what is drawn; a threshold step
// marks the tiles its cells reach by the same figures. A pen changed here
// moves its reach with it, so what is left out stays what leaves no pixel.
//
// Widths in screen pixels go through screen_px, so a pen of one screen pixel
// stays on the painter's one-pixel path. A reach holds two screen pixels of
// room past the pen for antialiasing and rounding.
#include <QColor>
#include <QPen>
#include <algorithm>

#include "gui/canvas/canvas_paint_support.h"

namespace tarnel::paint {

// The room every reach holds past a pen's width.
inline double ink_room(double scale) { return 2.0 / scale; }

// A cell's box: the render style's stroke for its type (IHC or OHC), in
// screen pixels; the same pen draws live mode's boxes.
inline QPen box_pen(const QColor& colour, int stroke, double scale) { return pen(colour, screen_px(stroke, scale)); }
// A selected box: opaque and one screen pixel wider.
inline QPen selected_box_pen(const QColor& colour, int stroke, double scale) {
    return pen(colour, screen_px(stroke + 1, scale));
}
// The faint diagonals across a selected box.
inline QPen selected_box_cross_pen(double scale) { return pen(QColor(255, 255, 255, 50), screen_px(2.0, scale)); }
// A box's edit handles: black discs in white rings, both sized by the stroke.
inline QPen box_handle_ring_pen(int stroke, double scale) {
    return pen(QColor(255, 255, 255), screen_px((stroke + 2) * 2, scale), true);
}
inline QPen box_handle_disc_pen(int stroke, double scale) {
    return pen(QColor(0, 0, 0), screen_px((stroke + 2) * 1.5, scale), true);
}
// How far a box's stroke (of the wider type, selected or not), antialiased,
// and its ground-truth mark reach past the box: its stroke and three screen
// pixels, and two image pixels.
inline double box_reach(int ihc_stroke, int ohc_stroke, double scale) {
    return (std::max({ihc_stroke, ohc_stroke, 0}) + 3) / scale + 2.0;
}
// How far a selected box reaches past it: its stroke a pixel wider, its
// diagonals and, in the box edit mode, discs of twice its stroke and four
// pixels across on its corners and edges' middles.
inline double selected_box_reach(int ihc_stroke, int ohc_stroke, double scale) {
    return (std::max({ihc_stroke, ohc_stroke, 0}) + 5) / scale + 2.0;
}

// A cell's dot in the diagnostic layer (its label takes the same pen), and
// how far the dot's ink reaches from the cell's centre.
inline QPen cell_dot_pen(const QColor& colour, double scale) { return pen(colour, screen_px(4.0, scale)); }
inline double cell_dot_reach(double scale) { return 4.0 / scale; }

// A cell's line to the path, and how far its ink reaches past the line's bounds.
inline QPen cell_line_pen(double scale) { return pen(QColor(255, 255, 255, 100), screen_px(1.0, scale)); }
inline double cell_line_reach(double scale) { return ink_room(scale); }

// The frequency path: the render style's stroke in screen pixels; each
// segment's ink lies within the pen's width of its ends.
inline QPen path_pen(const QColor& colour, int stroke, double scale) {
    return pen(colour, screen_px(stroke, scale));
}
inline double path_reach(const QPen& path, double scale) { return path.widthF() + ink_room(scale); }
// The discs on the path's ends, three times the path's stroke.
inline QPen path_end_pen(const QColor& colour, int stroke, double scale) {
    return pen(colour, screen_px(3 * stroke, scale), true);
}
// The path's vertex handles: black discs on white ones.
inline QPen path_handle_ring_pen(double scale) { return pen(QColor(255, 255, 255), screen_px(4.0, scale), true); }
inline QPen path_handle_disc_pen(double scale) { return pen(QColor(0, 0, 0), screen_px(3.0, scale), true); }

// The evaluation region's outline: its stroke in image pixels plus two
// screen pixels. Its ink lies within twice the pen's width of its sides
// (the joins bevelled).
inline QPen region_pen(const QColor& colour, int stroke, double scale) {
    return pen(colour, stroke + screen_px(2.0, scale));
}
inline double region_side_reach(const QPen& region, double scale) { return 2.0 * region.widthF() + ink_room(scale); }
// The region's tiles: its stroke in screen pixels, the ink within the pen's
// width of each tile's outline.
inline QPen region_tile_pen(const QColor& colour, int stroke, double scale) {
    return pen(colour, screen_px(stroke, scale));
}
inline double region_tile_reach(const QPen& tile, double scale) { return tile.widthF() + ink_room(scale); }
// The region's vertex handles: black discs on white ones a screen pixel wider.
inline QPen region_handle_ring_pen(int stroke, double scale) {
    return pen(QColor(255, 255, 255), stroke + screen_px(5.0, scale), true);
}
inline QPen region_handle_disc_pen(int stroke, double scale) {
    return pen(QColor(0, 0, 0), stroke + screen_px(4.0, scale), true);
}

// A synapse: a grey line from its first keypoint (green) to its second
// (red). A selected one has a wider line and larger keypoints; the one
// being drawn the plain line and the larger keypoints.
inline QPen synapse_line_pen(bool wide, double scale) {
    return pen(QColor(100, 100, 100), screen_px(wide ? 3.0 : 2.0, scale));
}
inline QPen synapse_first_pen(bool large, double scale) {
    return pen(QColor(0, 200, 0), screen_px(large ? 7.0 : 5.0, scale), true);
}
inline QPen synapse_second_pen(bool large, double scale) {
    return pen(QColor(200, 0, 0), screen_px(large ? 7.0 : 5.0, scale), true);
}
// The mark on the active synapse's first keypoint (its text takes the pen too).
inline QPen active_synapse_pen(double scale) { return pen(QColor(0, 250, 250, 255), screen_px(10.0, scale), true); }
// A selected synapse's handles: black discs on white ones.
inline QPen synapse_handle_ring_pen(double scale) {
    return pen(QColor(255, 255, 255, 255), screen_px(4.0, scale), true);
}
inline QPen synapse_handle_disc_pen(double scale) { return pen(QColor(0, 0, 0, 255), screen_px(2.0, scale), true); }

// Live mode's square and the evaluation window: white on black twice as
// wide, and white, in image pixels (they grow with the zoom).
inline QPen live_square_under_pen() { return pen(QColor(0, 0, 0, 255), 4.0); }
inline QPen live_square_pen() { return pen(QColor(255, 255, 255, 255), 2.0); }
inline QPen eval_window_pen() { return pen(QColor(255, 255, 255, 255), 4.0); }

// The drawing aids, in screen pixels: the selection box being dragged, the
// cross-hair with its end dots in the next cell's colour, and the box being
// drawn. Their ink reaches `aids_reach` widget pixels past the mouse's lines
// and the drawn box: the widest pen, the end dots' four pixels, holds a
// device pixel each side at any ratio.
inline QPen select_box_pen(double scale) { return pen(QColor(255, 255, 255), screen_px(1.0, scale)); }
inline QPen cross_hair_pen(double scale) { return pen(QColor(255, 255, 255), screen_px(0.5, scale)); }
inline QPen cross_hair_dot_pen(const QColor& colour, double scale) {
    return pen(colour, screen_px(4.0, scale), true);
}
inline QPen drawn_box_pen(double scale) { return pen(QColor(255, 0, 0), screen_px(2.0, scale)); }
constexpr int aids_reach = 4;

}  // namespace tarnel::paint
