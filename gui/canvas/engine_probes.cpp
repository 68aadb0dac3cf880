// The probes of the canvas's drawing paths: each path draws a small scene
// of the kind it stands in for, over varied pixels, and the engine draws the
// same scene with the plain calls the path replaces. The probes' images
// are fewer than 95 rows high, so the engine blends none of them through its
// thread pool: a probe costs the same on whichever thread first asks.
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineF>
#include <QPainter>
#include <QRectF>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/engine_reproduced.h"
#include "gui/canvas/image_blit.h"
#include "gui/canvas/label_glyphs.h"
#include "gui/canvas/layer_bands.h"
#include "gui/canvas/mark_pens.h"
#include "gui/canvas/shown_image.h"
#include "gui/canvas/tile_marks.h"

namespace tarnel::paint {

namespace {

bool same(FastPath path, const ProbeTamper& tamper, QImage& ours, const QImage& engine) {
    if (tamper) tamper(path, ours);
    return ours == engine;
}

// A 32-bit premultiplied probe of `device` pixels at device pixel ratio
// `ratio`, over varied pixels.
QImage probe_image(QSize device, double ratio) {
    QImage image = probe_ground(device, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    return image;
}

// Zoomed out (as the canvas takes the path) and once in, at fractional
// places, under a clip and a shift, at pixel ratios 1 and 2.
bool image_stepping_agrees(const ProbeTamper& tamper) {
    const QImage picture = probe_ground(QSize(97, 83), QImage::Format_RGB32);
    struct Case {
        double ratio, scale;
        QPointF at;
    };
    const Case cases[] = {{1.0, 0.37, {-3.3, 5.7}}, {2.0, 0.31, {2.25, -11.5}}, {1.0, 1.0 / 3.0, {0.5, 0.5}},
                          {1.0, 2.6, {-20.2, -7.9}}};
    for (const Case& k : cases) {
        QImage engine = probe_image(QSize(44, 36) * k.ratio, k.ratio), ours = engine.copy();
        ours.setDevicePixelRatio(k.ratio);
        for (QImage* on : {&engine, &ours}) {
            QPainter painter(on);
            painter.translate(1.0, 2.0);
            painter.setClipRect(QRect(0, 0, 40, 31));
            painter.scale(k.scale, k.scale);
            if (on == &engine)
                painter.drawImage(k.at, picture);
            else if (!draw_image_zoomed(painter, k.at, picture))
                return false;  // declined here: it cannot be vouched for
        }
        if (!same(FastPath::image_stepping, tamper, ours, engine)) return false;
    }
    return true;
}

// Past the engine's fixed point (targets beyond 32,767 device pixels, made
// here by zooms of a small picture far in, or images that wide), where it
// fills the image as a texture, stepped in fixed point and in floating
// point, and in both along one row: at pixel ratios 1,
// 1.5 and 2, at fractional places, under clips whose left is not the
// device's, and along rows longer than the runs its fetch starts anew (2048
// pixels); and at places where device pixels' centres fall on the image's
// pixel edges, which the engine's mapping (a 65536th of a pixel short) puts
// in the pixel before. Then with the image's edges inside the clip, each
// edge at fractional and whole device places and a hair (2 or 3 millionths)
// either side of a pixel's centre, with a row longer than a run from the
// left edge, and a case covering none of the clip; edges on a centre
// itself, which the path declines, are drawn either way (a fill that rounds
// them its own way differs there).
bool image_texture_agrees(const ProbeTamper& tamper) {
    const QImage wide = probe_ground(QSize(2600, 5), QImage::Format_RGB32);
    const QImage tall = probe_ground(QSize(400, 60), QImage::Format_RGB32);
    const QImage long_one = probe_ground(QSize(10500, 2), QImage::Format_RGB32);
    const QImage widest = probe_ground(QSize(32800, 40), QImage::Format_RGB32);
    struct Case {
        const QImage* picture;
        double ratio, scale;
        QPointF at;
        QSize probe;
        QRect clip;
    };
    const Case cases[] = {{&wide, 1.0, 13.7, {-3.3, -0.27}, {2200, 6}, {5, 1, 2190, 4}},
                          {&wide, 2.0, 7.1, {-1.13, -0.05}, {1100, 4}, {3, 1, 1090, 2}},
                          {&wide, 1.5, 9.3, {-0.71, -0.2}, {1500, 4}, {2, 2, 1494, 2}},
                          {&tall, 1.0, 200.0, {-170.23, -0.61}, {44, 36}, {3, 2, 38, 31}},
                          {&tall, 2.0, 90.7, {-100.37, -10.1}, {44, 36}, {1, 3, 40, 30}},
                          {&tall, 1.5, 140.3, {-2.77, -40.02}, {44, 36}, {2, 2, 40, 30}},
                          {&long_one, 1.0, 4.0, {-8000.0 + 0.125, -0.375}, {44, 4}, {3, 1, 40, 2}},
                          {&long_one, 2.0, 2.0, {-8000.0 + 0.125, -0.375}, {44, 4}, {3, 1, 40, 1}},
                          // Stepped in floating point: zoomed past 256 device pixels an image pixel, or
                          // the device's corner 10,000 image pixels in or more.
                          {&tall, 1.0, 300.0, {-3.37, -0.21}, {44, 36}, {3, 2, 38, 31}},
                          {&long_one, 2.0, 2.0, {-10050.0 + 0.125, -0.375}, {44, 4}, {3, 1, 40, 1}},
                          {&long_one, 1.5, 4.0, {-10001.9217, -0.2}, {1500, 4}, {2, 2, 1494, 2}},
                          // An image more than 32,767 pixels wide zoomed out: runs stepped in
                          // fixed point until the places they reach pass the ints, then in
                          // floating point.
                          {&widest, 1.0, 0.07, {-3000.3, -0.2}, {2200, 4}, {3, 1, 2190, 2}},
                          {&widest, 2.0, 0.0412, {2500.25, -0.3}, {2000, 4}, {1, 1, 1990, 2}}};
    // Declined only where `may_decline`, the engine then drawing it as the canvas does.
    const auto agrees = [&](const Case& k, bool may_decline) {
        QImage engine = probe_image(k.probe * k.ratio, k.ratio), ours = engine.copy();
        ours.setDevicePixelRatio(k.ratio);
        for (QImage* on : {&engine, &ours}) {
            QPainter painter(on);
            painter.setClipRect(k.clip);
            painter.scale(k.scale, k.scale);
            if (on == &ours && draw_image_zoomed(painter, k.at, *k.picture)) continue;
            if (on == &ours && !may_decline) return false;  // declined here: it cannot be vouched for
            painter.drawImage(k.at, *k.picture);
        }
        return same(FastPath::image_texture, tamper, ours, engine);
    };
    for (const Case& k : cases)
        if (!agrees(k, false)) return false;
    // The clip's first row and first column (where each row's span starts
    // stepping) with their centres three quarters of a 65536th of an image
    // pixel past an image pixel's edge, at fractional zooms: the engine's
    // mapping puts them a quarter of a 65536th before the edge, and cuts
    // that place to 16.16, which leaves them in the pixel before (rounded,
    // they would be in the pixel after). Each case's place is where the
    // image lies give or take a pixel.
    const Case hairs[] = {{&wide, 1.0, 13.7, {-3.3, -0.27}, {2200, 6}, {5, 1, 2190, 4}},
                          {&wide, 2.0, 7.1, {-1.13, -0.05}, {1100, 4}, {3, 1, 1090, 2}},
                          {&tall, 1.5, 140.3, {-2.77, -40.02}, {44, 36}, {2, 2, 40, 30}},
                          {&long_one, 1.0, 4.37, {-7500.0, -0.2}, {44, 4}, {3, 1, 40, 2}}};
    for (const Case& h : hairs) {
        const double device = h.ratio * h.scale, past = 0.75 / 65536;
        // The place nearest `near` that puts device pixel `pixel`'s centre `past` an edge.
        const auto placed = [&](double near, double pixel) {
            const double from = (pixel + 0.5) / device;
            return from - std::round(from - near) - past;
        };
        const QPointF at(placed(h.at.x(), h.clip.left() * h.ratio), placed(h.at.y(), h.clip.top() * h.ratio));
        if (!agrees({h.picture, h.ratio, h.scale, at, h.probe, h.clip}, false)) return false;
    }
    // Edges in the clip: the device place of the image's top-left corner,
    // or of its bottom-right one (`far`).
    struct Edges {
        const QImage* picture;
        double ratio, scale;
        QPointF corner;
        bool far, tie;
        QSize probe;
        QRect clip;
    };
    const double hair = 3e-6;
    const Edges edges[] = {{&wide, 1.0, 13.7, {12.4, 1.75}, false, false, {2200, 6}, {5, 1, 2190, 4}},
                           {&wide, 1.5, 9.3, {1400.5 + hair, 4.5 - hair}, true, false, {1500, 4}, {2, 2, 1494, 2}},
                           {&tall, 2.0, 90.7, {10.5 - hair, 8.0}, false, false, {44, 36}, {1, 3, 40, 30}},
                           {&tall, 2.0, 90.7, {61.0, 40.5 + hair}, true, false, {44, 36}, {1, 3, 40, 30}},
                           {&long_one, 1.0, 4.0, {20.0, 6.25}, true, false, {44, 10}, {3, 1, 40, 8}},
                           {&long_one, 1.0, 4.0, {2.3, 6.25}, true, false, {44, 10}, {3, 1, 40, 8}},
                           // Stepped in floating point.
                           {&tall, 1.0, 300.0, {30.25, 20.5 + hair}, true, false, {44, 36}, {3, 2, 38, 31}},
                           {&tall, 1.5, 200.0, {5.5 - hair, 4.0}, false, false, {44, 36}, {2, 2, 40, 30}},
                           // On centres; the engine's arithmetic puts the first two just before them.
                           {&tall, 1.0, 90.7, {28.5, 20.0}, true, true, {44, 36}, {1, 1, 40, 30}},
                           {&tall, 2.0, 90.7, {12.5, 20.0}, true, true, {44, 36}, {1, 1, 40, 30}},
                           {&tall, 2.0, 90.7, {10.5, 6.5}, false, true, {44, 36}, {1, 3, 40, 30}},
                           {&long_one, 1.0, 4.0, {20.5, 6.5}, true, true, {44, 10}, {3, 1, 40, 8}},
                           {&tall, 1.5, 200.0, {5.5, 3.5}, false, true, {44, 36}, {2, 2, 40, 30}}};
    for (const Edges& e : edges) {
        const QSizeF size = e.far ? QSizeF(e.picture->size()) : QSizeF(0, 0);
        const QPointF at = e.corner / (e.ratio * e.scale) - QPointF(size.width(), size.height());
        if (!agrees({e.picture, e.ratio, e.scale, at, e.probe, e.clip}, e.tie)) return false;
    }
    return true;
}

// Colours of every alpha over pixels of both 32-bit formats, in runs long
// and short (the blend goes eight pixels at a time where it can).
bool solid_blends_agree(const ProbeTamper& tamper) {
    const QRect areas[] = {{1, 1, 13, 5}, {3, 7, 5, 9}, {20, 2, 17, 20}, {0, 0, 40, 1}, {38, 10, 2, 13}};
    const int alphas[] = {0, 1, 77, 128, 200, 254, 255};
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        QImage engine = probe_ground(QSize(40, 24), format), ours = engine.copy();
        {
            QPainter painter(&engine);
            int i = 0;
            for (const QRect& area : areas)
                for (const int alpha : alphas) {
                    const QColor colour((i * 71) & 255, (i * 23 + 90) & 255, (i * 149) & 255, alpha);
                    painter.fillRect(area.translated(i % 3, 0), colour);
                    blend_solid(ours, area.translated(i % 3, 0), colour);
                    ++i;
                }
        }
        if (!same(FastPath::solid_blends, tamper, ours, engine)) return false;
    }
    return true;
}

// Outlines inside a probe of 64 × 48 device pixels, three or more across,
// on whole and fractional places; (x, y, w, h) in device pixels.
constexpr double kOutlines[][4] = {{2, 2, 20, 14},    {5.5, 3.25, 9, 30}, {30, 4, 3, 3},     {12, 20, 40.75, 6},
                                   {40.5, 9, 18, 33}, {3, 37, 27, 8.5},   {25.25, 25, 11, 11}, {44, 2, 17.5, 4}};

// How a probe of outlines is drawn: zoomed by `scale` at pixel ratio
// `ratio`, with a pen `width` screen pixels wide, under `clip` (logical
// pixels) where given.
struct OutlinesCase {
    double ratio = 1.0, scale = 1.0, width = 1.0;
    QColor colour;
    std::optional<QRect> clip;
};

// `outlines` (x, y, w, h in device pixels) drawn by one drawRects call over
// a probe of 64 × 48 device pixels and by draw_rect_outlines over a copy
// give the same pixels.
template <std::size_t N>
bool one_call_agrees(FastPath path, const ProbeTamper& tamper, const double (&outlines)[N][4], const OutlinesCase& k) {
    QImage engine = probe_image(QSize(64, 48), k.ratio), ours = engine.copy();
    ours.setDevicePixelRatio(k.ratio);
    std::vector<QRectF> rects;
    for (const auto& [x, y, w, h] : outlines) rects.emplace_back(x / k.scale, y / k.scale, w / k.scale, h / k.scale);
    for (QImage* on : {&engine, &ours}) {
        QPainter painter(on);
        if (k.clip) painter.setClipRect(*k.clip);
        painter.scale(k.scale / k.ratio, k.scale / k.ratio);
        painter.setPen(pen(k.colour, screen_px(k.width, k.scale)));
        if (on == &engine)
            painter.drawRects(rects.data(), static_cast<int>(rects.size()));
        else
            draw_rect_outlines(painter, rects.data(), static_cast<int>(rects.size()));
    }
    return same(path, tamper, ours, engine);
}

// Each outline case drawn with draw_rect_outlines and with one drawRects
// call of all its rectangles, at pixel ratios 1 and 2, zoomed in and out,
// in an opaque and a translucent colour, with pens `widths` device pixels wide.
bool outlines_agree(FastPath path, std::initializer_list<double> widths, const ProbeTamper& tamper) {
    struct Case {
        double ratio, scale;
    };
    const Case cases[] = {{1.0, 1.0}, {1.0, 4.0}, {1.0, 0.37}, {2.0, 0.5}, {2.0, 1.25}};
    int round = 0;
    for (const Case& k : cases)
        for (const double width : widths) {
            const QColor colour(200, (round * 53) & 255, 60, round % 2 ? 255 : 140);
            if (!one_call_agrees(path, tamper, kOutlines, {k.ratio, k.scale, width, colour, std::nullopt})) return false;
            ++round;
        }
    return true;
}

// Outlines of one call reaching the edges of a probe of 64 × 48 device
// pixels, as the tiles of a region over a whole piece do at the fit: corners
// on the edges, a hair and a fraction inside them, and between them; three
// or more pixels across; at pixel ratios 1 and 2, zoomed in and out by
// powers of two (which keep the corners' places exact), under a clip and not.
bool outlines_at_edges_agree(const ProbeTamper& tamper) {
    const double hair = 1e-9;
    const double outlines[][4] = {{0, 0, 10, 8},          {20, 0, 12.5, 9.25},        {55, 5, 9, 7.5},
                                  {30.5, 40, 8, 8},       {58, 42, 6, 6},             {0, 20, 5.5, 10},
                                  {10, 10, 20, 20},       {0, 0, 64, 48},             {hair, hair, 64 - 2 * hair, 48 - 2 * hair},
                                  {0.25, 0.5, 63.75, 47.5}, {61 - hair, 3, 3 + hair, 45}, {2, 45 - hair, 7, 3 + hair},
                                  {40, 0.75, 4, 47.25}};
    struct Case {
        double ratio, scale;
        bool clipped;
    };
    const Case cases[] = {{1.0, 1.0, false}, {1.0, 0.25, true}, {2.0, 0.5, false}, {2.0, 4.0, true}, {1.0, 2.0, true}};
    int round = 0;
    for (const Case& k : cases) {
        const QColor colour(70, (round * 53) & 255, 220, round % 2 ? 255 : 150);
        const std::optional<QRect> clip = k.clipped ? std::optional<QRect>(QRect(0, 2, 30, 20)) : std::nullopt;
        if (!one_call_agrees(FastPath::outlines_at_edges, tamper, outlines, {k.ratio, k.scale, 1.0, colour, clip}))
            return false;
        ++round;
    }
    return true;
}

// Outlines of one call stroked by the engine with a pen of one pixel: all
// of them, and those near a band's rows alone (`outline_near_rows`), give
// the same pixels in those rows. Small and large, overlapping, one ending
// where the next begins, crossing the rows, just beside them and far from
// them, in the call's order between those kept; at pixel ratios 1 and 2,
// zoomed in and out, rows at the probe's top, middle and bottom.
bool outlines_near_rows_agree(const ProbeTamper& tamper) {
    const double outlines[][4] = {{2, 2, 20, 14},   {22, 16, 6, 4},     {30, 40, 3, 3},   {28, 20, 0.6, 0.4},
                                  {12, 20, 40.75, 6}, {5.5, 3.25, 9, 30}, {40.5, 1, 18, 9}, {3, 37, 27, 8.5},
                                  {44, 44, 1.5, 2},   {25.25, 25, 11, 11}, {50, 26, 2, 2},  {44, 2, 17.5, 40}};
    struct Case {
        double ratio, scale;
        QRect rows;  // device pixels
    };
    const Case cases[] = {{1.0, 1.0, QRect(0, 18, 64, 7)},
                          {1.0, 0.37, QRect(0, 0, 64, 12)},
                          {2.0, 0.5, QRect(0, 36, 64, 12)},
                          {2.0, 4.0, QRect(0, 24, 64, 3)},
                          {1.0, 0.0659, QRect(0, 30, 64, 9)}};
    int round = 0;
    for (const Case& k : cases) {
        QImage engine = probe_image(QSize(64, 48), k.ratio), ours = engine.copy();
        ours.setDevicePixelRatio(k.ratio);
        std::vector<QRectF> all;
        for (const auto& [x, y, w, h] : outlines) all.emplace_back(x / k.scale, y / k.scale, w / k.scale, h / k.scale);
        const QColor colour(120, (round * 53) & 255, 30, round % 2 ? 255 : 150);
        for (QImage* on : {&engine, &ours}) {
            QPainter painter(on);
            painter.scale(k.scale / k.ratio, k.scale / k.ratio);
            painter.setPen(pen(colour, screen_px(1.0, k.scale)));
            std::vector<QRectF> drawn;
            for (const QRectF& r : all)
                if (on == &engine || outline_near_rows(painter.deviceTransform(), r, k.rows)) drawn.push_back(r);
            painter.drawRects(drawn.data(), static_cast<int>(drawn.size()));
        }
        // Only the band's rows are compared.
        for (int y = 0; y < ours.height(); ++y)
            if (!k.rows.contains(QPoint(0, y))) std::memcpy(ours.scanLine(y), engine.constScanLine(y), ours.bytesPerLine());
        if (!same(FastPath::outlines_near_rows, tamper, ours, engine)) return false;
        ++round;
    }
    return true;
}

// Outlines under three device pixels across, each drawn alone, as a cell's
// box at the fit of a large piece: of no size, thin and square, stored
// either way round, at zooms of many bits, the same shapes again at other
// whole pixels (which they are learned from); at pixel ratios 1 and 2. All
// of them twice, the second time from the shapes the thread kept (packed
// in a word where few pixels, else in the table of larger ones).
bool small_outlines_agree(const ProbeTamper& tamper) {
    struct Case {
        double ratio, scale;
    };
    const Case cases[] = {{1.0, 0.0659}, {1.0, 0.37}, {2.0, 0.13}};
    const double sizes[][2] = {{0.66, 0.79}, {0.0, 0.0}, {2.9, 0.004}, {-1.3, 2.2}, {1.0, 1.0}, {0.3, 2.95}};
    int round = 0;
    for (const Case& k : cases) {
        QImage engine = probe_image(QSize(64, 48), k.ratio), ours = engine.copy();
        ours.setDevicePixelRatio(k.ratio);
        const QColor colour(90, (round * 53) & 255, 200, round % 2 ? 255 : 128);
        for (QImage* on : {&engine, &ours}) {
            QPainter painter(on);
            painter.scale(k.scale / k.ratio, k.scale / k.ratio);
            painter.setPen(box_pen(colour, 1, k.scale));
            for (int i = 0; i < 72; ++i) {
                // Device pixels: six places in a row, each row's shapes at the same fractions.
                const int at = i % 36;
                const double x = 6 + (at % 6) * 9 + (at / 6) * 0.173, y = 6 + (at / 6) * 7 + (at / 6) * 0.291;
                const auto& [w, h] = sizes[(at + at / 6) % std::size(sizes)];
                const QRectF rect(x / k.scale, y / k.scale, w / k.scale, h / k.scale);
                if (on == &engine)
                    painter.drawRects(&rect, 1);
                else
                    draw_rect_outlines(painter, &rect, 1);
            }
        }
        if (!same(FastPath::one_pixel_outlines, tamper, ours, engine)) return false;
        ++round;
    }
    return true;
}

// `count` lines inside and across a probe of 70 × 52 painter units at zoom
// `scale`: crossing, of no length or a hair's, along an axis, meeting the
// last, and (`hair_across`) a hair from an axis.
std::vector<QLineF> probe_lines(double scale, int count, bool hair_across) {
    std::vector<QLineF> lines;
    for (int k = 0; k < count; ++k) {
        const QPointF a(((k * 37) % 70 - 10) / scale, ((k * 23) % 52 - 8) / scale);
        QPointF b(((k * 53 + 11) % 70 - 10) / scale, ((k * 29 + 7) % 52 - 8) / scale);
        int kind = k % (hair_across ? 7 : 5);
        if (!hair_across && kind >= 3) ++kind;
        switch (kind) {
            case 0: b = a; break;
            case 1: b = a + QPointF(1e-4, 0); break;
            case 2: b.setY(a.y()); break;
            case 3: b.setX(a.x() + 0.3 / scale); break;
            case 4: if (!lines.empty()) b = lines.back().p2(); break;
            default: break;
        }
        lines.emplace_back(a, b);
    }
    return lines;
}

// The lines drawn over `engine` by drawLines and over a copy of it by
// draw_lines, each painter placed by `place`, give the same pixels.
bool lines_agree(FastPath path, const ProbeTamper& tamper, QImage engine, const std::vector<QLineF>& lines,
                 const QPen& line_pen, const std::function<void(QPainter&)>& place) {
    QImage ours = engine.copy();
    ours.setDevicePixelRatio(engine.devicePixelRatio());
    for (QImage* on : {&engine, &ours}) {
        QPainter painter(on);
        place(painter);
        painter.setPen(line_pen);
        if (on == &engine)
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        else
            draw_lines(painter, lines.data(), static_cast<int>(lines.size()));
    }
    return same(path, tamper, ours, engine);
}

// Lines crossing, meeting, of no length or a hair's, along an axis and
// leaving the probe, one screen pixel wide at zooms in and out, on whole and
// half pixels, in colours of several alphas, with and without a clip.
bool thin_lines_agree(const ProbeTamper& tamper) {
    const double scales[] = {1.0, 0.37, 2.5};
    int round = 0;
    for (const double scale : scales)
        for (const double shift : {0.0, 0.5}) {
            const QColor colour((round * 71 + 40) & 255, (round * 23 + 90) & 255, (round * 149 + 200) & 255,
                                std::array{255, 100, 254, 1}[static_cast<std::size_t>(round % 4)]);
            const auto place = [&](QPainter& painter) {
                if (round % 3 != 0) painter.setClipRect(QRect(3, 2, 49, 35));
                painter.translate(shift, 0.0);
                painter.scale(scale, scale);
            };
            if (!lines_agree(FastPath::thin_lines, tamper, probe_image(QSize(56, 40), 1.0),
                             probe_lines(scale, 24, false), pen(colour, screen_px(1.0, scale)), place))
                return false;
            ++round;
        }
    return true;
}

// Lines drawn by a band that keeps only some parts of its image, as the
// canvas draws a threshold step's tiles zoomed in on a large piece: the
// probe's lines and long ones running far beyond it (tens of thousands of
// device pixels, slanted and along an axis), under the widget's clip and a
// painter whose origin lies at fractions of a pixel, zoomed in and out, in
// a translucent and an opaque colour; the parts' pixels as drawLines leaves them.
bool thin_lines_in_parts_agree(const ProbeTamper& tamper) {
    const double scales[] = {4.0, 0.37};
    int round = 0;
    for (const double scale : scales)
        for (const bool tiled : {true, false}) {
            std::vector<QLineF> lines = probe_lines(scale, 24, false);
            for (int k = 0; k < 10; ++k) {
                const QPointF a(((k * 41) % 70 - 10) / scale, ((k * 19) % 52 - 8) / scale);
                const double far = std::array{300.0, 40000.0, 90000.0}[static_cast<std::size_t>(k % 3)];
                QPointF b = a + QPointF(((k * 7) % 5 - 2) * 0.37 * far, ((k * 3) % 5 - 2) * far) / scale;
                if (k % 5 == 0) b.setX(a.x());
                if (k % 5 == 1) b.setY(a.y());
                lines.emplace_back(k % 2 ? a : b, k % 2 ? b : a);
            }
            TileMarks tiles(QRect(2, 1, 60, 45), 8);
            for (const QRect& r : {QRect(2, 1, 60, 3), QRect(20, 10, 9, 30), QRect(44, 30, 20, 6), QRect(5, 40, 3, 3)})
                tiles.mark(r);
            const QRect kept = tiled ? QRect(2, 1, 60, 45) : QRect(0, 12, 64, 20);
            const std::vector<QRect> parts = tiled ? tiles.rects() : std::vector<QRect>{kept};
            QImage engine = probe_image(QSize(64, 48), 1.0), ours = engine.copy();
            for (QImage* on : {&engine, &ours}) {
                QPainter painter(on);
                painter.setClipRect(QRect(1, 1, 61, 44));
                painter.setWorldTransform(QTransform(scale, 0, 0, scale, -3.0 + round * (37.0 / 1024), 2.0 + 1.0 / 1024));
                painter.setPen(pen(QColor(255, 255, 255, round % 2 ? 100 : 255), screen_px(1.0, scale)));
                if (on == &engine) {
                    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
                    continue;
                }
                BandState band;
                band.painter = &painter;
                band.tiles = tiled ? &tiles : nullptr;
                band.kept = kept;
                const BandScope scope(band);
                draw_lines(painter, lines.data(), static_cast<int>(lines.size()));
            }
            // Only the parts become the layer's.
            QImage in_parts = engine.copy();
            for (const QRect& part : parts)
                for (int y = part.top(); y <= part.bottom(); ++y)
                    std::copy_n(reinterpret_cast<const QRgb*>(ours.constScanLine(y)) + part.left(), part.width(),
                                reinterpret_cast<QRgb*>(in_parts.scanLine(y)) + part.left());
            if (!same(FastPath::thin_lines_in_parts, tamper, in_parts, engine)) return false;
            ++round;
        }
    return true;
}

// Lines of every slope, along an axis, of no length or a hair's, meeting and
// leaving the probe, under a clip, with pens a screen pixel or two wide at
// fractional and double device pixel ratios, zoomed in and out, square and
// flat caps, in an opaque and a translucent colour; points of the square
// pens in an opaque one.
bool wide_lines_agree(const ProbeTamper& tamper) {
    struct Case {
        double ratio, scale, widen;
        Qt::PenCapStyle cap;
    };
    const Case cases[] = {{1.25, 0.37, 1.0, Qt::SquareCap}, {1.5, 1.0, 1.0, Qt::SquareCap},
                          {2.0, 2.5, 1.0, Qt::FlatCap},     {1.0, 0.5, 2.0, Qt::SquareCap},
                          {1.25, 3.1, 1.0, Qt::FlatCap},    {2.0, 0.26, 1.0, Qt::SquareCap}};
    int round = 0;
    for (const Case& k : cases) {
        QPen line_pen = pen(QColor(255, 230, 40, round % 2 ? 255 : 100), screen_px(k.widen, k.scale));
        line_pen.setCapStyle(k.cap);
        const auto place = [&](QPainter& painter) {
            // Whole device pixels at every ratio here: the path is taken under it.
            painter.setClipRect(QRect(4, 4, 48, 32));
            painter.translate(0.37, 0.0);
            painter.scale(k.scale, k.scale);
        };
        if (!lines_agree(FastPath::wide_lines, tamper, probe_image(QSize(56, 40) * k.ratio, k.ratio),
                         probe_lines(k.scale, 30, true), line_pen, place))
            return false;
        // The lines' first ends as points of the pen, which the engine
        // strokes as lines a hair long where the pen is opaque.
        if (k.cap == Qt::SquareCap) {
            std::vector<QPointF> points;
            for (const QLineF& line : probe_lines(k.scale, 30, true)) points.push_back(line.p1());
            QImage engine = probe_image(QSize(56, 40) * k.ratio, k.ratio), ours = engine.copy();
            ours.setDevicePixelRatio(k.ratio);
            line_pen.setColor(QColor(40, 200, 250));
            for (QImage* on : {&engine, &ours}) {
                QPainter painter(on);
                place(painter);
                painter.setPen(line_pen);
                if (on == &engine) {
                    painter.drawPoints(points.data(), static_cast<int>(points.size()));
                    continue;
                }
                const PenPoints dots(painter);
                for (const QPointF& at : points) dots.draw(at);
            }
            if (!same(FastPath::wide_lines, tamper, ours, engine)) return false;
        }
        ++round;
    }
    return true;
}

// A label's characters in a translucent colour, zoomed out as labels mostly
// are, drawn from kept glyphs and by QTextLine::draw.
bool glyph_places_agree(const ProbeTamper& tamper) {
    // Without a GUI application there are no fonts to draw text with.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    const double scale = 0.5;
    const QString text = QStringLiteral(" ID:4096 OHC -12.57kHz");
    const QFont font = screen_font(scale);
    const auto layout = one_line(text, font);
    const std::optional<GlyphLine> line = glyph_line(layout->lineAt(0), text);
    if (!line) return false;
    QImage engine = probe_image(QSize(180, 24), 1.0), ours = engine.copy();
    const QColor colour(40, 220, 120, 190);
    const QPointF at(1.37 / scale, 2.71 / scale);
    for (QImage* on : {&engine, &ours}) {
        QPainter painter(on);
        painter.scale(scale, scale);
        painter.setFont(font);
        painter.setPen(colour);
        if (on == &engine) {
            layout->lineAt(0).draw(&painter, at);
            continue;
        }
        const std::optional<GlyphTarget> target = glyph_target(painter);
        GlyphMasks masks;
        if (!target || !masks.use(painter, *target) ||
            !draw_glyph_line(*line, at, engine_colour(colour), *target, masks))
            return false;
    }
    return same(FastPath::glyph_places, tamper, ours, engine);
}

// The canvas's fallback for an image its own stepping does not draw: the
// engine draws it from an image whose pixels are made only on the lines
// engine_lines lists (the others left black), against drawImage of every
// pixel. Zoomed out under clips of parts of device pixels at ratios 1.25 and
// 1.5, with the image beyond the device, smoothed, far out (some 13 image
// pixels a device pixel, as a large piece at the fit), and past the fixed
// point with the image's left edge on a device pixel's centre.
bool image_lines_agrees(const ProbeTamper& tamper) {
    const QImage picture = probe_ground(QSize(300, 220), QImage::Format_RGB32);
    const QImage far = probe_ground(QSize(1300, 600), QImage::Format_RGB32);
    const QImage wide = probe_ground(QSize(2600, 5), QImage::Format_RGB32);
    struct Case {
        const QImage* image;
        double ratio, scale;
        QPointF at;
        QSize probe;
        QRectF clip;
        bool smooth;
    };
    const Case cases[] = {{&picture, 1.25, 0.23, {3.3, 1.7}, {60, 40}, {4.3, 3.45, 50.8, 30.7}, false},
                          {&picture, 1.5, 0.31, {-40.6, -25.25}, {60, 40}, {2.5, 1.25, 55.4, 35.3}, false},
                          {&picture, 1.0, 0.19, {-70.2, -35.5}, {44, 36}, {}, false},
                          {&picture, 1.5, 0.27, {1.35, 2.6}, {50, 40}, {3.5, 2.25, 40.4, 30.3}, true},
                          {&far, 1.0, 0.077, {-7.3, -4.6}, {100, 46}, {1.0, 1.0, 97.0, 43.0}, false},
                          {&wide, 1.0, 13.7, {10.5 / 13.7, -0.27}, {2200, 6}, {5, 1, 2190, 4}, false}};
    for (const Case& k : cases) {
        QImage engine = probe_image(k.probe * k.ratio, k.ratio), ours = engine.copy();
        ours.setDevicePixelRatio(k.ratio);
        for (QImage* on : {&engine, &ours}) {
            QPainter painter(on);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, k.smooth);
            if (!k.clip.isEmpty()) painter.setClipRect(k.clip);
            painter.scale(k.scale, k.scale);
            if (on == &engine) {
                painter.drawImage(k.at, *k.image);
            } else {
                EnginePixels pixels(k.image->size());
                draw_through_engine(painter, k.at, zoom_source_of(*k.image), pixels, true);
            }
        }
        if (!same(FastPath::image_lines, tamper, ours, engine)) return false;
    }
    return true;
}

}  // namespace

bool probe_agrees(FastPath path, const ProbeTamper& tamper) {
    switch (path) {
        case FastPath::image_stepping: {
            const PathsTaken only{FastPath::image_stepping};
            return image_stepping_agrees(tamper);
        }
        // Past the fixed point the rows are drawn as the stepping draws them.
        case FastPath::image_texture: {
            const PathsTaken only{FastPath::image_stepping, FastPath::image_texture};
            return image_texture_agrees(tamper);
        }
        case FastPath::solid_blends: return solid_blends_agree(tamper);
        // The outlines' fills are blended as the canvas blends them.
        case FastPath::one_pixel_outlines: {
            const PathsTaken only{FastPath::one_pixel_outlines, FastPath::solid_blends};
            return outlines_agree(path, {1.0}, tamper) && small_outlines_agree(tamper);
        }
        case FastPath::wide_outlines: {
            const PathsTaken only{FastPath::wide_outlines, FastPath::solid_blends};
            return outlines_agree(path, {2.0, 3.0, 2.37}, tamper);
        }
        case FastPath::glyph_places: {
            const PathsTaken only{FastPath::glyph_places};
            return glyph_places_agree(tamper);
        }
        case FastPath::thin_lines: {
            const PathsTaken only{FastPath::thin_lines};
            return thin_lines_agree(tamper);
        }
        // The lines' runs are blended as the canvas blends them.
        case FastPath::wide_lines: {
            const PathsTaken only{FastPath::wide_lines, FastPath::solid_blends};
            return wide_lines_agree(tamper);
        }
        case FastPath::thin_lines_in_parts: {
            const PathsTaken only{FastPath::thin_lines, FastPath::thin_lines_in_parts};
            return thin_lines_in_parts_agree(tamper);
        }
        case FastPath::outlines_at_edges: {
            const PathsTaken only{FastPath::one_pixel_outlines, FastPath::outlines_at_edges, FastPath::solid_blends};
            return outlines_at_edges_agree(tamper);
        }
        case FastPath::image_lines: {
            const PathsTaken only{FastPath::image_lines};
            return image_lines_agrees(tamper);
        }
        // Both drawn by the engine alone.
        case FastPath::outlines_near_rows: {
            const PathsTaken only{};
            return outlines_near_rows_agree(tamper);
        }
    }
    return false;
}

}  // namespace tarnel::paint
