#include "gui/canvas/shown_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QPaintDevice>
#include <QPaintEngine>
#include <QRectF>
#include <QTransform>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numeric>
#include <utility>

#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/engine_reproduced.h"
#include "gui/canvas/rgb32_image.h"
#include "platform/imaging.h"
#include "state/piece.h"
#include "utils/errors.h"
#include "utils/parallel_rows.h"
#include "utils/text_form.h"

namespace tarnel::paint {

namespace {

// One row's samples of each channel (`s[c]`, every `stride` samples a
// pixel) and each channel's levels by sample value (`l[c]`), read as pixels.
// Zoomed far out (a large piece at the fit) each pixel reads samples a
// cache line or more past the last one's: they are asked for kAhead pixels
// ahead, so that the waits overlap. A copy of its own in each call, so
// nothing is read again after each pixel stored.
template <typename T>
struct RowPixels {
    static constexpr int kAhead = 12;
    const T *s0, *s1, *s2;
    const std::uint8_t *l0, *l1, *l2;
    std::size_t stride;
    RowPixels(const std::array<const T*, 3>& s, const std::array<const std::uint8_t*, 3>& l, std::size_t stride_of)
        : s0(s[0]), s1(s[1]), s2(s[2]), l0(l[0]), l1(l[1]), l2(l[2]), stride(stride_of) {}
    std::uint32_t operator()(std::size_t column) const {
        const std::size_t at = column * stride;
        return 0xff000000u | std::uint32_t{l0[s0[at]]} << 16 | std::uint32_t{l1[s1[at]]} << 8 | l2[s2[at]];
    }
    void ask_for(std::size_t column) const { __builtin_prefetch(s0 + column * stride); }
};

// Pixels (x + i × step) >> 16 of one row, i < n.
template <typename T>
void step_row(const RowPixels<T> row, std::uint32_t x, std::uint32_t step, int n, std::uint32_t* out) {
    constexpr int kAhead = RowPixels<T>::kAhead;
    if (std::size_t{step >> 16} * row.stride * sizeof(T) >= 64) {
        int i = 0;
        for (; i + kAhead < n; ++i, x += step) {
            row.ask_for(std::size_t{(x + kAhead * step) >> 16});
            out[i] = row(std::size_t{x >> 16});
        }
        out += i;
        n -= i;
    }
    for (int i = 0; i < n; ++i, x += step) out[i] = row(std::size_t{x >> 16});
}

// Pixels columns[i] of one row, i < n: columns stepped in doubles, which lie
// far apart zoomed out, each asked for ahead.
template <typename T>
void gather_row(const RowPixels<T> row, const int* columns, int n, std::uint32_t* out) {
    constexpr int kAhead = RowPixels<T>::kAhead;
    for (int i = 0; i < n; ++i) {
        if (i + kAhead < n) row.ask_for(static_cast<std::size_t>(columns[i + kAhead]));
        out[i] = row(static_cast<std::size_t>(columns[i]));
    }
}

// The levels of channel `c` of `piece`, by sample value (8- or 16-bit),
// read from the image (through the channel's transfer) or the display buffer.
std::vector<std::uint8_t> levels_of(const Piece& piece, std::int64_t c, bool from_image) {
    const DType dtype = piece.image.dtype();
    const std::size_t values = dtype == DType::uint8 ? 256 : 65536;
    std::vector<std::uint8_t> levels(values, 0);
    if (c >= piece.image.channels()) return levels;  // a channel the piece lacks shows 0
    const Piece::DisplayChannel channel = piece.display_channel(c);
    const imaging::ChannelTransfer* transfer = from_image ? channel.transfer.get() : nullptr;
    if (dtype == DType::uint8) {
        // 8-bit samples show as they are, as rgb32_of shows them.
        for (std::size_t v = 0; v < values; ++v) levels[v] = transfer ? transfer->table8()[v] : std::uint8_t(v);
    } else {
        const std::vector<std::uint8_t> shown = imaging::level_table(dtype, piece._display_top(c));
        for (std::size_t v = 0; v < values; ++v) levels[v] = shown[transfer ? transfer->table16()[v] : v];
    }
    return levels;
}

}  // namespace

std::vector<int> engine_lines(double origin, double step, int first, int last, int size, bool smooth, double reach) {
    std::vector<int> lines;
    if (size <= 0) return lines;
    const double around = smooth ? 0.5 : 0.0;
    const auto line_at = [size](double v) { return static_cast<int>(std::clamp(std::floor(v), 0.0, double(size - 1))); };
    int next = 0;  // the first line not listed yet
    for (int x = first; x <= last; ++x) {
        // The engine steps by a step cut to 16.16 from a place it finds in
        // 16.16: it drifts by less than a 65,536th of a line a device pixel.
        const double from_edge = x + 0.5 - origin, centre = from_edge * step;
        const double drift = (std::abs(from_edge) + reach + 2.0) / 65536.0 + 1e-9 * (std::abs(centre) + 1.0);
        const int lo = std::max(next, line_at(centre - around - drift)), hi = line_at(centre + around + drift);
        for (int i = lo; i <= hi; ++i) lines.push_back(i);
        next = std::max(next, hi + 1);
        if (next >= size) break;
    }
    return lines;
}

ShownImage::ShownImage(const QImage& image)
    : size_(image.size()), held_(image.format() == QImage::Format_RGB888 ? rgb32_of(image) : image) {
    FrameHash h;
    h.word(0x48454c44u);  // held
    h.word(static_cast<std::uint64_t>(held_.cacheKey()));
    key_ = h.value();
}

ShownImage ShownImage::of(const std::shared_ptr<const Piece>& piece) {
    const ImageArray& image = piece->image;
    const std::int64_t h = image.rows(), w = image.cols();
    if (w > INT_MAX / 4 || h > INT_MAX)
        throw ValueError("an image of " + text::of(h) + " x " + text::of(w) + " pixels cannot be shown");
    const DType dtype = image.dtype();
    // Columns are stepped in 16.16 fixed point: wider rows are held whole.
    constexpr std::int64_t kSteppedColumns = 0x10000;
    if ((dtype != DType::uint8 && dtype != DType::uint16) || w >= kSteppedColumns) {
        // No table over every value: the finished display, converted whole.
        std::array<double, 3> tops{1.0, 1.0, 1.0};
        for (std::int64_t c = 0; c < std::min<std::int64_t>(3, image.channels()); ++c)
            tops[static_cast<std::size_t>(c)] = piece->_display_top(c);
        return ShownImage(rgb32_of(piece->display_image_buffer(), tops));
    }
    ShownImage shown;
    if (h == 0 || w == 0) return shown;
    shown.size_ = QSize(static_cast<int>(w), static_cast<int>(h));
    shown.piece_ = piece;
    shown.wide_ = dtype == DType::uint16;
    shown.stride_ = image.channels();
    shown.engine_ = std::make_shared<EnginePixels>(shown.size_);
    FrameHash key;
    key.word(0x50494543u);  // a piece's
    key.word(reinterpret_cast<std::uintptr_t>(piece.get()));
    key.word(static_cast<std::uint64_t>(dtype));
    key.word(static_cast<std::uint64_t>(h));
    key.word(static_cast<std::uint64_t>(w));
    bool reads_display = false;
    for (std::int64_t c = 0; c < 3; ++c) {
        Channel& channel = shown.channels_[static_cast<std::size_t>(c)];
        const bool present = c < image.channels();
        const Piece::DisplayChannel d = present ? piece->display_channel(c) : Piece::DisplayChannel{};
        channel.from_display = !d.from_image;
        channel.at = present ? c : 0;
        channel.levels = levels_of(*piece, c, d.from_image);
        key.flag(present);
        if (!present) continue;
        key.flag(d.from_image);
        key.number(piece->_display_top(c));
        reads_display = reads_display || !d.from_image;
        key.flag(d.transfer != nullptr);
        if (d.from_image && d.transfer) {
            key.number(d.transfer->gain());
            key.number(d.transfer->shift());
            key.number(d.transfer->top());
        }
    }
    if (reads_display) key.word(piece->display_writes());
    shown.key_ = key.value();
    return shown;
}

ZoomSource ShownImage::source() const {
    if (!held_.isNull() || isNull()) return {};
    const auto stride = static_cast<std::size_t>(stride_);
    const std::size_t line = static_cast<std::size_t>(size_.width()) * stride;
    std::array<const std::uint8_t*, 3> levels{};
    for (std::size_t c = 0; c < 3; ++c) levels[c] = channels_[c].levels.data();
    // Both ways of reading a row, over the samples of each channel.
    const auto source_of = [&](auto sample) -> ZoomSource {
        using T = decltype(sample);
        std::array<const T*, 3> base{};
        for (std::size_t c = 0; c < 3; ++c) {
            const ImageArray& samples = channels_[c].from_display ? piece_->_display_image_buffer : piece_->image;
            base[c] = reinterpret_cast<const T*>(samples.bytes()) + channels_[c].at;
        }
        const auto row_of = [base, levels, line, stride](int row) {
            const std::size_t at = static_cast<std::size_t>(row) * line;
            return RowPixels<T>({base[0] + at, base[1] + at, base[2] + at}, levels, stride);
        };
        return {size_,
                [row_of](int row, std::uint32_t x, std::uint32_t step, int n, std::uint32_t* out) {
                    step_row<T>(row_of(row), x, step, n, out);
                },
                [row_of](int row, const int* columns, int n, std::uint32_t* out) {
                    gather_row<T>(row_of(row), columns, n, out);
                }};
    };
    return wide_ ? source_of(std::uint16_t{}) : source_of(std::uint8_t{});
}

QImage ShownImage::toImage() const {
    if (!held_.isNull() || isNull()) return held_;
    const int w = size_.width(), h = size_.height();
    QImage out = zeroed_image(size_, QImage::Format_RGB32);
    const qsizetype line = out.bytesPerLine();
    uchar* const bits = out.bits();
    const ZoomSource from = source();
    tarnel::for_row_parts(0, h, w, [&](std::int64_t row0, std::int64_t row1) {
        for (auto r = static_cast<int>(row0); r < row1; ++r)
            from.fill(r, 0, 0x10000u, w, reinterpret_cast<std::uint32_t*>(bits + line * r));
    });
    return out;
}

void ShownImage::keep_engine_pixels_of(const ShownImage& before) {
    if (engine_ && before.engine_ && before.engine_->size == engine_->size) engine_ = before.engine_;
}

bool ShownImage::draw_zoomed(QPainter& painter, QPointF at, bool alone) const {
    if (!held_.isNull())
        return alone ? draw_image_zoomed_alone(painter, at, held_) : draw_image_zoomed(painter, at, held_);
    const ZoomSource from = source();
    if (!from.fill) return false;
    return alone ? draw_image_zoomed_alone(painter, at, from) : draw_image_zoomed(painter, at, from);
}

EnginePixels::~EnginePixels() {
    if (bits_) munmap(bits_, size_);
}

QImage EnginePixels::show(const std::vector<int>& rows, const std::vector<int>& cols, const ZoomSource& from) {
    const qsizetype line = qsizetype(size.width()) * 4;
    if (!bits_) {
        // A mapping of its own: the allocator may clear reused memory by writing.
        size_ = static_cast<std::size_t>(line) * static_cast<std::size_t>(size.height());
        void* at = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
        bits_ = static_cast<uchar*>(at);
    }
    const QRect rect = rows.empty() || cols.empty()
                           ? QRect()
                           : QRect(QPoint(cols.front(), rows.front()), QPoint(cols.back(), rows.back()));
    // The pages of the last part shown that hold none of this one go back.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto give_back = [&](int row, int col0, int col1) {
        if (col0 >= col1) return;
        const auto from_byte = reinterpret_cast<std::uintptr_t>(bits_ + line * row + qsizetype(col0) * 4);
        const auto to_byte = reinterpret_cast<std::uintptr_t>(bits_ + line * row + qsizetype(col1) * 4);
        const std::uintptr_t first = (from_byte + page - 1) / page * page, last = to_byte / page * page;
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    };
    for (int row = shown_.top(); row <= shown_.bottom(); ++row) {
        if (row < rect.top() || row > rect.bottom()) {
            give_back(row, shown_.left(), shown_.right() + 1);
        } else {
            give_back(row, shown_.left(), std::min(shown_.right() + 1, rect.left()));
            give_back(row, std::max(shown_.left(), rect.right() + 1), shown_.right() + 1);
        }
    }
    shown_ = rect;
    // The columns as runs of neighbours, each written by one call.
    std::vector<std::pair<int, int>> runs;  // first column, columns
    for (const int c : cols) {
        if (!runs.empty() && runs.back().first + runs.back().second == c) ++runs.back().second;
        else runs.emplace_back(c, 1);
    }
    uchar* const bits = bits_;
    const auto n = static_cast<std::int64_t>(rows.size());
    tarnel::for_row_parts(0, n, static_cast<std::int64_t>(cols.size()), [&](std::int64_t k0, std::int64_t k1) {
        for (std::int64_t k = k0; k < k1; ++k) {
            const int r = rows[static_cast<std::size_t>(k)];
            auto* out = reinterpret_cast<std::uint32_t*>(bits + line * r);
            for (const auto& [c, count] : runs) from.fill(r, static_cast<std::uint32_t>(c) << 16, 0x10000u, count, out + c);
        }
    });
    return QImage(bits, size.width(), size.height(), line, QImage::Format_RGB32);
}

void draw_through_engine(QPainter& painter, QPointF at, const ZoomSource& from, EnginePixels& pixels,
                         bool lines_only) {
    const QSize size = from.size;
    if (size.isEmpty() || !from.fill) return;
    // The device pixels the device shows (the engine's own device, which a
    // widget's painting is redirected to; at any pixel ratio, taken
    // generously) and the clip leaves.
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    const double ratio = std::max(1.0, device->devicePixelRatioF());
    const QRectF whole_device(0.0, 0.0, device->width() * ratio, device->height() * ratio);
    const QTransform m = painter.deviceTransform();
    std::vector<int> rows, cols;
    if (lines_only && engine && engine->type() == QPaintEngine::Raster && m.type() <= QTransform::TxScale &&
        m.m11() > 0.0 && m.m22() > 0.0) {
        // The raster engine samples one image pixel a device pixel (two
        // between which it blends, smoothed): zoomed out, a few of the rows
        // and columns, whichever device pixels of a fractional clip it draws.
        QRectF shown = whole_device;
        if (painter.hasClipping()) shown &= m.mapRect(painter.clipBoundingRect());
        if (shown.isEmpty()) return;
        const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF origin = m.map(at);
        const auto first = [](double v) { return static_cast<int>(std::max(std::floor(v), double(INT_MIN / 2))) - 1; };
        const auto last = [](double v) { return static_cast<int>(std::min(std::ceil(v), double(INT_MAX / 2))); };
        cols = engine_lines(origin.x(), 1.0 / m.m11(), first(shown.left()), last(shown.right()), size.width(), smooth,
                            whole_device.width());
        rows = engine_lines(origin.y(), 1.0 / m.m22(), first(shown.top()), last(shown.bottom()), size.height(), smooth,
                            whole_device.height());
    } else {
        // Any other engine or transform, or lines not vouched for: the image
        // pixels under the device and the clip, with two more around for
        // rounding.
        QRectF area = m.inverted().mapRect(whole_device);
        if (painter.hasClipping()) area &= painter.clipBoundingRect();
        area.translate(-at);
        const auto bound = [](double v, int lines) { return static_cast<int>(std::clamp(v, 0.0, double(lines))); };
        const auto all = [](int from_line, int to_line) {
            std::vector<int> lines(static_cast<std::size_t>(std::max(0, to_line - from_line)));
            std::iota(lines.begin(), lines.end(), from_line);
            return lines;
        };
        cols = all(bound(std::floor(area.left()) - 2, size.width()), bound(std::ceil(area.right()) + 2, size.width()));
        rows = all(bound(std::floor(area.top()) - 2, size.height()), bound(std::ceil(area.bottom()) + 2, size.height()));
    }
    if (rows.empty() || cols.empty()) return;
    painter.drawImage(at, pixels.show(rows, cols, from));
}

void ShownImage::draw_by_engine(QPainter& painter, QPointF at) const {
    if (!held_.isNull()) {
        painter.drawImage(at, held_);
        return;
    }
    if (isNull()) return;
    std::lock_guard lock(engine_->mutex);
    draw_through_engine(painter, at, source(), *engine_, engine_reproduced(FastPath::image_lines));
}

}  // namespace tarnel::paint
