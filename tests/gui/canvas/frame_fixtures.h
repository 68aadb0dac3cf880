#pragma once
// A shown canvas driven as the user drives it, what its window shows, and
// the frame a fresh canvas draws cold for the same view. The canvas sits in
// a window of its own off the window's corner, as the main window places it
// (at a fractional device pixel ratio, on part of a device pixel), and the
// pointer moves by whole device pixels, as a pointer on a screen does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gui/canvas.h"
#include "gui/canvas/rgb32_image.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/gui/canvas/mouse_fixtures.h"

namespace canvas_test {

// A piece on a noisy image with its frequency path, each cell with its line
// to it, an evaluation region cut into tiles, three selected cells and a
// few synapses, and cells of scores from 0.42 to 1 (some of them with a
// frequency, some ground truth) laid out in one of two ways.
struct CellScene {
    enum class Layout {
        // Boxes in a grid of columns × rows, as boxes imported from a VOC
        // file tile a piece, each a little off the grid, with the path in
        // passes between every fourth row (short lines to it).
        grid,
        // Cells of every size anywhere, the path winding across the image
        // (long lines to it, crossing the view's edges).
        scattered,
    };
    std::shared_ptr<Cochlea> cochlea = std::make_shared<Cochlea>(0, nullptr);
    std::shared_ptr<Piece> piece;
    std::string name;

    CellScene(std::string scene_name, std::int64_t side, int columns, int rows, Layout layout, unsigned seed,
              std::int64_t channels = 3)
        : name(std::move(scene_name)) {
        std::vector<std::uint8_t> values(static_cast<std::size_t>(side * side * channels));
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
        piece = std::make_shared<Piece>(tarnel::ImageArray::from_values(side, side, channels, std::move(values)),
                                        "scene.tif", 0, cochlea);
        cochlea->add_child(piece);
        const double s = static_cast<double>(side), pitch_x = s / columns, pitch_y = s / rows;
        Piece::Path path;
        if (layout == Layout::grid) {
            for (int pass = 0; 4 * pass + 2 < rows; ++pass) {
                const double y = (4 * pass + 2) * pitch_y;
                path.push_back({pass % 2 ? s : 0.0, y});
                path.push_back({pass % 2 ? 0.0 : s, y});
            }
        } else {
            for (int k = 0; k <= 40; ++k) path.push_back({s * k / 40.0, s * (0.5 + 0.3 * std::sin(k * 0.7))});
        }
        piece->freq_path = path;
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<StateItem::Ptr> cells;
        std::int64_t id = 0;
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < columns; ++col, ++id) {
                double x, y, w, h;
                if (layout == Layout::grid) {
                    w = pitch_x * (0.55 + 0.25 * unit(random)), h = pitch_y * (0.55 + 0.25 * unit(random));
                    x = col * pitch_x + unit(random) * (pitch_x - w), y = row * pitch_y + unit(random) * (pitch_y - h);
                } else {
                    w = 6 + unit(random) * 150, h = 6 + unit(random) * 150;
                    x = unit(random) * (s - w), y = unit(random) * (s - h);
                }
                // Most at whole pixels, as a file of whole numbers gives them.
                if (id % 4) x = std::round(x), y = std::round(y), w = std::round(w), h = std::round(h);
                auto cell = std::make_shared<Cell>(id, piece, 0.42 + 0.58 * unit(random),
                                                   std::vector<double>{x, y, x + w, y + h}, row % 4 ? "OHC" : "IHC");
                if (id % 3 == 1) cell->frequency = 2.0 + unit(random) * 60.0;
                if (id % 11 == 0) cell->setGroundTruth(true);
                cells.push_back(cell);
            }
        // Each gets its line to the path on its way in.
        piece->add_children(cells);
        piece->selected = {3, 4 * columns + 5, id / 2};
        for (int k = 0; k < 12; ++k) {
            const double x = unit(random) * s, y = unit(random) * s;
            piece->add_child(std::make_shared<Synapse>(x, y, x + unit(random) * 60, y + unit(random) * 60, id++, piece));
        }
        piece->set_eval_region(std::vector<QPointF>{{s * 0.1, s * 0.1}, {s * 0.9, s * 0.15}, {s * 0.8, s * 0.9}});
        std::vector<SquareTile> tiles;
        for (int k = 0; k < 16; ++k)
            tiles.push_back({s * (0.15 + 0.17 * (k % 4)), s * (0.2 + 0.17 * (k / 4)), s * 0.16, s * 0.16});
        piece->set_eval_region_boxes(std::move(tiles));
    }
};

// The piece as the user met it: a 4096² image with about 20,000 boxes of a VOC grid.
inline CellScene& user_scene() {
    static CellScene scene("the user's grid", 4096, 142, 141, CellScene::Layout::grid, 3);
    return scene;
}
// Thousands of cells packed the same way on a smaller image.
inline CellScene& dense_scene() {
    static CellScene scene("dense", 1024, 36, 36, CellScene::Layout::grid, 4);
    return scene;
}
// A few cells of every size on a 2048² image.
inline CellScene& sparse_scene() {
    static CellScene scene("sparse", 2048, 10, 8, CellScene::Layout::scattered, 5);
    return scene;
}

// At microscopy scale: the least square image whose width at four screen
// pixels an image pixel passes the 32,767 device pixels the engine's fixed
// point holds, at the screen's device pixel ratio (8192² at ratio 1, 5462² at
// 1.5, 4096² at 2), so a 4x zoom draws it through the engine; of one channel
// (a third of the memory and of the time under the sanitizers). Thousands of
// cells of every size, down to a fraction of a screen pixel at the fit of a
// small canvas, where their labels pile up.
inline CellScene& large_scene() {
    static CellScene scene("large", static_cast<std::int64_t>(32767 / (4.0 * qApp->devicePixelRatio())) + 1, 45, 45,
                           CellScene::Layout::scattered, 6, 1);
    return scene;
}

// Where the canvas sits in its window.
inline const QPoint kCanvasPlace(3, 5);

// A canvas of `size` at `place` in a window of its own, of an even size,
// which every ratio of these tests takes to whole device pixels.
struct CanvasInWindow {
    QWidget window;
    PieceViewerWidget* canvas;

    explicit CanvasInWindow(QSize size, PieceViewerWidget* shown = new PieceViewerWidget(nullptr),
                            QPoint place = kCanvasPlace)
        : canvas(shown) {
        canvas->setParent(&window);
        canvas->setGeometry(QRect(place, size));
        const QSize around = size + QSize(place.x() + kCanvasPlace.x(), place.y() + kCanvasPlace.y());
        window.resize((around.width() + 1) / 2 * 2, (around.height() + 1) / 2 * 2);
    }
};

// The canvas on `scene`, shown, fitted to the window, with labels on or off.
struct ShownCanvas : CanvasInWindow {
    ShownCanvas(CellScene& scene, QSize size, bool labels) : ShownCanvas(scene.piece, size, labels) {}
    ShownCanvas(const std::shared_ptr<Piece>& piece, QSize size, bool labels, QPoint place = kCanvasPlace,
                PieceViewerWidget* shown = new PieceViewerWidget(nullptr))
        : CanvasInWindow(size, shown, place) {
        window.show();
        tarnel::testing::process_events_until(
            [&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        canvas->setActivePiece(piece);
        canvas->setRenderHint(RenderHintDict{true, labels, true, true, true});
        settle();
    }
    // Lets the window paint what the last events asked of it.
    void settle() {
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
    }
    // What the window shows: the pixels its backing store holds (the
    // offscreen platform's, an image of the window's device pixels).
    QImage on_screen() {
        settle();
        const QPaintDevice* device = window.backingStore()->paintDevice();
        if (device->devType() != QInternal::Image) return QImage();
        const QSize pixels = (QSizeF(window.size()) * ratio()).toSize();
        return static_cast<const QImage*>(device)->copy(QRect(QPoint(0, 0), pixels));
    }
    double ratio() const { return canvas->devicePixelRatioF(); }
    // A point of the canvas at whole device pixels, as near (x, y) as those allow.
    QPointF at_device_pixels(double x, double y) const {
        return QPointF(std::round(x * ratio()), std::round(y * ratio())) / ratio();
    }
};

// A canvas that draws each layer whole rather than in bands side by side
// (which give the same pixels), so that a frame drawn cold lays each label
// out once.
class WholeLayerCanvas : public PieceViewerWidget {
public:
    WholeLayerCanvas() { _most_bands = 1; }
};

// The piece's display buffer with every adjustment finished, as 32-bit pixels.
inline tarnel::paint::ShownImage finished_display(const Piece& piece) {
    return tarnel::paint::ShownImage(tarnel::rgb32_of(piece.get_image_buffer_as_qimage()));
}

// The frame a fresh canvas draws, in a window of its own where `shown` lies
// in its own, for the view `shown` shows: the same piece and pixmap (or
// `pixmap`, where given), zoom, pan, hints, strokes, mode and pointer, drawn cold.
inline QImage cold_frame(const PieceViewerWidget& shown, const tarnel::paint::ShownImage* pixmap = nullptr) {
    CanvasInWindow fresh(shown.size(), new WholeLayerCanvas, shown.pos());
    PieceViewerWidget& c = *fresh.canvas;
    c.active_piece = shown.active_piece;
    c.pixmap = shown.pixmap;
    if (pixmap) c.pixmap = *pixmap;
    c.scale = shown.scale;
    c._pixmap_offset = shown._pixmap_offset;
    c.setRenderHint(shown.render_hints);
    c.ihc_stroke = shown.ihc_stroke;
    c.ohc_stroke = shown.ohc_stroke;
    c.freq_line_stroke = shown.freq_line_stroke;
    c.eval_region_stroke = shown.eval_region_stroke;
    if (shown.annotate_cell_box_mode) c.enableAnnotateCellBoxMode();
    if (shown.edit_cell_box_mode) c.enableEditCellBoxMode();
    c.mouse_position = shown.mouse_position;
    return fresh.window.grab().toImage();
}

// Where two frames differ: how many pixels, within which rectangle, by how
// much at most in a channel; empty where they agree.
inline std::string frame_difference(const QImage& got, const QImage& expected) {
    if (got.size() != expected.size()) {
        std::ostringstream text;
        text << "frames of different sizes: " << got.width() << "x" << got.height() << " against " << expected.width()
             << "x" << expected.height();
        return text.str();
    }
    const QImage a = got.convertToFormat(QImage::Format_ARGB32), b = expected.convertToFormat(QImage::Format_ARGB32);
    int n = 0, most = 0;
    QRect where;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (pa[x] == pb[x]) continue;
            ++n;
            where |= QRect(x, y, 1, 1);
            for (int shift : {0, 8, 16, 24})
                most = std::max(most, std::abs(int((pa[x] >> shift) & 0xff) - int((pb[x] >> shift) & 0xff)));
        }
    }
    if (n == 0) return {};
    std::ostringstream text;
    text << n << " device pixels differ, within " << where.width() << "x" << where.height() << " at " << where.x()
         << "," << where.y() << ", by up to " << most << " levels";
    return text.str();
}

}  // namespace canvas_test
