// Construction and metadata of a piece.
#include "state/piece.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <random>

#include "gui/outline_entry.h"
#include "platform/imaging.h"
#include "state/piece_candidates.h"
#include "utils/errors.h"
#include "utils/parallel_rows.h"
#include "utils/rounding.h"
#include "utils/text_form.h"

using tarnel::text::of;

namespace {

// OpenSSL's SHA-256 uses the processor's hashing instructions: about ten
// times Qt's own on a large image, and the digest is the same.
std::string sha256_of(const tarnel::ImageArray& image) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(image.bytes()), image.nbytes(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

// Runs the adjustment routine on a small random image before the first real
// drag, so its code and tables are warm; the results are not used.
void warm_up_adjustment() {
    std::minstd_rand random(200);
    std::uniform_int_distribution<int> level(0, 254);
    std::vector<std::uint8_t> samples(200 * 200);
    for (auto& s : samples) s = static_cast<std::uint8_t>(level(random));
    const auto sample = tarnel::ImageArray::from_values(200, 200, 1, std::move(samples));
    tarnel::ImageArray out = sample;
    for (int i = 0; i < 10; ++i) tarnel::imaging::_adjust(sample, out, 0, {0, 200, 0, 200}, 0.0, 1.0);
}

}  // namespace

Piece::Piece(tarnel::ImageArray image_in, std::string filename_in, std::int64_t id, const Ptr& parent)
    : StateItem(id, parent, 1.0),
      image(std::move(image_in)),
      filename(std::move(filename_in)),
      _cell_candidates(std::make_unique<CandidateSnapshot>()),
      _live_candidates(std::make_unique<CandidateSnapshot>()) {
    // Hashing is the slowest step and reads only the image: it runs beside
    // each channel's display top (its own largest sample) and its histogram
    // on that scale, on this thread and idle threads of the shared pool, all
    // ended before the constructor goes on; their failures are thrown where
    // their results are taken.
    using Counts = std::pair<std::vector<std::int64_t>, std::vector<double>>;
    const auto channels = static_cast<std::size_t>(image.channels());
    std::string digest;
    std::vector<double> tops(channels);
    std::vector<Counts> counts(channels);
    std::vector<std::exception_ptr> failures(channels + 1);
    tarnel::side_by_side(channels + 1, [&](std::size_t k) {
        try {
            if (k == 0) {
                digest = sha256_of(image);
                return;
            }
            const auto c = static_cast<std::int64_t>(k - 1);
            tops[k - 1] = tarnel::imaging::display_top(image, c);
            counts[k - 1] = tarnel::imaging::histogram(image, c, tops[k - 1]);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    });
    // The display buffer is made when first read, and its adjustment steps
    // finish in the background: the thread is made here, never in a frame.
    tarnel::start_display_thread();
    tree_item.reset(new TreeWidgetItem(QStringList{"Piece"}, id));
    tree_item->setFlags(tree_item->flags() | Qt::ItemIsEditable);
    for (std::int64_t c = 0; c < 3; ++c) {
        adjustments.push_back(ChannelAdjustment::piece_default(c));
        live_adjustments.push_back(ChannelAdjustment::piece_default(c));
    }
    _get_bbox();
    histogram.reserve(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        if (failures[c + 1]) std::rethrow_exception(failures[c + 1]);
        _display_tops.push_back(tops[c]);
        auto& [values, positions] = counts[c];
        histogram.push_back({std::move(values), std::move(positions)});
    }
    warm_up_adjustment();
    if (failures[0]) std::rethrow_exception(failures[0]);
    sha256_hash_of_image = std::move(digest);
}

Piece::~Piece() = default;

void Piece::_get_bbox() {
    bbox = {0.0, 0.0, static_cast<double>(image.rows()), static_cast<double>(image.cols())};
    changed();
}

void Piece::set_microscopy_type(std::optional<std::string> type) {
    std::cout << "SET MICROSCOPY TYPE: " << of(type) << std::endl;
    microscopy_type = std::move(type);
}

tarnel::Number Piece::eval_tile_side(const std::optional<tarnel::Number>& pixel_size) {
    if (!pixel_size) return tarnel::Number(256);
    const double size = pixel_size->as_double();
    if (size == 0.0)
        throw tarnel::ZeroDivisionError("a pixel size of 0 gives no tile size; set the piece's pixel size to tile it");
    const double side = tarnel::round_half_even(256.0 * (289.0 / size));
    // A negative or NaN size gives a side of 1 or less (or none), which the
    // tiling refuses, naming it.
    if (!(side > 1.0)) return side >= -0x1p63 ? tarnel::Number(static_cast<std::int64_t>(side)) : tarnel::Number(side);
    // A vanishing pixel size would ask for tiles beyond any image.
    if (!(side < 1e15)) throw tarnel::ValueError("pixel size " + of(*pixel_size) + " gives no usable tile size");
    return tarnel::Number(static_cast<std::int64_t>(side));
}

std::vector<SquareTile> Piece::tile_eval_region() const {
    std::vector<std::vector<double>> vertices;
    vertices.reserve(eval_region.size());
    for (const QPointF& p : eval_region) vertices.push_back({p.x(), p.y()});
    return get_squares(vertices, eval_tile_side(pixel_size_xy), 0.1);
}

bool Piece::tile_untiled_eval_region() {
    if (eval_region_unfinished || eval_region.empty() || !eval_region_boxes.empty()) return false;
    try {
        set_eval_region_boxes(tile_eval_region());
    } catch (const tarnel::Error& e) {
        std::cout << "the evaluation region stays untiled: " << tarnel::error_kind(e) << ": " << e.what() << std::endl;
        return false;
    }
    return true;
}

void Piece::set_xy_pixel_size(std::optional<tarnel::Number> size) {
    // Any size is kept, as documents hold it (0, negative or NaN included);
    // only tiling by one that gives no tiles fails.
    pixel_size_xy = size;
    // A region that is not tiled yet keeps only the new size; a failure of the
    // tiling leaves the old tiles with the new size stored.
    if (eval_region_boxes.empty()) return;
    eval_region_boxes = tile_eval_region();
    changed();
}

void Piece::set_microscopy_zoom(std::optional<std::string> zoom) { microscopy_zoom = std::move(zoom); }
void Piece::set_stain_labels(std::optional<StainLabelDict> stains) { stain_label = std::move(stains); }
void Piece::set_animal(std::optional<std::string> value) { animal = std::move(value); }
void Piece::set_relative_order(std::optional<std::int64_t> order) { relative_order = order; }
void Piece::set_basal_freq(std::optional<double> basal_freq) { basal_frequency = basal_freq; }
void Piece::set_apical_freq(std::optional<double> apical_freq) { apical_frequency = apical_freq; }
void Piece::set_path(std::optional<std::string> path) { filepath = std::move(path); }

void Piece::clear_xy_pixel_size() { pixel_size_xy.reset(); }
void Piece::clear_microscopy_type() { microscopy_type.reset(); }
void Piece::clear_microscopy_zoom() { microscopy_zoom.reset(); }
void Piece::clear_stain_labels() { stain_label.reset(); }
void Piece::clear_animal() { animal.reset(); }
void Piece::clear_relative_order() { relative_order.reset(); }
void Piece::clear_basal_freq() { basal_frequency.reset(); }
void Piece::clear_apical_freq() { apical_frequency.reset(); }
