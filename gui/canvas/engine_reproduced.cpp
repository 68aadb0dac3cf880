#include "gui/canvas/engine_reproduced.h"

#include <QtGlobal>
#include <iostream>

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

// One static a path: the first caller probes it, any other caller meanwhile
// waits for that one probe, and every later call reads it without a lock.
template <FastPath P>
bool checked_once() {
    static const bool reproduced = checked(P);
    return reproduced;
}

constexpr std::array<bool (*)(), kFastPaths.size()> kChecked = {
    &checked_once<FastPath::image_stepping>,     &checked_once<FastPath::solid_blends>,
    &checked_once<FastPath::one_pixel_outlines>, &checked_once<FastPath::wide_outlines>,
    &checked_once<FastPath::glyph_places>,       &checked_once<FastPath::thin_lines>};
static_assert(static_cast<std::size_t>(kFastPaths.back()) + 1 == kChecked.size());

}  // namespace

std::string_view name_of(FastPath path) {
    switch (path) {
        case FastPath::image_stepping: return "zoomed images";
        case FastPath::solid_blends: return "solid blends";
        case FastPath::one_pixel_outlines: return "one-pixel outlines";
        case FastPath::wide_outlines: return "wide-pen outlines";
        case FastPath::glyph_places: return "labels";
        case FastPath::thin_lines: return "thin lines";
    }
    return "drawing";
}

bool engine_reproduced(FastPath path) {
    if (probing) return probing->has(path);
    return kChecked[static_cast<std::size_t>(path)]();
}

void probe_engine() {
    static const bool probed = [] {
        for (const FastPath path : kFastPaths) engine_reproduced(path);
        return true;
    }();
    (void)probed;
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
