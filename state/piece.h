#pragma once
// One imaged piece of cochlear tissue: the untouched image and the display
// buffer the canvas shows, per-channel adjustments and histograms, imaging
// metadata, the detector's candidate cells with the accepted ones as children,
// live evaluation of one square, the evaluation region with its tiles, and the
// tonotopic frequency path.
//
// Candidates and children: every cell and synapse handed to the piece stays in
// `_candidate_children` until `remove_child`; the filters decide which of them
// are in `children` (score strictly above `cell_thr`, surviving greedy
// non-maximum suppression at IoU `nms_thr`; ground-truth cells always), and only
// accepted children have their outline rows under the piece's row.
#include <QImage>
#include <QLineF>
#include <QPointF>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/roi.h"
#include "platform/flat_path.h"
#include "state/cell.h"
#include "state/channel_adjustment.h"
#include "state/channel_histogram.h"
#include "state/display_completion.h"
#include "state/item.h"
#include "state/synapse.h"
#include "utils/image_array.h"
#include "utils/number.h"

// The stain imaged in each colour channel (channels 0, 1, 2).
struct StainLabelDict {
    std::optional<std::string> red;
    std::optional<std::string> green;
    std::optional<std::string> blue;
    bool operator==(const StainLabelDict&) const = default;
};

// (NMS IoU threshold, cell score threshold), in that order.
using ThresholdPair = std::pair<double, double>;

class CandidateSnapshot;
namespace tarnel::frequency {
class PathSearch;
}

class Piece : public StateItem {
public:
    using CellMap = tarnel::OrderedMap<std::int64_t, std::shared_ptr<Cell>>;
    using Path = tarnel::frequency::FlatPath;  // [x, y] points, image pixels
    // The kind of child a selection rectangle may take (StateItem: both).
    enum class StateType { Cell, Synapse, StateItem };

    // Hashes the pixels, makes the outline row "Piece", three default channel
    // adjustments (and three more for live mode), the display buffer equal to
    // the image (made when first read) and one histogram per channel. Not
    // added to `parent`.
    Piece(tarnel::ImageArray image, std::string filename, std::int64_t id, const Ptr& parent);
    ~Piece() override;

    // --- image and display -------------------------------------------------
    const tarnel::ImageArray image;       // as read; never written
    std::string sha256_hash_of_image;     // 64 lowercase hex digits over the raw sample bytes
    ChannelAdjustmentList adjustments;    // index = channel 0, 1, 2
    ChannelAdjustmentList live_adjustments;
    // Same shape and element type as `image` once held. While no live step
    // has written it, every channel follows from the image
    // (_display_channels), so it is held only from its first read
    // (display_image_buffer(), finish_display()), a step asking for pixels
    // first, or a live step; until then it is empty and the piece holds its
    // pixels once. After an adjustment step (apply_adjustment with the pixels
    // shown first) parts of it may still be recomputed in the background:
    // read it through display_image_buffer() or after finish_display() of the
    // part read.
    mutable tarnel::ImageArray _display_image_buffer;
    // How a channel of the finished display buffer follows from the image:
    // through `transfer` (none: as it is), unless a live adjustment wrote it
    // since (`from_image` false: then only the buffer itself holds it, and
    // display_writes counts its writes). One for each of channels 0–2; a
    // direct write of the buffer puts them back with it.
    struct DisplayChannel {
        bool from_image = true;
        std::shared_ptr<const tarnel::imaging::ChannelTransfer> transfer;
    };
    std::array<DisplayChannel, 3> _display_channels;
    std::optional<tarnel::ImageArray> _previous_live_image_buffer;
    std::vector<ChannelHistogram> histogram;   // one per image channel, made once
    // Per image channel, the sample that shows at the top of the display
    // scale (tarnel::imaging::display_top), found once: the image never changes.
    std::vector<double> _display_tops;

    // --- metadata (none: not set) ----------------------------------------
    std::optional<std::string> dtype;  // set by no operation; the document writer stores it
    std::optional<tarnel::Number> pixel_size_xy;  // nanometres per pixel
    std::optional<tarnel::Number> pixel_size_z;
    std::string filename;
    std::optional<std::string> filepath;
    std::string device = "CPU";
    std::optional<Path> freq_path;  // base to apex
    std::optional<double> basal_frequency;   // kHz
    std::optional<double> apical_frequency;  // kHz
    std::optional<std::string> microscopy_type;
    std::optional<std::string> microscopy_zoom;  // as typed into the import panel
    std::optional<StainLabelDict> stain_label = StainLabelDict{};
    std::optional<std::string> animal;
    std::optional<std::int64_t> relative_order;  // position from base to apex

    // --- evaluation region -------------------------------------------------
    std::vector<QPointF> eval_region;          // polygon vertices in drawing order
    std::vector<SquareTile> eval_region_boxes;  // tiles covering it; empty: not tiled
    // Set while the canvas draws the region: vertices without tiles are then
    // a region not yet finished, which only its closing tiles. Not saved.
    bool eval_region_unfinished = false;

    // --- thresholds and live evaluation ----------------------------------
    double nms_thr = 0.5;
    double cell_thr = 0.5;
    bool live_mode = false;
    std::optional<tarnel::Coords<4>> live_area;  // [x0, y0, x1, y1] as given; none when off
    CellMap live_children;                  // live proposals passing the thresholds
    CellMap _candidate_live_children;       // the detector's proposals for the live square

    std::string class_name() const override { return "Piece"; }
    // [0, 0, rows, columns]: rows first, unlike the boxes of cells.
    void _get_bbox() override;

    // --- metadata setters (piece.cpp) -------------------------------------
    void set_microscopy_type(std::optional<std::string> type);
    // Stores `size`, whatever it is, then re-tiles the evaluation region when
    // it has tiles. A re-tiling that fails (ZeroDivisionError for 0,
    // AssertionError for a size giving a side of 1 or less, negative and NaN
    // ones included) leaves the new size stored and the old tiles.
    void set_xy_pixel_size(std::optional<tarnel::Number> size);
    void set_microscopy_zoom(std::optional<std::string> zoom);
    void set_stain_labels(std::optional<StainLabelDict> stains);
    void set_animal(std::optional<std::string> value);
    void set_relative_order(std::optional<std::int64_t> order);
    void set_basal_freq(std::optional<double> basal_freq);
    void set_apical_freq(std::optional<double> apical_freq);
    void set_path(std::optional<std::string> path);
    void clear_xy_pixel_size();
    void clear_microscopy_type();
    void clear_microscopy_zoom();
    void clear_stain_labels();
    void clear_animal();
    void clear_relative_order();
    void clear_basal_freq();
    void clear_apical_freq();

    // The evaluation tile rule, shared with the canvas: side
    // round(256 × 289 / pixel size), halves to even (256 without a pixel size),
    // neighbours overlapping by 0.1 of the side. ZeroDivisionError for a
    // pixel size of 0. A negative or NaN one gives a side of 1 or less, or
    // NaN, which get_squares refuses with an AssertionError naming it.
    static tarnel::Number eval_tile_side(const std::optional<tarnel::Number>& pixel_size);
    std::vector<SquareTile> tile_eval_region() const;
    // Tiles a region that has vertices but no tiles (one its pixel size could
    // not tile when it was closed) by the tile rule, and tells whether it did;
    // a size that still gives no tiles leaves it untiled, as it was, and a
    // region still being drawn is left alone.
    bool tile_untiled_eval_region();

    // --- children and filtering (piece_children.cpp) ----------------------
    // Stores the item as a candidate and re-runs both filters; a new cell gets
    // its line to the frequency path. ValueError for none.
    void add_child(const Ptr& item) override;
    // The detector's batch: all staged, the cell filter runs once, every cell
    // of the batch gets its line to the path.
    void add_children(const std::vector<Ptr>& items);
    // Takes the id out of the selection and both maps and returns the child
    // (or the rejected candidate). KeyError, changing nothing, when the id is
    // in neither map. Outline rows stay until the outline takes them.
    Ptr remove_child(std::int64_t child_id) override;
    // AssertionError, changing nothing, when either value is above 1.0 or NaN.
    void set_thresholds(const ThresholdPair& thr);
    // What the last threshold step outside live mode changed: the items'
    // revision before it and after it, and the cells it accepted or dropped.
    // A view that kept what it drew at `from` and finds the revision still at
    // `to` need redraw only where those cells' marks reach.
    // `accepted` tells which of the cells were accepted: those joined the
    // children last, in this order; the others left them.
    struct ThresholdStep {
        std::uint64_t from = 0, to = 0;
        std::vector<std::shared_ptr<Cell>> cells;
        std::vector<bool> accepted;
    };
    const std::optional<ThresholdStep>& last_threshold_step() const { return _last_threshold_step; }
    // Returns the cells it accepted or dropped (a step's cells, without its revisions).
    ThresholdStep _cell_rejection_from_thr();
    void _synapse_rejection_from_thr();
    // The synapses of the children: those under each cell, then the piece's own,
    // in children order. RuntimeError for a child that is neither.
    std::vector<std::shared_ptr<Synapse>> get_all_synapsese() const;
    // Synapses directly under the piece (accepted ones), in children order.
    std::vector<std::vector<double>> get_synapse_pos_as_list() const;
    std::pair<std::vector<QPointF>, std::vector<QPointF>> get_synapse_pos_as_QPoints() const;
    std::vector<QLineF> get_synapse_connections_as_QLines() const;
    // Selects the children of the given kind that lie strictly inside the
    // rectangle spanned by the two corners (any two opposite corners).
    void set_selected_from_regionbox(const QPointF& bottom_left, const QPointF& top_right, StateType state_type);
    std::vector<std::shared_ptr<Cell>> get_cells_under_mouse(double mouse_x, double mouse_y) const;

    // --- display and adjustment (piece_display.cpp) ----------------------
    // Recomputes the record's channel of the display buffer from the image
    // (only inside the live area in live mode) and keeps the record itself.
    void apply_adjustment(const ChannelAdjustmentPtr& adjustment);
    void apply_adjustment(const ChannelAdjustmentList& adjustments_to_apply);
    // An adjustment step: the same outside live mode, but only the pixels of
    // `first` (those shown) are recomputed before it returns, each part told
    // to `adjusted` on the thread that recomputed it (several at once; it
    // must not throw); the rest follows in the background or when read. A
    // step with no pixels first on a display buffer not yet held recomputes
    // nothing: it holds the channel's transfer for the buffer's first read.
    // In live mode the same as without `first`.
    using PixelsAdjusted = tarnel::DisplayCompletion::Adjusted;
    void apply_adjustment(const ChannelAdjustmentList& adjustments_to_apply, const tarnel::PixelRect& first,
                          const PixelsAdjusted& adjusted);
    // The display buffer with every adjustment finished (held from now on).
    const tarnel::ImageArray& display_image_buffer() const;
    // The part `rect` of the display buffer finished (held from now on).
    void finish_display(const tarnel::PixelRect& rect) const;
    // Channels 0–2 of the display buffer on the 0–255 display scale, RGB888
    // with exactly 3 × width bytes per line; the image owns its pixels.
    QImage get_image_buffer_as_qimage() const;
    std::vector<ChannelHistogram>& get_histogram() { return histogram; }
    ChannelAdjustmentList& get_adjustments() { return adjustments; }
    // The sample of `channel` at the top of the display scale.
    double _display_top(std::int64_t channel) const;
    // How channel `channel` (0–2) of the display buffer follows from the
    // image once every step is finished (_display_channels).
    DisplayChannel display_channel(std::int64_t channel) const;
    std::uint64_t display_writes() const { return _display_writes; }

    // --- live evaluation (piece_live.cpp) ---------------------------------
    // ValueError, changing nothing, for a list that does not hold four numbers.
    void enable_live_mode(const tarnel::Coords<4>& area);
    void disable_live_mode();
    void set_live_children(const std::vector<std::shared_ptr<Cell>>& items);
    void clear_live_mode_children();
    void reset_live_mode_adjustment();
    void _live_cell_rejection_from_thr();

    // --- evaluation region and frequency path (piece_region.cpp) ----------
    void set_eval_region(std::vector<QPointF> region);
    // Pairs (x, y); TypeError, changing nothing, for an element that is not a pair.
    void set_eval_region(const std::vector<std::vector<double>>& region);
    void set_eval_region_boxes(std::vector<SquareTile> boxes);
    void remove_eval_roi();
    void clear_eval_region();
    // None changes nothing. ValueError for a path the frequency module cannot
    // sample (tarnel::frequency::check_path), before anything is stored.
    // Otherwise stores the path (a copy of one the caller keeps), samples it
    // once into the nearest-point search the piece keeps for it, and gives
    // every candidate cell its line to the path (no lines for fewer than two
    // points). A copy of the path the kept search was made from, unchanged
    // since, keeps that search: a vertex clicked without a drag, or a path
    // handed back as it stands, costs no sampling.
    void set_freq_path(std::optional<Path> path);
    // The same for points given as lists: AssertionError, before anything is
    // stored, for a point without exactly two coordinates.
    void set_freq_path(const std::vector<std::vector<double>>& points);
    void clear_freq_path();
    // Turns the stored path around and makes its search anew (the samples
    // start from the other end); the lines stay as they are.
    void reverse_freq_path();

private:
    // The live rectangle of the display buffer: `live_area` rounded (halves
    // to even) and cut to the image. ValueError unless it holds four finite values.
    tarnel::PixelRect _live_rect() const;
    void _check_adjustable_channel(std::int64_t channel) const;
    // Makes the display buffer from the image, if it is not held yet: a
    // copy whose adjusted channels wait for their transfers (as after steps
    // with no pixels first).
    void _hold_display() const;
    // A copy of the finished display buffer over `rect` (cut to the image),
    // without holding the buffer.
    tarnel::ImageArray _display_block(const tarnel::PixelRect& rect) const;
    // Lines from the given cells to the path, when the path has two points or
    // more: one query each of the kept search.
    void _give_lines_to_path(const std::vector<std::shared_ptr<Cell>>& cells);
    // The search over `freq_path` (two points or more) as it is now: the kept
    // one while it was made from this path unchanged, else one made anew and
    // kept. `freq_path` is a public field that the canvas writes in place (a
    // vertex dragged, a path put back); every write takes the path a new
    // stamp, so one comparison of stamps tells, whatever the path's length.
    const tarnel::frequency::PathSearch& _kept_path_search();
    void _drop_from_selection(const std::vector<std::int64_t>& ids);
    // The cell filter after a threshold step from the items' revision
    // `from`: only the candidates the step can move are judged when nothing
    // else changed since the filter last ran, else all. Returns the cells
    // it accepted or dropped, as the whole filter would, in its order.
    ThresholdStep _cell_threshold_step(std::uint64_t from);
    struct CellVerdicts;
    ThresholdStep _apply_verdicts(CellVerdicts&& verdicts);

    std::optional<ThresholdStep> _last_threshold_step;
    // The sampled path and its nearest-point search; none until a path of
    // two points or more needs one, dropped with the path.
    std::shared_ptr<const tarnel::frequency::PathSearch> _path_search;
    std::unique_ptr<CandidateSnapshot> _cell_candidates;
    std::unique_ptr<CandidateSnapshot> _live_candidates;
    tarnel::PixelRect _previous_live_rect;  // where the saved live pixels came from
    // _display_channels as live mode began (the saved live pixels bring
    // that back); the live writes of the buffer.
    std::array<DisplayChannel, 3> _display_channels_before_live;
    std::uint64_t _display_writes = 0;
    mutable bool _display_held = false;  // _display_image_buffer made
    // What adjustment steps left of the display buffer to recompute;
    // finished by every reader of the buffer. Declared after the buffer,
    // so it is gone (with the display thread's hold on it) before the buffer.
    mutable tarnel::DisplayCompletion _display_pending{image, _display_image_buffer};
};
