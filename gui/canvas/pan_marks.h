#pragma once
// The marks of a kept layer that a pan by whole device pixels must draw
// anew rather than move. The engine maps each point of a mark with the
// layer's origin and rounds every sum it makes from there (the mapped
// points, its pen's edges, the places it steps a line or a glyph from) at
// the precision of the sum's binade; a sum `by` pixels away rounds exactly
// `by` pixels away unless the two lie in different binades, that is, on
// either side of a power of two (or of zero), and then by no more than a few
// units in the last place. Every later step rounds at places on a grid of
// 2^-17 device pixels, so such a value changes pixels only within those
// units of a place of the grid. A mark's pixels move exactly with the layer
// unless one of its values crosses a power of two with the move and lies
// that near a place of the grid, or the widget's edges across the move (the
// clip, the device's edges) cut it before the move or after it. Marks whose values the
// engine turns into others after the origin entered them (a slanted line's
// rows, a round cap's curve, text the engine lays out itself) are drawn anew
// wherever one of their values crosses a power of two. Marks whose pixels
// the canvas finds itself as the engine does (`box`, an opaque `dot`) and
// have such a value near a place are drawn anew only where those pixels,
// found in both frames, part. Each layer step
// names its marks to a PanMarks with their real pens; those found are drawn
// anew along their whole length, as the tiles they cover. A step that holds
// many marks in a spatial index names only those whose bounds touch the
// windows PanMarks gives (`windows`): every other mark moves exactly.
#include <QMarginsF>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "gui/canvas/label_glyphs.h"
#include "gui/canvas/tile_marks.h"

namespace tarnel::paint {

// Whether each value in [lo, hi] (device pixels along one axis) lies in one
// binade with the same value `by` pixels lower: then each sum the engine
// makes there rounds alike in both frames, `by` pixels apart.
bool rounds_alike(double lo, double hi, int by);

// Whether `v` (device pixels) lies so near a place the engine rounds or
// compares at (a multiple of 2^-17 of a device pixel) that sums of it
// rounded in two frames, none reaching past `largest` in size, could put it
// on either side: within 16 units in the last place of 2 * largest + 2.
// (A sum of values on that grid is exact: the caller leaves those out.)
bool near_rounding_place(double v, double largest);

class PanMarks {
public:
    // `to_device`: painter units (image pixels) to the layer's device pixels
    // as it is now; `moved`: how far the layer moved; `widget`: the widget's
    // pixels on the layer; the marks found are gathered as tiles of `tile_side`.
    PanMarks(const QTransform& to_device, QPoint moved, const QRect& widget, int tile_side);

    // The marks as the layers draw them, in painter units, each with the
    // width of its pen in painter units (0: one device pixel).
    // A rectangle's outline from corner a to corner b.
    void outline(const QPointF& a, const QPointF& b, double pen);
    // One drawn alone, a call of its own with a plain pen (`pen()`) and no
    // brush, as the cells' boxes are (`draw_box_marks`).
    void box(const QPointF& a, const QPointF& b, double pen);
    // A line with square caps (a line of no length is a dot).
    void line(const QPointF& a, const QPointF& b, double pen);
    // A dot as wide as the pen with square caps; `opaque` where its colour
    // is (`PenPoints`: the engine steps it as a short line, line_runs.h).
    void dot(const QPointF& at, double pen, bool opaque = false);
    // A disc: a dot of a pen with round caps.
    void disc(const QPointF& at, double pen);
    // A side of a closed outline stroked with its joins (a polygon).
    void joined_side(const QPointF& a, const QPointF& b, double pen);
    // Text the engine lays out, whose glyphs are placed within `places`
    // (their origins, and the box it is laid out in) and leave ink within `ink`.
    void text(const QRectF& places, const QRectF& ink);
    // Text drawn from laid-out lines at `at` (painter units, as
    // draw_glyph_line draws them), unclipped, or `boxed`: clipped to a box
    // from `at` that cuts it below (clip_of_box: its corner rounded to whole
    // pixels; its right edge, which may move otherwise, beyond the text's
    // ink); text(places, ink) where `lines` is empty, the layer's transform
    // is not one the glyphs are placed under as `GlyphTarget` takes them, or
    // the move changes the box's height (a cut one).
    void text(const QRectF& places, const QRectF& ink, const QPointF& at, std::span<const GlyphLine> lines,
              bool boxed = false);
    // Whether text(places, ink) would draw the text anew: only such text
    // needs its lines for the other.
    bool text_may_part(const QRectF& places, const QRectF& ink) const;
    // A mark whose values cannot be bounded: the layer is drawn whole.
    void unbounded() { whole_ = true; }

    // Device pixels a painter unit.
    double device_scale() const { return to_device_.m11(); }

    // How far beyond its points (device pixels) a stroke, line, dot or disc
    // of a pen `pen` wide reaches with its ink and with every value its
    // test reads; text reaches `kTextReach` beyond the ink it is named with.
    double stroke_reach(double pen) const;
    static constexpr double kTextReach = 3.0;
    // Windows in painter units, [x0, y0, x1, y1] as CellIndex takes them,
    // that every mark which may be drawn anew touches with its bounds, for
    // marks whose ink and values reach no further than `reach` (device
    // pixels on each side) beyond their bounds. A mark is drawn anew only
    // where the widget's edges across the move cut it, now or before, or where a
    // value crosses zero or a power of two with the move: so only marks
    // near the widget's edges, the uncovered strips and the narrow strips
    // about those powers (as wide as the move) can be. Without bounds for
    // them (a transform other than a zoom and a shift) one window holds all.
    using Window = std::vector<double>;
    std::vector<Window> windows(const QMarginsF& reach) const;

    bool whole() const { return whole_; }
    // The tiles of the marks found, each pixel once.
    std::vector<QRect> rects() const { return tiles_.rects(); }

private:
    // The pen's half width in device pixels, with room for the engine's rounding.
    double reach(double pen) const;
    // Whether a mark spanning [lo, hi] in painter units, `pen` wide, lies
    // far from the widget now and before the move (found without mapping it).
    bool far(const QPointF& lo, const QPointF& hi, double pen) const;
    // A mark from a to b (painter units) of a pen `pen` wide, in device
    // pixels with its pen's reach; none where it lies far from the widget.
    struct Mapped {
        double pen;    // painter units
        QPointF p, q;  // device pixels
        double r;
        QRectF ink;
    };
    std::optional<Mapped> mapped(const QPointF& a, const QPointF& b, double pen) const;
    // Whether such a mark, whose values lie about its ends at a and b
    // (painter units, as the engine takes them), is drawn anew.
    enum class Stroke { outline, line, dot };
    bool ends_drawn_anew(const Mapped& m, const QPointF& a, const QPointF& b, Stroke stroke) const;
    // The same for an outline from corner a to corner b (its sides where the
    // engine takes them from the rectangle: the corner, and the width and
    // height added to it) or a dot at a; with `known`, its pixels are found
    // as the canvas draws it (`box`, an opaque `dot`), so one whose values
    // may round otherwise is drawn anew only where those pixels, found in
    // both frames, do not lie the move apart.
    bool known_drawn_anew(const Mapped& m, const QPointF& a, const QPointF& b, Stroke stroke, bool known) const;
    // Whether the pixels the canvas's drawing gives such a mark (Stroke::outline:
    // a box, Stroke::dot: an opaque dot) lie exactly the move apart from
    // those of the frame before it; false where it cannot tell.
    bool pixels_moved(Stroke stroke, const QPointF& a, const QPointF& b, double pen) const;
    void outline(const QPointF& a, const QPointF& b, double pen, bool known);
    // Whether such a mark, whose values lie anywhere along it, is drawn anew.
    bool anywhere_drawn_anew(const Mapped& m) const;
    // Marks the tiles along such a mark.
    void mark_along(const Mapped& m);
    // Whether the values the engine makes about the end at painter value
    // `u` of a stroke with a pen `pen` wide, along x or y, may round otherwise.
    bool end_parts(double u, double pen, bool along_x, Stroke stroke) const;
    // Whether a mark of `pixels` (device pixels) shows, and whether the
    // widget's edges across the move cut it now or before the move. Edges
    // the move runs along stay where they were beside the mark: the engine
    // cuts it there alike in both frames (the same rows or columns, and a
    // clipped end found from values that move with it), so they count no more
    // than its other sums do.
    bool shows(const QRect& pixels) const { return pixels.intersects(widget_); }
    bool cut(const QRect& pixels) const;
    // Whether a mark of `ink` (device pixels) whose values along x lie in
    // the ranges `xs` and along y in `ys` must be drawn anew.
    bool drawn_anew(const QRectF& ink, std::initializer_list<std::pair<double, double>> xs,
                    std::initializer_list<std::pair<double, double>> ys) const;

    QTransform to_device_;
    QPoint moved_;
    QRect widget_, before_;
    QRectF near_;  // painter units: the widget now and before, with room
    int tile_side_;
    TileMarks tiles_;
    bool whole_ = false;
};

}  // namespace tarnel::paint
