#include "gui/canvas/image_blit.h"

#include <QRect>
#include <QRectF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/engine_reproduced.h"
#include "utils/parallel_rows.h"

namespace tarnel::paint {

namespace {

// The steps of a drawing and the pixels it draws on (taken once: the
// image's writing accessors check whether it is shared on every call,
// which parts drawn side by side must not do at once).
struct Plan {
    ZoomSteps steps;
    uchar* bits;
    qsizetype stride;
};

// Beyond these the engine draws the image another way (texture_plan).
constexpr double kFixedLimit = 0x7fff;
// The texture fill is taken only within what its probe covers: targets
// within this many device pixels of the origin.
constexpr double kTextureLimit = 1 << 18;

bool beyond_fixed_point(const QRectF& source, const QRectF& target) {
    return source.width() > kFixedLimit || source.height() > kFixedLimit || target.left() < -kFixedLimit ||
           target.top() < -kFixedLimit || target.right() > kFixedLimit || target.bottom() > kFixedLimit ||
           target.width() > kFixedLimit || target.height() > kFixedLimit;
}

// The engine's place of device column c's centre in the image in 65536ths,
// from the texture's inverse mapping as its span fetch computes it, and
// that place cut to 16.16.
double texture_x_place(const ZoomSteps::Texture& t, int c) { return (t.m11 * (c + 0.5) + t.dx) * 65536; }
double texture_y_place(const ZoomSteps::Texture& t, int y) { return (t.m22 * (y + 0.5) + t.dy) * 65536; }
std::int64_t texture_x(const ZoomSteps::Texture& t, int c) { return static_cast<std::int64_t>(texture_x_place(t, c)); }
std::int64_t texture_y(const ZoomSteps::Texture& t, int y) { return static_cast<std::int64_t>(texture_y_place(t, y)); }

// The engine's image line of a place in floating point, held to the image's lines.
int texture_line(double place, int lines) {
    return std::clamp(static_cast<int>(place) - (place < 0), 0, lines - 1);
}

// The image columns of device columns [from, to] as the engine's
// floating-point stepping reads them: each run of kTextureRun from its
// first centre, a step added in doubles a column.
std::vector<int> texture_columns(const ZoomSteps::Texture& t, int from, int to) {
    std::vector<int> columns(static_cast<std::size_t>(to - from + 1));
    double place = 0;
    for (int x = from; x <= to; ++x) {
        if ((x - from) % ZoomSteps::kTextureRun == 0) place = t.m11 * (x + 0.5) + t.dx;
        columns[static_cast<std::size_t>(x - from)] = texture_line(place, t.size.width());
        place += t.m11;
    }
    return columns;
}

// An edge of the texture fill lying this near a device pixel's centre is
// declined: the engine's own arithmetic on the target's place may put it on
// either side (its error is some ulps of places within kTextureLimit).
constexpr double kEdgeTie = 1.0 / (1 << 20);

// The first of the device pixels [lo, hi] along an axis whose centre lies
// past `edge` (hi + 1 where none does): the texture fill covers the pixels
// whose centres lie past the target's left (top) edge and not past its
// right (bottom) one. None where the edge lies within kEdgeTie of one of
// those centres.
std::optional<int> first_past(double edge, int lo, int hi) {
    const double nearest = std::floor(edge) + 0.5;
    const bool tie = std::abs(edge - nearest) <= kEdgeTie;
    if (tie && nearest > lo && nearest < hi + 1) return std::nullopt;
    if (edge < lo) return lo;
    if (edge >= hi + 1) return hi + 1;
    return static_cast<int>(std::floor(edge + 0.5));
}

// The device pixels of `clip` the texture fill of `target` covers; none
// where an edge's rounding is not certain.
std::optional<QRect> texture_covers(const QRectF& target, const QRect& clip) {
    const auto left = first_past(target.left(), clip.left(), clip.right());
    const auto right = first_past(target.right(), clip.left(), clip.right());
    const auto top = first_past(target.top(), clip.top(), clip.bottom());
    const auto bottom = first_past(target.bottom(), clip.top(), clip.bottom());
    if (!left || !right || !top || !bottom) return std::nullopt;
    return QRect(QPoint(*left, *top), QPoint(*right - 1, *bottom - 1));
}

// Past the 16.16 range the engine fills the target with the image as a
// texture, each device pixel reading the image pixel its place falls in,
// held to the image's edges, over the pixels texture_covers gives.
std::optional<Plan> texture_plan(const QTransform& m, QPointF at, QSize size, const PixelTarget& pixels,
                                 const QRectF& target) {
    if (!engine_reproduced(FastPath::image_texture)) return std::nullopt;
    if (std::max({-target.left(), -target.top(), target.right(), target.bottom()}) > kTextureLimit)
        return std::nullopt;
    // The texture's mapping, made with the engine's own steps: the target
    // placed at `at`, a 65536th of a pixel added before it, inverted.
    QTransform copy = m;
    copy.translate(at.x(), at.y());
    QTransform delta;
    delta.translate(1.0 / 65536, 1.0 / 65536);
    const QTransform inverse = (delta * copy).inverted();
    const double f1 = inverse.m11() * inverse.m11() + inverse.m21() * inverse.m21();
    const double f2 = inverse.m12() * inverse.m12() + inverse.m22() * inverse.m22();
    if (!inverse.isAffine()) return std::nullopt;
    const bool fixed_point = f1 < 1e4 && f2 < 1e4 && f1 > 1.0 / 65536 && f2 > 1.0 / 65536 &&
                             std::abs(inverse.dx()) < 1e4 && std::abs(inverse.dy()) < 1e4;

    Plan plan{{}, pixels.image->bits(), pixels.image->bytesPerLine()};
    ZoomSteps& steps = plan.steps;
    steps.clip = pixels.clip & pixels.image->rect();
    if (steps.clip.isEmpty()) return plan;
    const std::optional<QRect> covered = texture_covers(target, steps.clip);
    if (!covered) return std::nullopt;
    if (covered->isEmpty()) return plan;
    // Each row's span starts at the first pixel covered, its runs from there.
    const QRect& drawn = *covered;
    ZoomSteps::Texture texture{inverse.m11(), inverse.dx(), inverse.m22(), inverse.dy(), size, fixed_point, {}, {}};
    // The fetch steps a run in ints where its place at the start and the
    // place a step past its end both are one, its row's place too (as it
    // checks them, in doubles); a row that is not is declined.
    const auto is_int = [](double place) {
        return place >= std::numeric_limits<std::int32_t>::min() && place <= std::numeric_limits<std::int32_t>::max();
    };
    bool any_floating = !fixed_point;
    if (fixed_point) {
        if (!is_int(texture_y_place(texture, drawn.top())) || !is_int(texture_y_place(texture, drawn.bottom())))
            return std::nullopt;
        const double step = std::trunc(texture.m11 * 65536);
        for (int c = drawn.left(); c <= drawn.right(); c += ZoomSteps::kTextureRun) {
            const int length = std::min(ZoomSteps::kTextureRun, drawn.right() - c + 1);
            const double first = texture_x_place(texture, c);
            const bool fixed = is_int(first) && is_int(first + step * length);
            texture.fixed_runs.push_back(fixed);
            any_floating = any_floating || !fixed;
        }
    }
    if (any_floating) texture.columns = texture_columns(texture, drawn.left(), drawn.right());
    steps.drawn = drawn;
    steps.texture = std::move(texture);
    return plan;
}

std::optional<Plan> plan_of(QPainter& painter, QPointF at, QSize size) {
    if (!engine_reproduced(FastPath::image_stepping)) return std::nullopt;
    if (size.isEmpty()) return std::nullopt;
    if (painter.testRenderHint(QPainter::SmoothPixmapTransform)) return std::nullopt;
    const QTransform m = painter.deviceTransform();
    if (m.type() != QTransform::TxScale || m.m11() <= 0.0 || m.m22() <= 0.0) return std::nullopt;
    const std::optional<PixelTarget> pixels = pixel_target_of(painter);
    if (!pixels) return std::nullopt;
    const QRectF source(at, QSizeF(size));
    // Mapped corner by corner, as the engine maps it.
    const QRectF target(source.topLeft() * m, source.bottomRight() * m);
    if (beyond_fixed_point(source, target)) return texture_plan(m, at, size, *pixels, target);

    // The engine's stepping: image pixels per device pixel in 16.16, and the
    // place of the first device pixel drawn (its centre) in the image.
    Plan plan{{}, pixels->image->bits(), pixels->image->bytesPerLine()};
    ZoomSteps& steps = plan.steps;
    steps.clip = pixels->clip & pixels->image->rect();
    const QRect drawn = target.normalized().toRect() & steps.clip;
    if (drawn.isEmpty()) return plan;
    const double sx = size.width() / target.width(), sy = size.height() / target.height();
    steps.step_x = static_cast<std::uint32_t>(static_cast<int>(0x00010000 * sx));
    steps.step_y = static_cast<std::uint32_t>(static_cast<int>(0x00010000 * sy));
    const int x1 = drawn.left(), y1 = drawn.top();
    int w = drawn.width(), h = drawn.height();
    steps.first_x = static_cast<std::uint32_t>(static_cast<int>(std::ceil((x1 + 0.5 - target.left()) * sx * 65536)) - 1);
    steps.first_y = static_cast<std::uint32_t>(static_cast<int>(std::ceil((y1 + 0.5 - target.top()) * sy * 65536)) - 1);
    // The last row or column goes where the stepping leaves the image.
    const std::int64_t last_y = (steps.first_y + steps.step_y * static_cast<std::uint32_t>(h - 1)) >> 16;
    if (last_y < 0 || last_y >= size.height()) --h;
    const std::int64_t last_x = (steps.first_x + steps.step_x * static_cast<std::uint32_t>(w - 1)) >> 16;
    if (last_x < 0 || last_x >= size.width()) --w;
    if (w > 0 && h > 0) steps.drawn = QRect(x1, y1, w, h);
    return plan;
}

// Device columns [from, to] of row y as the drawing leaves them: the image's
// pixels where it covers them, and, `alone`, the others cleared.
void draw_row(const Plan& plan, const ZoomSource& image, int y, int from, int to, bool alone) {
    const ZoomSteps& steps = plan.steps;
    auto* const out = reinterpret_cast<std::uint32_t*>(plan.bits + y * plan.stride);
    const auto clear = [&](int a, int b) {
        if (alone && b >= a) std::memset(out + a, 0, static_cast<std::size_t>(b - a + 1) * 4);
    };
    const int row = steps.row(y);
    const int lo = std::max(from, steps.drawn.left()), hi = std::min(to, steps.drawn.right());
    if (row < 0 || lo > hi) {
        clear(from, to);
        return;
    }
    clear(from, lo - 1);
    for (int x = lo; x <= hi;) {
        if (const std::optional<int> to = steps.stepped_in_doubles_to(x)) {
            // Zoomed out, each of its columns reads an image column of its own.
            const int end = std::min(hi, *to);
            image.gather(row, steps.texture->columns.data() + (x - steps.drawn.left()), end - x + 1, out + x);
            x = end + 1;
            continue;
        }
        const ZoomSteps::Run run = steps.run_at(x);
        const int end = std::min(hi, run.to);
        image.fill(row, run.first + run.step * static_cast<std::uint32_t>(x - run.from), run.step, end - x + 1, out + x);
        x = end + 1;
    }
    clear(hi + 1, to);
}

// Zoomed out, each pixel drawn reads a line of the image of its own:
// it costs as much as several samples of a pass over the image.
constexpr std::int64_t kSamplesAPixel = 8;

bool draw_zoomed(QPainter& painter, QPointF at, const ZoomSource& image, bool alone) {
    if (!image.fill) return false;
    const std::optional<Plan> plan = plan_of(painter, at, image.size);
    if (!plan) return false;
    // Alone, the pixels of the clip it does not draw are cleared.
    const ZoomSteps& steps = plan->steps;
    const QRect rows = alone ? steps.clip : steps.drawn;
    if (rows.isEmpty()) return true;
    // Each part of the rows steps from where the engine's stepping has arrived at its first row.
    tarnel::for_row_parts(rows.top(), rows.bottom() + 1, std::int64_t{steps.drawn.width()} * kSamplesAPixel,
                          [&](std::int64_t y0, std::int64_t y1) {
                              for (auto y = static_cast<int>(y0); y < y1; ++y)
                                  draw_row(*plan, image, y, rows.left(), rows.right(), alone);
                          });
    return true;
}

}  // namespace

ZoomSource zoom_source_of(const QImage& image) {
    if (image.isNull() || image.format() != QImage::Format_RGB32 || image.devicePixelRatio() != 1.0) return {};
    const uchar* const from = image.constBits();
    const qsizetype from_stride = image.bytesPerLine();
    return {image.size(),
            [from, from_stride](int row, std::uint32_t x, std::uint32_t step, int n, std::uint32_t* out) {
                const auto* in = reinterpret_cast<const std::uint32_t*>(from + row * from_stride);
                for (int i = 0; i < n; ++i, x += step) out[i] = in[x >> 16];
            },
            [from, from_stride](int row, const int* columns, int n, std::uint32_t* out) {
                const auto* in = reinterpret_cast<const std::uint32_t*>(from + row * from_stride);
                for (int i = 0; i < n; ++i) out[i] = in[columns[i]];
            }};
}

bool draw_image_zoomed(QPainter& painter, QPointF at, const QImage& image) {
    return draw_zoomed(painter, at, zoom_source_of(image), false);
}

bool draw_image_zoomed_alone(QPainter& painter, QPointF at, const QImage& image) {
    return draw_zoomed(painter, at, zoom_source_of(image), true);
}

bool draw_image_zoomed(QPainter& painter, QPointF at, const ZoomSource& source) {
    return draw_zoomed(painter, at, source, false);
}

bool draw_image_zoomed_alone(QPainter& painter, QPointF at, const ZoomSource& source) {
    return draw_zoomed(painter, at, source, true);
}

ZoomSteps::Run ZoomSteps::run_at(int x) const {
    if (!texture) return {drawn.left(), drawn.right(), first_x, step_x};
    // The run of the engine's fetch that holds x, from its own first centre;
    // within it, the columns before the image's first, those in it, and
    // those past its last.
    const int from = drawn.left() + (x - drawn.left()) / kTextureRun * kTextureRun;
    const int to = std::min(drawn.right(), from + kTextureRun - 1);
    const std::int64_t first = texture_x(*texture, from);
    const std::int64_t step = static_cast<int>(texture->m11 * 65536);
    const std::int64_t past = std::int64_t{texture->size.width()} << 16;
    // The first column of the run whose place is at or past `place`, or to + 1.
    const auto from_place = [&](std::int64_t place) {
        const std::int64_t columns = place <= first ? 0 : (place - first + step - 1) / step;
        return static_cast<int>(from + std::min<std::int64_t>(columns, to + 1 - from));
    };
    const int in = from_place(0), beyond = std::max(in, from_place(past));
    if (x < in) return {from, in - 1, 0, 0};
    if (x >= beyond) return {beyond, to, static_cast<std::uint32_t>(past - 0x10000), 0};
    return {in, beyond - 1, static_cast<std::uint32_t>(first + step * (in - from)), static_cast<std::uint32_t>(step)};
}

std::optional<int> ZoomSteps::stepped_in_doubles_to(int x) const {
    if (!texture || texture->columns.empty()) return std::nullopt;
    const auto run = static_cast<std::size_t>((x - drawn.left()) / kTextureRun);
    if (texture->fixed_point && texture->fixed_runs[run]) return std::nullopt;
    return std::min(drawn.right(), drawn.left() + (static_cast<int>(run) + 1) * kTextureRun - 1);
}

int ZoomSteps::row(int y) const {
    if (y < drawn.top() || y > drawn.bottom()) return -1;
    if (texture && !texture->fixed_point)
        return texture_line(texture->m22 * (y + 0.5) + texture->dy, texture->size.height());
    if (texture)
        return static_cast<int>(std::clamp<std::int64_t>(texture_y(*texture, y) >> 16, 0, texture->size.height() - 1));
    return static_cast<int>((first_y + step_y * static_cast<std::uint32_t>(y - drawn.top())) >> 16);
}

std::optional<ZoomSteps> zoom_steps(QPainter& painter, QPointF at, QSize size) {
    const std::optional<Plan> plan = plan_of(painter, at, size);
    if (!plan) return std::nullopt;
    return plan->steps;
}

}  // namespace tarnel::paint
