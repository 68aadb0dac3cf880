#pragma once
// The canvas: the central image view of the annotation window. It shows the
// active piece as a pixmap under one zoom (`scale`, widget pixels per image
// pixel) and one pan (`_pixmap_offset`, image pixels): image point p is drawn
// at (p + _pixmap_offset) × scale. It is always in one of twelve interaction
// modes, holds the render settings, and makes the edits that the user's
// gestures ask of the active piece. It refers to the active piece and never
// owns it: pieces belong to the cochlea.
//
// The class is split by concern:
//   canvas.cpp           construction, size hints
//   canvas_view.cpp      zoom, pan and coordinates; the active piece and its pixmap
//   canvas_modes.cpp     interaction modes, their switches and the Escape reset
//   canvas_settings.cpp  render settings and drawing options
//   canvas_edits.cpp     edits of the active piece
//   canvas_paint*.cpp    painting
//   canvas_mouse*.cpp    mouse handling
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPainter>
#include <QPixmap>
#include <QPen>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gui/canvas/kept_labels.h"
#include "gui/canvas/selection_run.h"
#include "gui/canvas/shown_image.h"
#include "gui/canvas_painter.h"
#include "gui/render_records.h"
#include "state/cell.h"
#include "state/channel_adjustment.h"
#include "state/item.h"
#include "state/piece.h"
#include "state/synapse.h"

class Cochlea;
namespace tarnel::paint {
class BandWorkers;
struct BandState;
class CellIndex;
class LabelCache;
struct LabelReach;
class KeptLayer;
struct LayerDevice;
}

class PieceViewerWidget : public QWidget {
    Q_OBJECT

public:
    using ChildList = std::vector<std::shared_ptr<StateItem>>;
    using PathPoints = std::vector<std::vector<double>>;  // [x, y] points, image pixels

    // The frequency services a drawn cell passes through (the platform's by
    // default); tests put recording stand-ins here.
    struct FrequencyServices {
        std::function<std::pair<bool, std::string>(const std::shared_ptr<Cochlea>&)> assert_validity;
        std::function<void(const std::shared_ptr<Cell>&)> assign_frequency;
    };

    // Builds no pixmap and fits nothing, also when a piece is given.
    explicit PieceViewerWidget(std::shared_ptr<Piece> piece = nullptr);
    ~PieceViewerWidget() override;

    // A plain widget's, whatever the image and the zoom.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // --- view and image ----------------------------------------------------
    std::shared_ptr<Piece> active_piece;  // shown and edited; none when the viewer is empty
    // The piece's display as drawn (gui/canvas/shown_image.h), with its
    // top-left corner at _pixmap_offset.
    std::optional<tarnel::paint::ShownImage> pixmap;
    // The one painter of every paint event; while a kept layer is drawn in
    // bands, each band's own (gui/canvas_painter.h).
    tarnel::paint::PainterSlot painter;
    // The diagnostic labels, laid out once per cell (gui/canvas_label_cache.h):
    // those drawn on this thread, and those of each band a worker draws.
    std::unique_ptr<tarnel::paint::LabelCache> _label_cache;
    std::vector<std::unique_ptr<tarnel::paint::LabelCache>> _band_labels;
    // The threads that draw the bands of a kept layer (gui/canvas/layer_bands.h),
    // and the image each band draws on.
    std::unique_ptr<tarnel::paint::BandWorkers> _band_workers;
    std::vector<QImage> _band_images;
    // The layers under and over the drawing aids, kept between frames
    // (gui/canvas/canvas_layers.h). What lies under the aids is kept in two
    // parts, the image and the marks over it, so that a change of the image's
    // tone leaves the marks, and as their composite, which frames put back.
    std::unique_ptr<tarnel::paint::KeptLayer> _image_layer;
    std::unique_ptr<tarnel::paint::KeptLayer> _marks_layer;
    std::unique_ptr<tarnel::paint::KeptLayer> _under_layer;
    std::unique_ptr<tarnel::paint::KeptLayer> _over_layer;
    std::optional<QImage> image;          // the image last given to setImage; none after setActivePiece
    std::optional<QPointF> _last_drag_pos = QPointF(0.0, 0.0);  // widget pixels
    QPointF _pixmap_offset{0.0, 0.0};     // the pan, image pixels
    // [0]: a left-button drag of the view in move mode is under way;
    // [1]: a middle- or right-button drag of the view (any mode).
    std::array<bool, 2> _dragging{false, false};

    // --- interaction flags: exactly one is on after every enable operation
    bool move_mode = true;
    bool draw_eval_region_mode = false;
    bool edit_eval_region_mode = false;
    bool select_cell_box_mode = false;
    bool annotate_cell_box_mode = false;
    bool edit_cell_box_mode = false;
    bool select_synapse_mode = false;
    bool annotate_synapse_mode = false;
    bool edit_synapse_mode = false;
    // Display flags; nothing draws by them.
    bool show_cell_boxes_mode = true;
    bool show_cell_type_mode = true;
    bool annotating_freq_mode = false;
    bool edit_freq_mode = false;
    bool live_eval_mode = false;

    // --- live evaluation --------------------------------------------------
    std::vector<double> live_eval_square{0, 0, 255, 255};  // [x0, y0, x1, y1]
    std::optional<QPointF> past_live_eval_mouse_pos;       // during a drag of the square

    // --- render settings: colours opaque unless an alpha is given; strokes in
    // screen pixels; transparencies are the alpha the painting puts on the
    // matching colour. Construction defaults: those of RenderStyleDict.
    RenderHintDict render_hints;
    QColor ihc_color;
    QColor ohc_color;
    QColor eval_region_color;
    QColor basal_point_color;
    QColor apex_point_color;
    QColor freq_line_color;
    int freq_line_stroke = 0;
    int ihc_stroke = 0;
    int ohc_stroke = 0;
    int ohc_transparency = 0;
    int ihc_transparency = 0;
    int eval_region_stroke = 0;
    int eval_region_transparency = 0;

    // --- annotation ---------------------------------------------------------
    std::string _cell_type = "IHC";  // type of the next cell drawn

    // --- gesture state, from a press to its release or double-click ---------
    std::optional<QPointF> _cell_box_corner_0;  // annotate-cell-box: where the new box started
    std::optional<QPointF> _cell_box_corner_1;  // its opposite corner, following the pointer
    std::optional<int> _cell_held_edge;         // edit-cell-box: bbox element the grabbed edge sets
    std::optional<tarnel::Coords<4>> _cell_bbox_start;  // the box when a drag of its centre began
    std::optional<decltype(Cell::bbox)> _cell_bbox_at_grab;  // the box when any drag of it began
    std::shared_ptr<Cell> _cell_to_edit;
    std::optional<Cell::Point> _opposite_corner_of_editable_box;
    bool _is_drawing_eval_region = false;
    std::optional<QPointF> _eval_mouse_position;  // widget pixels
    // A vertex of a piece's evaluation region being dragged, and the piece
    // the drag began on: the drag writes into that piece alone and ends
    // there, whichever piece is shown meanwhile.
    struct RegionVertexDrag {
        std::weak_ptr<Piece> piece;
        std::size_t index = 0;
    };
    std::optional<RegionVertexDrag> _region_vertex_drag;
    std::optional<QPointF> _select_region_corner_0;  // rubber band
    std::optional<QPointF> _select_region_corner_1;
    std::vector<double> _synapse_pos_0;  // [x, y] or empty
    std::vector<double> _synapse_pos_1;
    Piece::Path _freq_path_buffer;  // vertices of the path being drawn
    Piece::Path _freq_path;         // scratch list of the double-click that finishes a path
    std::vector<double> _freq_mouse_pos;  // [x, y] or empty
    // A vertex of a piece's frequency path being dragged: the piece the drag
    // began on (it writes there alone and ends there, whichever piece is
    // shown meanwhile), the vertex, the path at the press (put back when the
    // drag ends on a path no document could hold), and the stamp the path
    // took at the drag's last write: a path of another stamp was replaced
    // under the drag (cleared, given anew) and is no longer the drag's.
    struct FreqVertexDrag {
        std::weak_ptr<Piece> piece;
        std::size_t index = 0;
        Piece::Path at_grab;
        std::uint64_t stamp = 0;
    };
    std::optional<FreqVertexDrag> _freq_vertex_drag;

    // --- evaluation window ------------------------------------------------
    std::optional<tarnel::Coords<4>> _eval_window;  // [x, y, w, h]; none: no window

    // --- gesture state, continued --------------------------------------------
    std::shared_ptr<Synapse> _synapse_to_edit;
    std::optional<int> _keypoint_index_of_edit;  // 0: pos0, 1: pos1

    // --- zoom and pointer ---------------------------------------------------
    double scale = 1.0;
    QPointF mouse_position{0.0, 0.0};  // widget pixels, last mouse move

    FrequencyServices _frequency_services;

    // --- view geometry (canvas_view.cpp) ---------------------------------
    // Zooms about the widget centre; a factor that is not positive and finite,
    // or one past a zoom limit, is refused as 1.0. Emits rescaled, repaints.
    void zoomBy(double scalefactor);
    void zoomIn();
    void zoomOut();
    void zoomReset();
    void zoomToScreen();
    void resetImageToViewport();
    std::vector<double> getCurrentWindowCoords() const;  // [x0, y0, x1, y1], image pixels
    QPointF _get_viewport_size() const;
    // Image pixels of a widget point, and back.
    QPointF to_image(const QPointF& widget_point) const;
    QPointF to_widget(const QPointF& image_point) const;

    // --- active piece and displayed image (canvas_view.cpp) -----------------
    void setActivePiece(const std::shared_ptr<Piece>& piece, bool goto_cell = false);
    void setImage(const QImage& image);
    void resetImageViewer();
    void adjustImage(const ChannelAdjustmentPtr& c);
    void adjustImage(const ChannelAdjustmentList& c);
    void resetPixmapFromActivePiece();

    // --- interaction modes (canvas_modes.cpp) -------------------------------
    void enableMoveMode();
    void enableAnnotateCellBoxMode();
    void enableEditCellBoxMode();
    void enableDrawEvalRegionMode();
    void enableEditEvalRegionMode();
    void enableSelectBoxMode();
    void enableSelectSynapseMode();
    void enableEditSynapseMode();
    void enableAnnotateSynapseMode();
    void enableLiveEvalmode();
    void enableAnnotateFreqMode();
    void enableEditFreqMode();
    // RuntimeError "UNKOWN MODE" when no interaction flag is on.
    void emitCurrentMode();
    void disableAllInteractivityModes();
    void toggleShowCellBoxesMode();
    void toggleShowCellTypeMode();
    void resetAllAnnotationState();
    // Ends the drawing of the evaluation region: clears the drawing state,
    // tiles the active piece's region and emits updated_state. A tiling that
    // fails is reported and leaves the region untiled.
    void _close_eval_region();
    // Tiles `piece`'s evaluation region by the piece's tile rule.
    // Returns false, after reporting why (a diagnostic line and
    // evalRegionNotTiled) and leaving the region untiled, when the tiling fails.
    bool _tile_eval_region(Piece& piece);

    // --- render settings (canvas_settings.cpp) --------------------------
    // Colour texts go through hex_to_qcolor; a bad text raises ValueError,
    // keeping what was assigned before it, and does not repaint.
    void setRenderParams(const RenderStyleDict& style_dict);
    void resetRenderParams();
    // A list that does not hold four numbers sets no window.
    void setEvalWindow(std::vector<double> window);
    void clearEvalWindow();

    // --- edits of the active piece (canvas_edits.cpp) ---------------------
    // Without an active piece each of these does nothing and says so.
    void addGTCellToParent(std::optional<PathPoints> verticies = std::nullopt,
                           std::optional<std::vector<double>> bbox = std::nullopt);
    void addSynapseToParent(double x0, double y0, double x1, double y1);
    void deleteActiveChildren();
    void clearROI();
    void clearFreqPath();
    void reverseFreqPath();
    // The smallest id, 0 or more, that is not a key of the piece's candidates.
    static std::int64_t _free_child_id(const Piece& piece);

public slots:
    void setRenderHint(const RenderHintDict& hint);
    // "OHC" or "IHC"; any other text is refused with a diagnostic line.
    void setAnotatingCellType(const QString& type);

signals:
    void rescaled(double factor);
    void updated_state();
    void children_removed(std::vector<std::shared_ptr<StateItem>> children);
    void mouse_position_signal(std::vector<double> position);
    void selected_child_changed(std::vector<std::shared_ptr<StateItem>> children);
    void liveUpdateRegionChanged(std::vector<double> square);
    void modeChanged(QString mode);
    void tonotopyPathEdited(bool edited);
    // A path drawn or a vertex dragged gave a path the saved document could
    // not hold (one that cannot be sampled); the earlier path is back. The
    // sentence says why, for the window to show.
    void freqPathRefused(QString message);
    // A closed or edited evaluation region could not be tiled (its piece's
    // pixel size gives no tiles): why, for the window to say.
    void evalRegionNotTiled(QString reason);

protected:
    // --- painting (canvas_paint*.cpp) -----------------------------------
    // Draws the whole canvas on `device`: the image, then the layers the
    // render hints and the mode call for, then the evaluation window. The
    // frame has a painter of its own (`painter`), ended on every path, so a
    // frame that fails leaves nothing begun for the next one. On a 32-bit
    // raster image (a window's backing store, QWidget::render into an image)
    // the layers under and over the drawing aids are kept (canvas_layers.h)
    // unless `_keeps_layers` is off; other devices get every layer drawn.
    void _paint_frame(QPaintDevice* device);
    // A frame drawn straight on the painter's device, or composed of the
    // kept layers for `device`.
    void _paint_straight_frame();
    void _paint_kept_frame(const tarnel::paint::LayerDevice& device);
    bool _keeps_layers = true;
    // Whether the last frame painted on the window's backing store was of kept layers.
    bool _window_frame_kept = false;
    // The three parts of a frame, each running its layers in frame order on
    // `painter`: under the drawing aids, the aids, over them.
    void _paint_under_aids();
    // Its two parts: the image, and the marks over it.
    void _paint_under_image();
    void _paint_image_pixels();  // the image layer's drawing: the pixmap alone
    void _paint_under_marks();
    void _paint_aids();
    void _paint_over_aids();
    // The widget pixels the aids cover, with room for the pens and the
    // device's rounding; none where that is not bound (a synapse being drawn
    // crosses the widget aslant, and a clip may move a slanted line's pixels).
    std::optional<QRegion> _aids_region() const;
    // What a pointer move may change besides the aids: the kept layers'
    // inputs and the pan. Equal before and after a move, only the aids changed.
    std::array<std::uint64_t, 3> _inputs_but_aids() const;
    // A pointer move's repaint: only the aids before and after it where the
    // layers are kept and nothing else changed; the whole widget otherwise.
    void _update_after_move(const std::array<std::uint64_t, 3>& inputs_before,
                            const std::optional<QRegion>& aids_before);
    // Their steps as kept layers draw them: the marks before the cells' lines
    // to the path, and those lines (banded); the cells' dots and labels, their
    // synapses and boxes (banded), and the evaluation region and window over them.
    void _paint_marks_before_lines();
    void _paint_cell_lines();
    void _paint_over_labels();
    void _paint_over_cells();
    void _paint_over_regions();
    // The colours each kept layer's drawing left behind (its layers write
    // their alpha into them), taken up again when it is put back.
    std::optional<std::array<QColor, 3>> _under_colours, _over_colours;
    // Brings a kept layer to this frame, drawing `steps` on it when its key,
    // pan or device changed; returns whether it drew. A layer is drawn in
    // steps, in order: banded steps in `bands` bands side by side on the
    // band workers (steps banded one after another drawn by each band in
    // turn), the others whole on the first worker (`bands` 0: every step
    // whole, on this thread). `left`: the colours its drawing left
    // behind, for a layer that writes them (null: one that does not).
    struct LayerStep {
        void (PieceViewerWidget::*draw)();
        bool banded;
    };
    bool _bring_layer(tarnel::paint::KeptLayer& layer, std::uint64_t key, QPointF pan,
                      const tarnel::paint::LayerDevice& device, const std::vector<LayerStep>& steps,
                      std::optional<std::array<QColor, 3>>* left, int bands);
    // A kept layer drawn whole (cleared first), or only its `parts` (device
    // pixels: what a threshold step reached), each drawn as a band is;
    // `colours` go in as the drawing finds them and come out as it leaves
    // them. `labels`: the layer over the aids, whose first step draws the
    // cells' dots and labels, drawn after a threshold step from kept labels
    // (_labels_pass).
    struct LabelsPass;
    void _draw_layer_whole(QImage& layer, const tarnel::paint::LayerDevice& device,
                           const std::vector<LayerStep>& steps, std::array<QColor, 3>& colours, int bands,
                           const LabelsPass* labels = nullptr);
    // Drawing a layer whole: a step drawn whole on the layer (by the first
    // worker, or on this thread), a run of banded steps drawn by each band
    // in turn, and one band's run on its own image, returning the colours it
    // left (canvas_paint_bands.cpp). `first`: the run starts with the
    // layer's first step, whose pixels the labels' pass may keep.
    struct WholeDrawing;
    void _draw_step_whole(WholeDrawing& drawing, const LayerStep& step, bool first);
    void _draw_steps_in_bands(WholeDrawing& drawing, std::span<const LayerStep> steps, bool first);
    std::array<QColor, 3> _draw_band(const WholeDrawing& drawing, int k, std::span<const LayerStep> steps, bool first);
    void _draw_layer_parts(QImage& layer, const tarnel::paint::LayerDevice& device,
                           const std::vector<LayerStep>& steps, std::array<QColor, 3>& colours,
                           const std::vector<QRect>& parts);
    // Many parts, drawn by bands of rows, each band the marks that reach its parts.
    void _draw_layer_tiles(QImage& layer, const tarnel::paint::LayerDevice& device,
                           const std::vector<LayerStep>& steps, std::array<QColor, 3>& colours,
                           const std::vector<QRect>& parts);
    // What a painter of a kept layer begins with, as one begun on the widget
    // does: the widget's corner on the layer (widget pixels, layer_place),
    // its area (the clip), font and pen.
    struct LayerPainting {
        QPointF place;
        QRect widget;
        QFont font;
        QPen pen;
    };
    LayerPainting _layer_painting(const tarnel::paint::LayerDevice& device) const;
    // Draws `steps` on `on`, each with a painter of its own begun as `how`,
    // with what `band` holds (its area, colours and label layouts).
    void _draw_steps(QImage& on, const LayerPainting& how, std::span<const LayerStep> steps,
                     tarnel::paint::BandState& band);
    // Band k's own image, of the layer's size and format.
    QImage& _band_image(int k, const QImage& layer);
    // The widget's pixels on a kept layer of `device`.
    QRect _widget_on_layer(const tarnel::paint::LayerDevice& device) const;
    // Painter units of a kept layer's drawing (image pixels plus the pan) to its device pixels.
    QTransform _painter_to_device(const tarnel::paint::LayerDevice& device) const;
    // The painter units of `part` (device pixels), with a device pixel
    // around it for rounding.
    QRectF _painter_area(const QRect& part, const tarnel::paint::LayerDevice& device) const;
    void _take_colours(const std::array<QColor, 3>& colours);
    // Lays the widget's part `layer_area` of a kept layer on the painter's
    // device at `widget_area`, as drawImage lays it, in `bands` bands of rows
    // side by side.
    void _lay_on_device(const QImage& layer, const QRectF& widget_area, const QRectF& layer_area, int bands);
    // How many bands a kept layer is drawn in on `device`, at most `_most_bands`.
    int _layer_bands(const tarnel::paint::LayerDevice& device);
    // The band workers, `workers` of them (made at the first kept frame, one
    // a core but this one's, unless made before).
    void _start_band_workers(int workers);
    // The rows (widget pixels) where `bands` bands of a layer meet, from 0 to
    // the height, each band holding about as many cells.
    std::vector<int> _band_edges(int bands);
    std::optional<std::vector<int>> _frame_edges;  // this frame's, once found
    int _most_bands = 8;
    // The held colours and label layouts as the layer being drawn reaches
    // them: the canvas's own, or the copies of the band this thread draws.
    QColor& _ihc_held();
    QColor& _ohc_held();
    QColor& _region_held();
    tarnel::paint::LabelCache& _labels_held();
    // The image window (as getCurrentWindowCoords) whose marks the layer
    // being drawn shows: the view's, or, in a band, the part of it within
    // `reach` image pixels of the band's pixels (each side its own).
    std::vector<double> _window_drawn(double reach) const;
    std::vector<double> _window_drawn(const QMarginsF& reach) const;
    // Whether a mark whose ink lies within `bounds` ([low x, low y, high x,
    // high y], image pixels) widened by `reach` reaches the tiles the layer
    // being drawn draws, where it draws only some.
    bool _reaches_drawn(const std::array<double, 4>& bounds, double reach) const;
    // Leaves in `places` only the marks (places in `bounds`) that reach them.
    void _keep_reaching_drawn(std::vector<std::size_t>& places, const std::vector<std::array<double, 4>>& bounds,
                              double reach) const;
    // Where the layer being drawn draws only some tiles, those tiles as
    // windows (image pixels, as _window_drawn gives) widened by `reach`: a
    // mark whose bounds touch none cannot reach them. None otherwise.
    std::optional<std::vector<std::vector<double>>> _tiles_drawn(double reach) const;
    // The same, and within `window` (_window_drawn(reach)) widened by `reach`.
    bool _reaches_window_drawn(const std::array<double, 4>& bounds, const std::vector<double>& window,
                               double reach) const;
    // The active piece's marks as the layers walk them (gui/canvas/cell_index.h),
    // gathered anew on this thread after a change of the items; a band only
    // reads them. Needs an active piece.
    const tarnel::paint::CellIndex& _cell_index();
    std::unique_ptr<tarnel::paint::CellIndex> _cells;
    std::uint64_t _cells_revision = 0;  // the items' revision it was brought at
    // The canvas's clicks that changed the selection alone
    // (gui/canvas/selection_run.h), and the active piece's selection as the
    // last frame of kept layers drew it, at the items' revision then.
    tarnel::paint::SelectionRun _selection_run;
    struct DrawnSelection {
        const Piece* piece = nullptr;
        std::uint64_t revision = 0;
        std::vector<std::int64_t> ids;
    };
    std::optional<DrawnSelection> _drawn_selection;
    // The layers draw on `painter` while a frame has it begun and scaled by
    // `scale`; image point p is drawn at p + _pixmap_offset. They change no
    // annotation; their one lasting effect is the alpha they write into
    // ihc_color, ohc_color and eval_region_color. Virtual so that tests can
    // log which layers a frame runs.
    virtual void _paint_pixmap();
    virtual void _calculate_center_ratio();
    virtual void _paint_select_box();
    virtual void _paint_center_cross();
    virtual void _paint_cell_annotation_boxes();
    virtual void _paint_bboxes();
    virtual void _paint_synapses();
    virtual void _paint_annotate_synapses();
    virtual void _paint_freq_region();
    virtual void _paint_cell_to_freq_path();
    virtual void _paint_eval_region();
    virtual void _paint_eval_window();
    virtual void _paint_live_bboxes();
    virtual void _paint_live_region();
    virtual void _paint_cell_diagnostic();
    // The image windows that hold every cell whose dot (within `dot_reach`
    // of it) or label `reach` lets show in the layer being drawn.
    std::vector<std::vector<double>> _diagnostic_windows(const tarnel::paint::LabelReach& reach, double dot_reach);
    // Overlays that no frame draws; they expect a frame's painter. The mode
    // text raises RuntimeError "UNKOWN MODE" when no interaction flag is on.
    void _paint_current_mode();
    void _paint_active_synapse();
    void _paint_center_cross_overlay();
    void _paint_pixmap_corner_coords_overlay();
    // The short name of the current mode ("MOVE", …); null when no flag is on.
    const char* _mode_name() const;
    // Where the viewport centre lies on the image, per axis as a fraction of
    // the pixmap's size; kept by every frame that has a pixmap.
    std::optional<QPointF> _current_center_ratio;
    // Hashes of what the kept layers are drawn from (canvas_paint_inputs.cpp),
    // every input but the pan, on `device`.
    struct LayerKeys {
        std::uint64_t image, marks, over;
    };
    // `revision`: the items' revision to take them at (none: the current one).
    LayerKeys _layer_keys(const tarnel::paint::LayerDevice& device,
                          std::optional<std::uint64_t> revision = std::nullopt) const;
    // A frame after a threshold step whose only change since the kept marks
    // and layer over the aids is that step: the layers' keys before it and
    // the parts (device pixels) the cells it accepted or dropped can reach.
    // After a selection changed by the canvas's clicks alone, the parts
    // its changed marks reach; the marks under the aids show no selection
    // and stay as they are.
    struct StepRedraw {
        LayerKeys before;
        std::vector<QRect> parts;
        bool marks_in_parts = false;  // the marks layer was drawn anew only there
        bool marks_same = false;      // the marks layer's pixels are those drawn before
    };
    std::optional<StepRedraw> _frame_step;  // this frame's, if any
    std::optional<StepRedraw> _threshold_step_redraw(const tarnel::paint::LayerDevice& device);
    std::optional<StepRedraw> _selection_step_redraw(const tarnel::paint::LayerDevice& device);
    // The device pixels the selection's marks (box, diagonals, handles) of
    // `cells` reach on a kept layer, as _cells_reach gives them.
    std::optional<std::vector<QRect>> _selection_reach(const std::vector<const Cell*>& cells,
                                                       const tarnel::paint::LayerDevice& device);
    // The layer over the aids drawn whole in a frame after a threshold step
    // and nothing else: its pixels start as those of kept labels (`from`;
    // none: cleared), over which the labels step draws the dots and labels
    // of the cells with a box from `cells_from` on; the pixels the labels
    // leave are kept in `keep` (none: `from` holds them).
    struct LabelsPass {
        const QImage* from = nullptr;
        std::size_t cells_from = 0;
        QImage* keep = nullptr;
        int from_kept = -1, keep_kept = -1;  // which of _kept_labels they are
        std::uint64_t revision = 0;         // the items' revision drawn
        bool drawn = false;                 // set where the layer was drawn so
    };
    std::optional<LabelsPass> _frame_labels;  // this frame's, if any
    // The last two such drawings' labels (gui/canvas/kept_labels.h).
    std::array<tarnel::paint::KeptLabels, 2> _kept_labels;
    std::optional<LabelsPass> _labels_pass(const tarnel::paint::LayerDevice& device, QPointF pan);
    // Takes the labels a frame's pass kept as the last ones.
    void _keep_labels(const LabelsPass& pass);
    // The device pixels the marks of `cells` can reach on a kept layer, as
    // tiles merged into rectangles; none when they cover so much of the
    // widget that drawing it whole costs less.
    std::optional<std::vector<QRect>> _cells_reach(const std::vector<std::shared_ptr<Cell>>& cells,
                                                   const tarnel::paint::LayerDevice& device);
    // Brings the image layer (beside the marks when they are drawn in
    // bands) and the marks layer to this frame; returns whether either drew.
    bool _bring_image_and_marks(const tarnel::paint::LayerDevice& device, const LayerKeys& keys, QPointF pan,
                                int bands);
    // What the marks layers read, gathered before any band draws.
    void _gather_marks(int bands);
    // Brings the composite under the aids to this frame: the image layer with
    // the marks layer over it, composed anew (in `bands` bands of rows side by
    // side) when either was drawn; after a threshold step that drew the marks
    // only in parts, only there. Returns whether it composed anything.
    bool _compose_under(bool part_drawn, const LayerKeys& keys, QPointF pan, const tarnel::paint::LayerDevice& device,
                        int bands);
    std::uint64_t _annotations_key(std::optional<std::uint64_t> revision = std::nullopt) const;
    void paintEvent(QPaintEvent* event) override;

    // --- mouse (canvas_mouse*.cpp) ----------------------------------------
    // The frame (canvas_mouse.cpp): pans with the middle or right button in
    // every mode and with the left button in move mode, zooms with the wheel,
    // reports the pointer, and offers each event to the interaction modes in a
    // fixed order; every mode step runs on its own, so one that fails is
    // reported and the others and the handler's end still run.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    // The steps of the interaction modes, each given the event's image point
    // (and, where it keeps it, the widget point). Steps that work on the
    // active piece do nothing while there is none.
    // Cell boxes (canvas_mouse_cell_box.cpp).
    void _press_draw_cell_box(const QPointF& at);
    void _move_draw_cell_box(const QPointF& at);
    void _release_draw_cell_box(const QPointF& at);
    void _press_edit_cell_box(const QPointF& at);
    void _move_edit_cell_box(const QPointF& at);
    void _release_edit_cell_box();
    // Holds `cell` for a corner or edge drag and makes it the piece's only
    // selected child; reports the change.
    void _grab_cell_alone(const std::shared_ptr<Cell>& cell);
    // Selection (canvas_mouse_selection.cpp). `_select_alone` makes `cell`
    // the active piece's only selected child and notes the change in
    // `_selection_run`.
    void _select_alone(const Cell& cell);
    void _press_select(const QPointF& at);
    void _move_select(const QPointF& at);
    void _release_select(const QPointF& at);
    // Synapses (canvas_mouse_synapse.cpp).
    void _press_draw_synapse(const QPointF& at);
    void _move_draw_synapse(const QPointF& at);
    void _release_draw_synapse(const QPointF& at);
    void _press_edit_synapse(const QPointF& at);
    void _move_edit_synapse(const QPointF& at);
    void _release_edit_synapse();
    // Evaluation region (canvas_mouse_region.cpp).
    void _press_draw_eval_region(const QPointF& at, const QPointF& widget_at);
    void _move_draw_eval_region(const QPointF& widget_at);
    void _double_click_eval_region();
    void _press_edit_eval_region(const QPointF& at);
    void _move_edit_eval_region(const QPointF& at);
    void _release_edit_eval_region();
    // Frequency path (canvas_mouse_path.cpp).
    void _press_draw_freq_path(const QPointF& at);
    void _move_draw_freq_path(const QPointF& at);
    void _double_click_freq_path();
    void _press_edit_freq_path(const QPointF& at);
    void _move_edit_freq_path(const QPointF& at);
    void _release_edit_freq_path();
    // Live evaluation square (canvas_mouse_live.cpp).
    void _press_live_square(const QPointF& at);
    void _move_live_square(const QPointF& at);
    void _release_live_square();

    // A new region or path replaces the piece's old one from its first
    // vertex on; what the piece had is kept here until the new drawing is
    // finished, and put back when it is abandoned (Escape, a mode switch), so
    // a stray click loses nothing.
    struct EvalRegionBeforeDrawing {
        std::weak_ptr<Piece> piece;
        std::vector<QPointF> region;
        std::vector<SquareTile> tiles;
        std::optional<tarnel::Number> pixel_size;  // the size the tiles were made by
    };
    struct FreqPathBeforeDrawing {
        std::weak_ptr<Piece> piece;
        std::optional<Piece::Path> path;
    };
    std::optional<EvalRegionBeforeDrawing> _eval_region_before_drawing;
    std::optional<FreqPathBeforeDrawing> _freq_path_before_drawing;
    // Puts the kept region or path back on the piece it came from (when that
    // piece is still alive) and forgets it; `unless_active`: not when that
    // piece is the active one (a finished drawing went there).
    void _restore_eval_region_before_drawing(bool unless_active = false);
    void _restore_freq_path_before_drawing(bool unless_active = false);
    // Whether a mode switch abandons the region under way instead of closing
    // it: fewer than three vertices enclose nothing, and an earlier region
    // of the piece is waiting to come back.
    bool _eval_region_drawing_is_stray() const;
    // Drops the region under way (the Escape reset, a stray drawing) and
    // brings back the earlier one; a vertex drag ends as its release ends
    // it. Leaves every region field as at rest.
    void _drop_eval_region_drawing();
    // The pieces a region under way has vertices on (the piece shown may
    // change during the drawing), each marked `eval_region_unfinished` so
    // that nothing tiles it before it is closed; the drawing's end clears
    // the marks.
    std::vector<std::weak_ptr<Piece>> _eval_region_drawn_on;
    void _mark_eval_region_unfinished();
    void _clear_eval_region_unfinished();
    // Gives every cell of `piece` its line to the piece's path again.
    static void _refresh_lines_to_path(const std::shared_ptr<Piece>& piece);
    // Ends a vertex drag of the path on the piece it began on, however it
    // ends (the release, a mode switch, Escape, another piece shown): a path
    // the saved document could not hold is put back as it was at the press,
    // and freqPathRefused says why; the cells get their lines to the path
    // kept, and tonotopyPathEdited tells of it. A drag whose piece is gone,
    // or whose path was replaced under it, is forgotten and touches nothing.
    void _end_freq_vertex_drag();
    // Ends a vertex drag of the evaluation region, however it ends (the
    // release, a mode switch, Escape, another piece shown): the region of the
    // piece it began on is tiled again, if that piece lives.
    void _end_region_vertex_drag();
    // Ends a cell box edit (a corner, an edge or the centre dragged), however
    // it ends (the release, a mode switch, Escape, another piece shown): a
    // box the drag changed marks its cell edited and gives the cell its line
    // to its own piece's path again. Clears every cell box field, a box
    // being drawn with them. Returns whether a changed box was recorded.
    bool _end_cell_box_edit();
    // Another piece shown (or none): the drags begun on the piece left end
    // there as their release ends them, and a box, synapse or rubber band
    // being drawn, whose first corner lies on that piece, is dropped.
    void _end_drags_on_piece_left();

private:
    // Runs one enable operation: every mode off, `flag` on, `between` (if
    // any), the mode announced, a repaint.
    void _enable_mode(bool PieceViewerWidget::*flag, const std::function<void()>& between = {});
    // The pixmap made anew from the active piece's display: its tables of
    // levels, which cost no pass over the image.
    void _rebuild_pixmap();
    // Assigns the render style fields in the order setRenderParams promises.
    void _apply_style(const RenderStyleDict& style_dict);
    void _clear_cell_box_state();
    // Says on standard output that `operation` needs an image; returns
    // whether there is an active piece.
    bool _has_active_piece(const char* operation) const;
};
