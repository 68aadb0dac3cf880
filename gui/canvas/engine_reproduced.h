#pragma once
// The canvas's own drawing paths (image stepping, within the engine's fixed
// point and past it, solid blends, one-pixel and wide-pen outlines, glyph
// places, thin lines, thin lines stroked only over the parts a band keeps,
// one-pixel outlines reaching the device's edges, the lines of an image the
// engine draws that it reads)
// give the pixels of the raster
// engine they stand in for, as their tests check on the Qt they are built
// with. Another Qt at run time (a point release, a newer one) may draw
// otherwise, or draw the same: each path is drawn once, at its first use,
// both ways on a small probe of its own, and taken only where the two agree
// pixel for pixel. A path whose probe differs is left to the engine, which
// one line on standard output says.
#include <QImage>
#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace tarnel::paint {

enum class FastPath {
    image_stepping,
    image_texture,
    solid_blends,
    one_pixel_outlines,
    wide_outlines,
    glyph_places,
    thin_lines,
    wide_lines,
    thin_lines_in_parts,
    outlines_at_edges,
    image_lines,
    outlines_near_rows
};
inline constexpr std::array kFastPaths = {FastPath::image_stepping,     FastPath::image_texture,
                                          FastPath::solid_blends,       FastPath::one_pixel_outlines,
                                          FastPath::wide_outlines,      FastPath::glyph_places,
                                          FastPath::thin_lines,         FastPath::wide_lines,
                                          FastPath::thin_lines_in_parts, FastPath::outlines_at_edges,
                                          FastPath::image_lines,        FastPath::outlines_near_rows};

// What the path draws, in words ("thin lines").
std::string_view name_of(FastPath path);

// Whether the path gives the pixels of the engine this process runs, and so
// is taken: probed at the first call for it, on whichever thread makes it,
// once for the process (a call after that reads what was found). It never
// waits: while another thread probes the path it is false, and the engine
// draws what the path would have drawn, the same pixels. False for every
// path where "TARNEL_ENGINE_ONLY" is set and not empty in the environment:
// the engine then draws everything.
bool engine_reproduced(FastPath path);

// Each path probed now on this thread, unless another probes or probed it,
// and back once every path's finding is known (waiting for those probed
// elsewhere): engine_reproduced() then says what was found.
void probe_engine();

// probe_engine() on a thread of the global pool, once for the process: the
// canvas starts it as it is made, so the probes are done beside the start,
// not on the GUI thread, before a frame can take a path.
void start_probing_engine();
// Waits for the probe under way, if any, and leaves those not begun to the
// engine: for a process about to end whose application object lives on
// (as a test binary's does), before its static objects go.
void settle_engine_probes();

// A change to what a path drew on its probe, made before the two are
// compared: tests make a probe disagree with it.
using ProbeTamper = std::function<void(FastPath, QImage&)>;

// Whether `path` drawn on its probe leaves the engine's pixels, `tamper`
// (when given) changing what the path drew first. It decides nothing: what
// engine_reproduced() finds it finds through this.
bool probe_agrees(FastPath path, const ProbeTamper& tamper = {});

// Tests: the tamper of the probes that engine_reproduced() runs from now on.
void set_probe_tamper(ProbeTamper tamper);

// Pixels of every colour and alpha (premultiplied where the format is) for
// a probe to draw over: a blend that differs anywhere shows.
QImage probe_ground(QSize size, QImage::Format format);

// While one lives, this thread's drawing calls take exactly the paths it
// was given, whatever was found: a probe draws with the paths it checks, and
// so does a test of a path.
class PathsTaken {
public:
    explicit PathsTaken(std::initializer_list<FastPath> paths);
    ~PathsTaken();
    PathsTaken(const PathsTaken&) = delete;
    PathsTaken& operator=(const PathsTaken&) = delete;

    bool has(FastPath path) const { return taken_[static_cast<std::size_t>(path)]; }

private:
    std::array<bool, kFastPaths.size()> taken_{};
    const PathsTaken* before_;
};

}  // namespace tarnel::paint
