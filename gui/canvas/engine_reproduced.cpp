#include "gui/canvas/engine_reproduced.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtGlobal>
#include <atomic>
#include <vector>
#include <iostream>

#include "utils/pool_hand_over.h"

namespace tarnel::paint {

namespace {

// The paths this thread's probe draws with, if one is under way.
thread_local const PathsTaken* probing = nullptr;

ProbeTamper& probe_tamper() {
    static ProbeTamper tamper;
    return tamper;
}

bool engine_only_asked() { return !qEnvironmentVariableIsEmpty("TARNEL_ENGINE_ONLY"); }

bool checked(FastPath path) {
    if (engine_only_asked()) return false;
    if (probe_agrees(path, probe_tamper())) return true;
    std::cout << "canvas: the raster engine of Qt " << qVersion() << " draws " << name_of(path)
              << " otherwise than the canvas's own path would: the engine draws them" << std::endl;
    return false;
}

// What is known of a path. Its first caller claims it and probes; a caller
// meanwhile goes on without it; every later call reads the finding.
enum Finding : int { unprobed, under_probe, taken, left };
std::array<std::atomic<int>, kFastPaths.size()> findings{};

std::atomic<int>& finding_of(FastPath path) { return findings[static_cast<std::size_t>(path)]; }

}  // namespace

std::string_view name_of(FastPath path) {
    switch (path) {
        case FastPath::image_stepping: return "zoomed images";
        case FastPath::image_texture: return "images zoomed past the fixed point";
        case FastPath::solid_blends: return "solid blends";
        case FastPath::one_pixel_outlines: return "one-pixel outlines";
        case FastPath::wide_outlines: return "wide-pen outlines";
        case FastPath::glyph_places: return "labels";
        case FastPath::thin_lines: return "thin lines";
        case FastPath::wide_lines: return "wide lines";
        case FastPath::thin_lines_in_parts: return "thin lines in parts";
        case FastPath::outlines_at_edges: return "one-pixel outlines at the edges";
        case FastPath::image_lines: return "images from the lines they read";
        case FastPath::outlines_near_rows: return "outlines near a band's rows";
    }
    return "drawing";
}

namespace {

// Probes a path its caller has claimed, and settles it on every way out, so
// that no one waits for it for ever.
bool probe_claimed(FastPath path) {
    struct Settle {
        std::atomic<int>& finding;
        int value = left;
        ~Settle() {
            finding.store(value, std::memory_order_release);
            finding.notify_all();
        }
    } settle{finding_of(path)};
    settle.value = checked(path) ? taken : left;
    return settle.value == taken;
}

bool claim(FastPath path) {
    int now = unprobed;
    return finding_of(path).compare_exchange_strong(now, under_probe, std::memory_order_acq_rel);
}

}  // namespace

bool engine_reproduced(FastPath path) {
    if (probing) return probing->has(path);
    if (claim(path)) return probe_claimed(path);
    return finding_of(path).load(std::memory_order_acquire) == taken;
}

void probe_engine() {
    for (const FastPath path : kFastPaths) {
        engine_reproduced(path);
        std::atomic<int>& finding = finding_of(path);
        for (int now; (now = finding.load(std::memory_order_acquire)) == under_probe;) finding.wait(now);
    }
}

namespace {

// Set when the application object goes: a probe not begun by then is left
// to the engine, since a probe paints, which needs the application.
std::atomic<bool> application_ending{false};

// The application's end waits for the probe under way: one painting while
// the library tears down its fonts, screens and shared pens would crash.
void settle_probes_at_application_end() { settle_engine_probes(); }

}  // namespace

void settle_engine_probes() {
    application_ending.store(true);
    for (const FastPath path : kFastPaths) {
        std::atomic<int>& finding = finding_of(path);
        for (int now; (now = finding.load(std::memory_order_acquire)) == under_probe;) finding.wait(now);
    }
}

void start_probing_engine() {
    static const bool started = [] {
        // Claimed here, before the pool takes them, so that a frame painted
        // first draws with the engine instead of probing on the GUI thread.
        std::vector<FastPath> claimed;
        for (const FastPath path : kFastPaths)
            if (claim(path)) claimed.push_back(path);
        qAddPostRoutine(settle_probes_at_application_end);
        start_in(*QThreadPool::globalInstance(), [claimed] {
            for (const FastPath path : claimed) {
                if (!application_ending.load()) {
                    probe_claimed(path);
                    continue;
                }
                finding_of(path).store(left, std::memory_order_release);
                finding_of(path).notify_all();
            }
        });
        return true;
    }();
    (void)started;
}

void set_probe_tamper(ProbeTamper tamper) { probe_tamper() = std::move(tamper); }

PathsTaken::PathsTaken(std::initializer_list<FastPath> paths) : before_(probing) {
    for (const FastPath path : paths) taken_[static_cast<std::size_t>(path)] = true;
    probing = this;
}

PathsTaken::~PathsTaken() { probing = before_; }

QImage probe_ground(QSize size, QImage::Format format) {
    QImage ground(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(ground.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = qPremultiply(qRgba((x * 37 + y * 11) & 255, (x * 7) ^ (y * 13), x * y, 100 + (x + y) % 156));
    }
    return format == ground.format() ? ground : ground.convertToFormat(format);
}

}  // namespace tarnel::paint
