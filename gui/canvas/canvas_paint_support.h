#pragma once
// What the canvas's painting files share: pens and fonts built the one way,
// the cells and the selection of an item as the layers read them, and
// rectangles handed to the painter in runs of one pen.
//
// Records of fixed length that arrive malformed (a box or a line without
// exactly four numbers, a point without two) are passed over here, so a
// layer never reads past the end of one.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QRgba64>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "gui/canvas/line_runs.h"
#include "gui/canvas/small_outlines.h"
#include "state/cell.h"
#include "state/child_kind.h"
#include "state/item.h"
#include "state/synapse.h"

namespace tarnel::paint {

// A new pen of that colour and width (painter units), Qt's defaults
// otherwise; `round` gives it round caps, so a point is a disc.
inline QPen pen(const QColor& colour, double width, bool round = false) {
    QPen p;
    p.setColor(colour);
    p.setWidthF(width);
    if (round) p.setCapStyle(Qt::RoundCap);
    return p;
}

// A width of w screen pixels in painter units under zoom `scale`: w / scale,
// one step smaller where rounding would make it a hair more than w screen
// pixels. A pen of one screen pixel then stays on the painter's one-pixel
// line path; a hair wider, it is filled as an area, hundreds of times slower
// for long lines.
inline double screen_px(double w, double scale) {
    double width = w / scale;
    if (width * scale > w) width = std::nextafter(width, 0.0);
    return width;
}

// The application's default font at its own point size divided by `scale`:
// under the frame's scaling it shows at the default size at every zoom. Its
// family and style are those of `widget_font` (the canvas's own font), as a
// painter begun on the widget would give them, on any device.
inline QFont screen_font(double scale, const QFont& widget_font = QFont()) {
    QFont font(widget_font);
    font.setPointSizeF(QFont().pointSize() / scale);
    // Whole, so that a painter on any device takes nothing from its own font.
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

// Draws the lines as QPainter::drawLines does, pixel for pixel. Thin lines
// go to the engine as paths (broken only where a line of no length, which
// goes as a line, keeps its place), which it blends in long runs of pixels: one
// blend a line would take one process-wide lock a line (Qt 6.4's span
// blends ask for the global thread pool under a mutex), for which painters
// on several threads queue. Lines of a pen wider than a device pixel (a
// screen pixel at a fractional or double device pixel ratio), which the
// engine steps and blends one by one, are found here (`blend_wide_line`) and
// blended straight into the painter's image where it can take them. A band
// that keeps only some parts of its image (BandState::kept, its tiles)
// strokes thin lines part by part, each clipped to its part.
void draw_lines(QPainter& painter, const QLineF* lines, int count);

// Points of the painter's pen as drawPoint draws them, one at a time. The
// engine strokes each point of a solid pen wider than a device pixel, whose
// brush is opaque, as a line a 63rd of a painter unit long, one call into
// its blending (under its process-wide lock) a point; those lines are
// blended straight into the painter's image as wide lines are (square caps
// alone), any other point goes to the engine. Made for the pen the painter
// holds, and used while it holds it.
class PenPoints {
public:
    explicit PenPoints(QPainter& painter);
    void draw(const QPointF& at) const;
    // Whether draw blends the point straight (else the engine draws it).
    bool blends(const QPointF& at) const;

private:
    struct Blended {
        LinePixels on;
        QTransform m;
        double width;
        QRgb colour;
    };
    QPainter* painter_;
    std::optional<Blended> blended_;  // none: the engine draws them
};

inline bool has_box(const StateItem& item) { return item.bbox.size() == 4; }


// The rectangle spanned by the two stored corners of a box, as stored (not
// normalised), shifted by the pan.
inline QRectF box_rect(const StateItem& item, const QPointF& offset) {
    const auto [first, second] = item.get_bbox_as_QPointF();
    return QRectF(first + offset, second + offset);
}

// The cells among the values of a map of children, in the map's order,
// leaving out those whose box is malformed.
template <typename Map>
std::vector<const Cell*> cells_of(const Map& children) {
    std::vector<const Cell*> cells;
    cells.reserve(children.size());
    for (const auto& entry : children)
        if (const auto* cell = tarnel::child_as<Cell>(entry.second.get()); cell && has_box(*cell))
            cells.push_back(cell);
    return cells;
}

// The item's selected children in selection order, leaving out ids that are
// no longer among its children.
inline std::vector<const StateItem*> selected_children(const StateItem& item) {
    std::vector<const StateItem*> out;
    for (std::int64_t id : item.selected) {
        const auto it = item.children.find(id);
        if (it != item.children.end() && it->second) out.push_back(it->second.get());
    }
    return out;
}

// Whether a point given as a list has its two coordinates.
template <typename List>
bool has_xy(const List& p) {
    return p.size() >= 2;
}

// Each channel of the premultiplied `x` times a / 255, rounded as the
// raster engine rounds.
inline QRgb byte_mul(QRgb x, unsigned a) {
    std::uint32_t rb = (x & 0xff00ff) * a;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    std::uint32_t ag = ((x >> 8) & 0xff00ff) * a;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return ag | rb;
}

// A colour as the raster engine blends it: premultiplied at 16 bits, then
// rounded to 8.
inline QRgb engine_colour(const QColor& colour) { return qPremultiply(colour.rgba64()).toArgb32(); }

// `colour` blended over the pixels of `area` as the raster engine blends a
// solid colour over 32-bit premultiplied (or opaque) pixels.
void blend_solid(QImage& image, const QRect& area, const QColor& colour);
// The same for the engine's colour `c` over the pixels of `r` (inside the
// rows at `bits`, `stride` bytes apart).
void blend_premultiplied(uchar* bits, qsizetype stride, const QRect& r, QRgb c);

// The image a painter draws on and its clip, in device pixels, where what
// it draws may be blended straight into the image's pixels.
struct PixelTarget {
    QImage* image;
    QRect clip;
    std::vector<QRect> parts;  // the clip's rectangles, within `clip` (one where it is one)
};
// The painter's pixel target: a raster painter on a detached 32-bit image
// (premultiplied or opaque) of its own, source over and opaque, clipped (by
// the system and the painter) to one rectangle of whole device pixels at
// most. None otherwise.
std::optional<PixelTarget> pixel_target_of(QPainter& painter);
// The same where the system's clip (a repaint of part of a widget) is of
// several rectangles too, `clip` their bounds.
std::optional<PixelTarget> pixel_target_in_parts(QPainter& painter);

// Whether the outline of `rect` (painter units, mapped by `to_device`)
// comes within a few device pixels of `rows` (device pixels): one that does
// not, stroked by the engine with a pen of one device pixel in a call with
// others, leaves their pixels in `rows` as they are (where
// FastPath::outlines_near_rows holds), so a band strokes only the outlines
// near the rows it keeps.
bool outline_near_rows(const QTransform& to_device, const QRectF& rect, const QRect& rows);

// The outlines of `rects` with the painter's pen, as painter.drawRects draws
// them. A solid pen of exactly one device pixel strokes an outline on the
// pixels of the columns and rows its corners lie in; such outlines (wider and
// higher than two pixels, drawn as stored, inside the device) are filled as
// their four edges instead, which blends the same values into the same
// pixels without the raster engine's per-outline hand-over of translucent
// spans to its thread pool (tens of microseconds each when zoomed in).
// Every other outline, and every other pen, goes to drawRects.
void draw_rect_outlines(QPainter& painter, const QRectF* rects, int count);
// Painter units beyond which an outline of `p` that draw_rect_outlines
// draws on `painter` lies wholly off the device, where it is left out
// unseen (filled as one-pixel edges): none where every outline goes on.
std::optional<QRectF> outlines_dropped_beyond(QPainter& painter, const QPen& p);

// Whether the outlines of one draw_rect_outlines call with `p` are each
// stroked apart, as areas: a solid pen wider than a device pixel under a
// plain zoom. Leaving one out then changes no pixel of the others; thinner
// outlines are stroked as one sequence.
bool outlines_stroked_apart(const QPainter& painter, const QPen& p);

// Calls of draw_rect_outlines one after another, each with its own pen,
// drawing the same pixels in the same order. On a 32-bit image of its own,
// clipped to a rectangle at most, the edges of outlines that are filled are
// blended straight into the pixels as they come, as the raster engine blends
// a solid colour: each fill the engine makes asks its thread pool for leave
// under one lock of the whole process, which bands of a layer drawn side by
// side would queue for. There, outlines of a pen wider than a device pixel
// (which the engine strokes as areas, each apart) are filled as the runs of
// pixels it would fill (`wide_outline_runs`). On any other device the edges
// are held back and filled together (with one change of the painter's
// transform for all of them, not one for each call) until a call that is
// stroked, or the end, comes.
// While a batch lives, nothing but the batch changes the painter's state: how
// a pen's outlines are drawn is found once for the batch.
class OutlineBatch {
public:
    explicit OutlineBatch(QPainter& painter) : painter_(painter) {}
    ~OutlineBatch() { finish(); }
    OutlineBatch(const OutlineBatch&) = delete;
    OutlineBatch& operator=(const OutlineBatch&) = delete;

    // As draw_rect_outlines with `pen` set on the painter; the painter keeps
    // its own pen until a call is stroked.
    void outlines(const QPen& pen, const QRectF* rects, int count);
    // Fills the edges held back.
    void finish();
    // Asks for the memory an outline of `pen` drawn a few calls later
    // reads, where it is one blended from a small outline's shape.
    void ahead(const QPen& pen, const QRectF& rect);

private:
    // `p` as the painter maps it to the device.
    QPointF on_device(const QPointF& p);
    // A one-pixel outline too small to fill as edges, drawn alone, blended
    // in `colour` (the pen's, as the engine blends it) as the engine strokes
    // it (small_outlines.h); false where it cannot be.
    bool small_outline(const QRectF& rect, QRgb colour);
    // A rectangle's corners on the device and its shape where it has one,
    // found once: by ahead() for the rectangles it was given, in their order,
    // which small_outline() then takes up, and for any other anew.
    struct Corners {
        QRectF rect;
        QPointF a, b;
        bool shaped = false;
        SmallShape shape;
    };
    // Written over `into`, a record kept (a new one each box, cleared by
    // its members' constructors, costs a fifth of drawing the box); whether
    // it has a shape.
    bool find_corners(const QRectF& rect, Corners& into);
    const std::optional<PixelTarget>& pixel_target();
    const QTransform& device_transform();
    // How the painter draws a pen's outlines: stroked by the engine, filled
    // as the runs of a wide pen or as the edges of a one-pixel pen.
    enum class Way { engine, wide_runs, one_pixel_edges };
    // A pen's way, and its colour as the engine blends it, found once for
    // the many outlines drawn with it.
    struct PenWay {
        Way way;
        QRgb colour;
    };
    PenWay way_of(const QPen& pen);
    // The device's own shift of the painter (a widget's place in its window)
    // in whole pixels; none when it is not whole pixels.
    const std::optional<QPoint>& device_shift();
    // Blends `colour` (the engine's) over `areas` (device pixels) of the pixel
    // target, within its clip and the pixels its band keeps.
    void blend(const std::vector<QRect>& areas, QRgb colour);

    QPainter& painter_;
    std::vector<std::pair<QRect, QColor>> fills_;  // device pixels, held back
    // The pixel target's pixels, and the rectangle of them that fills reach.
    uchar* bits_ = nullptr;
    qsizetype stride_ = 0;
    QRect blended_area_;
    QRect within_image_;  // the target's clip within its image
    std::optional<std::optional<QPoint>> shift_;
    std::optional<std::optional<PixelTarget>> target_;
    std::optional<QTransform> transform_;
    bool plain_ = false;  // the transform a scale and a shift at most
    // The ways of the last two pens (boxes come in two).
    std::array<std::pair<std::optional<QPen>, PenWay>, 2> ways_{};
    std::size_t next_way_ = 0;
    std::vector<QRectF> drawn_, near_;  // scratch of one call
    std::vector<QRect> edges_;
    std::vector<QRect> runs_;
    Shapes* shapes_ = nullptr;  // this thread's, found at the first small outline
    // The corners ahead() found, oldest first, in a ring.
    static constexpr std::size_t kAheadKept = 16;
    std::array<Corners, kAheadKept> ahead_{};
    Corners spare_;  // a rectangle's corners found outside the ring
    std::size_t ahead_first_ = 0, ahead_count_ = 0;
};

// Rectangles drawn in order, each with its pen, as one drawRects call per
// rectangle draws them (a call of several strokes each outline on from where
// the last one ended, which moves a pixel now and then on outlines two or
// three pixels across).
class RectsInOrder {
public:
    explicit RectsInOrder(QPainter& painter) : painter_(painter), batch_(painter) {}

    void add(const QPen& pen, const QRectF& rect) {
        batch_.outlines(pen, &rect, 1);
        pen_ = &pen;
    }
    // A rectangle to be added a few later, whose memory is asked for now.
    void ahead(const QPen& pen, const QRectF& rect) { batch_.ahead(pen, rect); }

    // Draws every rectangle added; the painter is left with the last pen.
    void flush() {
        batch_.finish();
        if (pen_) painter_.setPen(*pen_);
    }

private:
    QPainter& painter_;
    OutlineBatch batch_;
    const QPen* pen_ = nullptr;
};

// What a cell's box is drawn from: its two stored corners, whether it is an
// inner hair cell ("IHC" exactly) and whether it is ground truth.
struct BoxMark {
    QPointF first, second;
    bool ihc = false;
    bool ground_truth = false;
};
inline BoxMark box_mark(const Cell& cell) {
    const auto [first, second] = cell.get_bbox_as_QPointF();
    return {first, second, cell.type == "IHC", cell.groundTruth()};
}

// The boxes of marks(0) … marks(count - 1) in their order, each with the pen
// of its type (`ihc`, else `ohc`). With `ground_truth`, a ground-truth cell
// also gets a square of 2 by 2 image pixels from its first stored corner
// towards larger x and y, which grows with the zoom.
template <typename MarkAt>
void draw_box_marks(QPainter& painter, std::size_t count, const MarkAt& marks, const QPen& ihc, const QPen& ohc,
                    const QPointF& offset, bool ground_truth) {
    RectsInOrder runs(painter);
    // The marks lie apart in memory, as do the shapes and pixels a box at
    // the fit of a large piece blends: each is asked for ahead of its turn.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < count; ++i) {
        if constexpr (std::is_lvalue_reference_v<decltype(marks(i))>) {
            if (i + 2 * kAhead < count) __builtin_prefetch(&marks(i + 2 * kAhead));
            if (i + kAhead < count) {
                const BoxMark& later = marks(i + kAhead);
                runs.ahead(later.ihc ? ihc : ohc, QRectF(later.first + offset, later.second + offset));
            }
        }
        const BoxMark& mark = marks(i);
        const QPen& pen = mark.ihc ? ihc : ohc;
        const QRectF box(mark.first + offset, mark.second + offset);
        runs.add(pen, box);
        if (ground_truth && mark.ground_truth) runs.add(pen, QRectF(box.topLeft(), box.topLeft() + QPointF(2.0, 2.0)));
    }
    runs.flush();
}

inline void draw_cell_boxes(QPainter& painter, const std::vector<const Cell*>& cells, const QPen& ihc, const QPen& ohc,
                            const QPointF& offset, bool ground_truth) {
    draw_box_marks(
        painter, cells.size(), [&](std::size_t i) { return box_mark(*cells[i]); }, ihc, ohc, offset, ground_truth);
}

// The box a cell's diagnostic label is laid out in, at the cell's centre
// `at` in painter units: it grows with the centre's distance `from_corner`
// from the canvas's corner (widget pixels over the zoom, which are painter
// units where the painter's origin is the canvas's corner) and is never given
// a negative size, so the text always starts at the centre.
inline constexpr double kLabelBoxBeyond = 10.0;  // how much larger than that distance
inline QRectF diagnostic_label_rect(const QPointF& at, const QPointF& from_corner) {
    return QRectF(at.x(), at.y(), std::max(0.0, from_corner.x() + kLabelBoxBeyond),
                  std::max(0.0, from_corner.y() + kLabelBoxBeyond));
}
inline QRectF diagnostic_label_rect(double cx, double cy) { return diagnostic_label_rect(QPointF(cx, cy), QPointF(cx, cy)); }

inline QPointF point_of(const Cell::Point& p) { return QPointF(p.first, p.second); }

// The bounds of the segment from a to b: [low x, low y, high x, high y].
inline std::array<double, 4> bounds_of(const QPointF& a, const QPointF& b) {
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
}

}  // namespace tarnel::paint
