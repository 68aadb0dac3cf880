// Random scenes of lines, points, rectangle outlines and zoomed images, each drawn
// twice by the canvas's own drawing calls: once with the paths this process
// takes, once with every path left to the engine (what TARNEL_ENGINE_ONLY
// draws). The two must agree pixel for pixel, at device pixel ratios 1 to
// 4, under clips of whole device pixels and of parts of them, in colours
// and alphas of every kind, over pixels of every colour and alpha; some
// drawn by a band that keeps only some parts of its image (its tiles, or
// one rectangle), where only those parts' pixels count.
// Each scene has a seed of its own, new every run and printed with a
// difference; TARNEL_CANVAS_SEED=s draws scenes s, s + 1, … and
// TARNEL_CANVAS_SOAK=n draws n times as many.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/engine_reproduced.h"
#include "gui/canvas/image_blit.h"
#include "gui/canvas/layer_bands.h"
#include "gui/canvas/tile_marks.h"
#include "tests/support/run_seed.h"
#include "tests/support/test_application.h"

namespace {

using tarnel::paint::FastPath;

// A scene: how the painter is placed and clipped, and the calls drawn.
struct Scene {
    double ratio = 1.0;
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    QSize size;  // logical pixels
    QPointF shift;
    double scale = 1.0;
    std::optional<QRectF> clip;  // logical pixels, before the shift
    // Drawn by a band that keeps these device pixels, or its tiles among them.
    std::optional<QRect> kept;
    std::optional<tarnel::paint::TileMarks> tiles;
    std::vector<std::function<void(QPainter&)>> calls;
    std::ostringstream said;  // what the scene is, for a difference
};

class SceneMaker {
public:
    explicit SceneMaker(unsigned seed) : random_(seed) {}

    void make(Scene& s) {
        s.ratio = pick({1.0, 1.0, 1.25, 1.5, 2.0, 2.5, 3.0, 4.0});
        s.format = chance(0.7) ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        s.size = QSize(40 + int(unit() * 60), 30 + int(unit() * 50));
        s.shift = chance(0.5) ? QPointF(0, 0) : QPointF(std::round(unit() * 8 - 4) + unit(), unit() * 6 - 3);
        s.scale = chance(0.3) ? pick({1.0, 0.5, 2.0, 1.0 / 3.0, 4.0, 0.25}) : std::exp(std::log(0.08) + unit() * std::log(6 / 0.08));
        const double kind = unit();
        if (kind < 0.35) {
            // Whole device pixels: the paths blend straight into the pixels.
            const auto whole = [&](double v) { return std::round(v * s.ratio) / s.ratio; };
            const double x = whole(unit() * s.size.width() / 3), y = whole(unit() * s.size.height() / 3);
            s.clip = QRectF(x, y, whole(5 + unit() * s.size.width() * 0.7), whole(5 + unit() * s.size.height() * 0.7));
        } else if (kind < 0.6) {
            s.clip = QRectF(unit() * s.size.width() / 3, unit() * s.size.height() / 3, 5 + unit() * s.size.width() * 0.7,
                            5 + unit() * s.size.height() * 0.7);
        }
        if (chance(0.3)) {
            const QSize device = s.size * s.ratio;
            const int x = int(unit() * device.width() * 0.5), y = int(unit() * device.height() * 0.5);
            s.kept = QRect(x, y, 1 + int(unit() * (device.width() - x)), 1 + int(unit() * (device.height() - y)));
            if (chance(0.6)) {
                s.tiles.emplace(*s.kept, pick({4, 8, 16}));
                for (int k = 0, n = 1 + int(unit() * 4); k < n; ++k)
                    s.tiles->mark(QRect(x + int(unit() * s.kept->width()), y + int(unit() * s.kept->height()),
                                        1 + int(unit() * 20), 1 + int(unit() * 20)));
            }
        }
        s.said << "ratio " << s.ratio << (s.format == QImage::Format_RGB32 ? ", opaque" : "") << ", " << s.size.width()
               << "x" << s.size.height() << ", shift " << s.shift.x() << "," << s.shift.y() << ", scale " << s.scale;
        if (s.clip) s.said << ", clip " << s.clip->x() << "," << s.clip->y() << " " << s.clip->width() << "x" << s.clip->height();
        if (s.kept)
            s.said << ", a band keeping " << (s.tiles ? "tiles in " : "") << s.kept->x() << "," << s.kept->y() << " "
                   << s.kept->width() << "x" << s.kept->height();
        const int calls = 1 + int(unit() * 4);
        for (int c = 0; c < calls; ++c) {
            const double what = unit();
            if (what < 0.4)
                add_lines(s);
            else if (what < 0.5)
                add_points(s);
            else if (what < 0.85)
                add_outlines(s);
            else
                add_image(s);
        }
    }

private:
    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }
    bool chance(double p) { return unit() < p; }
    template <typename T>
    T pick(std::initializer_list<T> from) {
        return *(from.begin() + static_cast<std::ptrdiff_t>(unit() * double(from.size())));
    }

    QColor colour() {
        const int alpha = pick({255, 255, 0, 1, 128, 254, int(unit() * 256)});
        return QColor(int(unit() * 256), int(unit() * 256), int(unit() * 256), std::min(alpha, 255));
    }

    // A pen as the canvas makes them: so many screen pixels, or device pixels.
    QPen random_pen(const Scene& s, QString& said) {
        const double device = s.scale * s.ratio;
        const double kind = unit();
        double width;
        if (kind < 0.3)
            width = tarnel::paint::screen_px(pick({1.0, 2.0, 3.0, 4.0}), s.scale);
        else if (kind < 0.55)
            width = 1.0 / device;  // one device pixel
        else if (kind < 0.65)
            width = tarnel::paint::screen_px(1.0, s.scale) * (1.0 + 1e-9);  // a hair wider
        else
            width = (0.2 + unit() * 5) / device;
        QPen p = tarnel::paint::pen(colour(), width);
        const double cap = unit();
        if (cap < 0.25) p.setCapStyle(Qt::FlatCap);
        if (cap > 0.95) p.setCapStyle(Qt::RoundCap);
        const char* cap_name = p.capStyle() == Qt::FlatCap ? "flat" : p.capStyle() == Qt::RoundCap ? "round" : "square";
        said = QString("pen %1 device px, %2 caps, colour %3")
                   .arg(width * device)
                   .arg(cap_name)
                   .arg(p.color().name(QColor::HexArgb));
        return p;
    }

    // A point in painter units somewhere over the image and beyond its edges.
    QPointF point(const Scene& s) {
        return QPointF((unit() * 1.3 - 0.15) * s.size.width() - s.shift.x(),
                       (unit() * 1.3 - 0.15) * s.size.height() - s.shift.y()) /
               s.scale;
    }

    void add_lines(Scene& s) {
        QString said;
        const QPen p = random_pen(s, said);
        std::vector<QLineF> lines;
        const int n = 1 + int(unit() * 40);
        for (int k = 0; k < n; ++k) {
            const QPointF a = point(s);
            QPointF b = point(s);
            const double kind = unit();
            if (kind < 0.15) b = a;                                              // no length
            else if (kind < 0.22) b = a + QPointF(1e-4, 0);                      // a hair's
            else if (kind < 0.32) b.setY(a.y());                                 // along an axis
            else if (kind < 0.4) b.setX(a.x());
            else if (kind < 0.5 && !lines.empty()) b = lines.back().p2();        // meeting the last
            else if (kind < 0.6) b = a + QPointF(unit() * 4 - 2, unit() * 4 - 2) / (s.scale * s.ratio);  // short
            else if (kind < 0.7) {
                // Far beyond the image, as a line zoomed in on a large piece, maybe along an axis.
                b = a + QPointF(unit() * 2 - 1, unit() * 2 - 1) * pick({1e3, 3e4, 1e5}) / (s.scale * s.ratio);
                if (chance(0.3)) b.setX(a.x());
            }
            lines.emplace_back(a, b);
        }
        s.said << "; " << n << " lines, " << said.toStdString();
        s.calls.push_back([p, lines](QPainter& painter) {
            painter.setPen(p);
            tarnel::paint::draw_lines(painter, lines.data(), static_cast<int>(lines.size()));
        });
    }

    // Points one at a time, as the canvas draws the cells' dots.
    void add_points(Scene& s) {
        QString said;
        const QPen p = random_pen(s, said);
        std::vector<QPointF> points;
        const int n = 1 + int(unit() * 30);
        for (int k = 0; k < n; ++k) points.push_back(point(s));
        s.said << "; " << n << " points, " << said.toStdString();
        s.calls.push_back([p, points](QPainter& painter) {
            painter.setPen(p);
            const tarnel::paint::PenPoints dots(painter);
            for (const QPointF& at : points) dots.draw(at);
        });
    }

    void add_outlines(Scene& s) {
        QString first_said, second_said;
        const QPen first = random_pen(s, first_said);
        const QPen second = chance(0.5) ? random_pen(s, second_said) : first;
        std::vector<QRectF> rects;
        const int n = 1 + int(unit() * 14);
        const double device = s.scale * s.ratio;
        for (int k = 0; k < n; ++k) {
            QPointF a = point(s);
            QSizeF size(unit() * unit() * s.size.width() / s.scale, unit() * unit() * s.size.height() / s.scale);
            if (chance(0.5)) {
                // Corners on whole device pixels, as boxes at whole image pixels often lie.
                a = QPointF(std::round((a.x() * s.scale + s.shift.x()) * s.ratio) / device - s.shift.x() / s.scale,
                            std::round((a.y() * s.scale + s.shift.y()) * s.ratio) / device - s.shift.y() / s.scale);
                size = QSizeF(std::round(size.width() * device) / device, std::round(size.height() * device) / device);
            }
            // A few device pixels or less, as a cell's box at the fit of a large piece.
            if (chance(0.2)) size = QSizeF(unit() * 4.0, unit() * unit() * 4.0) / device;
            if (chance(0.05)) size = size * -1.0;  // stored the other way round
            if (chance(0.15)) {
                // Corners on the device's edges, as a region's tiles at the fit
                // of a piece as high as the widget: its first or last device
                // row or column, or a hair inside.
                const QSize pixels = s.size * s.ratio;
                const double hair = chance(0.5) ? 0.0 : 1e-9;
                const auto unit_of = [&](double device_px, double shift) { return (device_px / s.ratio - shift) / s.scale; };
                if (chance(0.5)) a.setX(unit_of(hair, s.shift.x()));
                if (chance(0.5)) a.setY(unit_of(hair, s.shift.y()));
                if (chance(0.5)) size.setWidth(unit_of(pixels.width() - hair, s.shift.x()) - a.x());
                if (chance(0.5)) size.setHeight(unit_of(pixels.height() - hair, s.shift.y()) - a.y());
            }
            rects.emplace_back(a, size);
        }
        const bool in_order = chance(0.5);
        s.said << "; " << n << (in_order ? " outlines in order, " : " outlines in one call, ") << first_said.toStdString();
        if (!second_said.isEmpty()) s.said << " and " << second_said.toStdString();
        s.calls.push_back([first, second, rects, in_order](QPainter& painter) {
            if (!in_order) {
                painter.setPen(first);
                tarnel::paint::draw_rect_outlines(painter, rects.data(), static_cast<int>(rects.size()));
                return;
            }
            tarnel::paint::RectsInOrder runs(painter);
            for (std::size_t k = 0; k < rects.size(); ++k) runs.add(k % 2 ? second : first, rects[k]);
            runs.flush();
        });
    }

    void add_image(Scene& s) {
        // Now and then one zoomed in past the engine's fixed point (more
        // than 32,767 device pixels across; past 256 device pixels an image
        // pixel, stepped in floating point), mostly over the whole device.
        const bool far = chance(0.25);
        QImage picture = far ? QImage(120 + int(unit() * 1080), 20 + int(unit() * 20), QImage::Format_RGB32)
                             : QImage(20 + int(unit() * 130), 20 + int(unit() * 100), QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                row[x] = qRgb(int(random_() & 255), int(random_() & 255), int(random_() & 255));
        }
        QPointF at = point(s) - QPointF(picture.width(), picture.height()) * unit() * 0.5;
        double zoom = 1.0;  // the painter's zoom, times the scene's
        if (far) {
            const double device = (33000 + unit() * 40000) / picture.width();
            zoom = device / (s.scale * s.ratio);
            // The image's corner this many device pixels before the device's, and its far
            // corner past the device's by as many, less what it lacks; now and then moved
            // by up to four image pixels either way, which may bring its edges in.
            const QSizeF room = QSizeF(picture.size()) * device - QSizeF(s.size) * s.ratio;
            const QPointF before(2 + unit() * (room.width() - 3), 2 + unit() * (room.height() - 3));
            const auto moved = [&] { return chance(0.2) ? 8 * unit() - 4 : 0.0; };
            at = -(before / device + s.shift / (s.scale * zoom)) + QPointF(moved(), moved());
            // Half the time moved by under half an image pixel so that the
            // centres of the clip's first column (where each row's span
            // starts stepping) and of one of its rows lie a hair past an
            // image pixel's edge, within the 65536th of a pixel in which
            // cutting a 16.16 place and rounding it part.
            if (chance(0.5)) {
                const QRect clip = device_clip(s), rows = s.kept ? clip & *s.kept : clip;
                const int row = rows.isEmpty() ? clip.top() : rows.top() + int(unit() * rows.height());
                const QPointF centre(clip.left() + 0.5, row + 0.5);
                const QPointF from = (centre - s.shift * s.ratio) / device;
                const double past = (0.55 + 0.4 * unit()) / 65536;
                at = QPointF(from.x() - std::round(from.x() - at.x()) - past,
                             from.y() - std::round(from.y() - at.y()) - past);
            }
        }
        const bool alone = chance(0.4);
        s.said << "; image " << picture.width() << "x" << picture.height() << " at " << at.x() << "," << at.y()
               << (far ? ", zoomed " + std::to_string(zoom) : "") << (alone ? ", alone" : "");
        s.calls.push_back([picture, at, alone, zoom, far](QPainter& painter) {
            if (!far) return draw_image(painter, picture, at, alone);
            painter.save();
            painter.scale(zoom, zoom);
            draw_image(painter, picture, at, alone);
            painter.restore();
        });
    }

    // The device pixels the scene's clip leaves.
    static QRect device_clip(const Scene& s) {
        QRect clip(QPoint(0, 0), s.size * s.ratio);
        if (s.clip) clip &= QRectF(s.clip->topLeft() * s.ratio, s.clip->size() * s.ratio).toAlignedRect();
        return clip.isEmpty() ? QRect(0, 0, 1, 1) : clip;
    }

    // As the canvas draws its image layer: alone, the clip is cleared where
    // the engine draws it.
    static void draw_image(QPainter& painter, const QImage& picture, QPointF at, bool alone) {
        if (alone && tarnel::paint::draw_image_zoomed_alone(painter, at, picture)) return;
        if (alone) {
            painter.save();
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.resetTransform();
            painter.fillRect(QRectF(-1e4, -1e4, 2e4, 2e4), Qt::transparent);
            painter.restore();
        }
        if (!tarnel::paint::draw_image_zoomed(painter, at, picture)) painter.drawImage(at, picture);
    }

    std::mt19937 random_;
};

// The scene's first `calls` calls drawn, with the paths this process takes
// or (`engine`) with none.
QImage drawn(const Scene& s, std::size_t calls, bool engine) {
    std::optional<tarnel::paint::PathsTaken> none;
    if (engine) none.emplace(std::initializer_list<FastPath>{});
    QImage image = tarnel::paint::probe_ground(s.size * s.ratio, s.format);
    image.setDevicePixelRatio(s.ratio);
    {
        QPainter painter(&image);
        if (s.clip) painter.setClipRect(*s.clip);
        painter.translate(s.shift);
        painter.scale(s.scale, s.scale);
        tarnel::paint::BandState band;
        band.painter = &painter;
        band.kept = s.kept;
        band.tiles = s.tiles ? &*s.tiles : nullptr;
        std::optional<tarnel::paint::BandScope> in_band;
        if (s.kept) in_band.emplace(band);
        for (std::size_t k = 0; k < calls && k < s.calls.size(); ++k) s.calls[k](painter);
    }
    if (!s.kept) return image;
    // Only the pixels the band keeps count.
    const std::vector<QRect> parts = s.tiles ? s.tiles->rects() : std::vector<QRect>{*s.kept};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::none_of(parts.begin(), parts.end(), [&](const QRect& r) { return r.contains(x, y); }))
                image.setPixel(x, y, 0);
    return image;
}

// Where two images differ: how many pixels, and the first of them.
std::string difference(const QImage& ours, const QImage& engine) {
    int n = 0;
    QPoint first;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x)
            if (ours.pixel(x, y) != engine.pixel(x, y) && n++ == 0) first = QPoint(x, y);
    std::ostringstream said;
    said << n << " pixels differ, first at " << first.x() << "," << first.y() << ": ours "
         << QColor::fromRgba(ours.pixel(first)).name(QColor::HexArgb).toStdString() << ", the engine's "
         << QColor::fromRgba(engine.pixel(first)).name(QColor::HexArgb).toStdString();
    return said.str();
}

// Up to five scenes that differ are reported, each with its seed and the
// first of its calls after which the two drawings differ.
TEST(CanvasRandomScenes, EveryFastPathDrawsTheEnginesPixels) {
    tarnel::testing::application<QGuiApplication>();
    tarnel::paint::probe_engine();
    bool any = false;
    for (const FastPath path : {FastPath::thin_lines, FastPath::wide_lines, FastPath::one_pixel_outlines,
                                FastPath::wide_outlines, FastPath::image_stepping, FastPath::image_texture,
                                FastPath::solid_blends, FastPath::thin_lines_in_parts, FastPath::outlines_at_edges,
                                FastPath::outlines_near_rows})
        any = any || tarnel::paint::engine_reproduced(path);
    if (!any) GTEST_SKIP() << "the engine draws every scene here";
    const int scenes = 1000 * std::max(1, tarnel::testing::number_from_environment("TARNEL_CANVAS_SOAK", 1));
    const auto first_seed = tarnel::testing::seed_of_run("TARNEL_CANVAS_SEED");
    int failures = 0;
    for (int k = 0; k < scenes && failures < 5; ++k) {
        const unsigned seed = first_seed + static_cast<unsigned>(k);
        Scene scene;
        SceneMaker(seed).make(scene);
        const std::size_t all = scene.calls.size();
        if (drawn(scene, all, false) == drawn(scene, all, true)) continue;
        ++failures;
        // The first call after which the two differ.
        std::size_t calls = 1;
        while (calls < all && drawn(scene, calls, false) == drawn(scene, calls, true)) ++calls;
        ADD_FAILURE() << "TARNEL_CANVAS_SEED=" << seed << ": " << scene.said.str() << "\nafter call " << calls << ", "
                      << difference(drawn(scene, calls, false), drawn(scene, calls, true));
    }
}

}  // namespace
