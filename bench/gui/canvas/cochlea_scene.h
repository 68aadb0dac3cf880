#pragma once
// A piece as the canvas meets it at microscopy scale: a square RGB image, a
// frequency path winding across it in passes, accepted cells lying as hair
// cells do (one row of IHCs above each pass, three of OHCs below, each with
// its short line to the path), three selected cells and an evaluation region
// cut into tiles. `spread_shape` gives the piece users bring at any size: its
// passes spread over the whole image, half its cells carrying a best
// frequency, its region and tiles reaching the image's edges.
#include <QLineF>
#include <QPointF>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"

namespace tarnel::bench {

struct SceneShape {
    std::int64_t side = 4096;  // image pixels, square
    int passes = 16;           // of the path across the image
    int cells = 20000;
    int path_vertices = 5000;
    int tile_columns = 18;     // tiles per row and per column of the region
    double tile_side = 256, tile_pitch = 218;
    double cell_width = 10, cell_height = 12;
    // Scores from (cell_thr, 1]: a threshold step moves a share of the
    // cells in or out; 0 puts every cell straight among the accepted ones.
    double lowest_score = 0;
    // 16-bit samples (their top below 65535, as 12-bit data in a 16-bit
    // file), else 8-bit ones.
    bool uint16 = false;
    // The share of cells that carry a best frequency (every so many in the
    // rows), whose diagnostic labels have a third line.
    double frequency_share = 0;
    // The region over the whole image, its tiles from the top-left corner
    // on (those past the far edges drawn pulled back inside); else within the
    // margin, its tiles from the margin's corner.
    bool region_to_edges = false;
};

// The piece users bring, at side²: bands of four rows (16 passes a 4096 px of
// side, 320 cells a row, so about 20,000 cells at 4096², 82,000 at 16,384²
// and 164,000 at 32,768²) of 12 × 14 px boxes, scores over [0.49, 1), half
// the cells with a best frequency, and the region over the whole image cut
// into 256 px tiles at a 230 px pitch.
inline SceneShape spread_shape(std::int64_t side) {
    SceneShape shape{.side = side, .tile_side = 256, .tile_pitch = 230, .cell_width = 12, .cell_height = 14,
                     .lowest_score = 0.49, .frequency_share = 0.5, .region_to_edges = true};
    shape.passes = static_cast<int>(std::max<std::int64_t>(1, 16 * side / 4096));
    shape.cells = 4 * 320 * shape.passes;
    const double reach = static_cast<double>(side) - shape.tile_side;
    shape.tile_columns = 1 + static_cast<int>(std::max(0.0, std::ceil(reach / shape.tile_pitch)));
    return shape;
}

struct CochleaScene {
    SceneShape shape;
    std::shared_ptr<Cochlea> cochlea = std::make_shared<Cochlea>(0, nullptr);
    std::shared_ptr<Piece> piece;

    double margin() const { return shape.side / 50.0; }
    double pass_gap() const { return (shape.side - 2 * margin()) / shape.passes; }
    // The middle row of pass k.
    double pass_y(int k) const { return margin() + (k + 0.5) * pass_gap(); }

    explicit CochleaScene(SceneShape s) : shape(s) {
        const std::int64_t side = s.side;
        const std::size_t samples = static_cast<std::size_t>(side * side * 3);
        // Filled in place, as a decoder fills the image it hands over: no second copy.
        auto image = [&]() {
            tarnel::ImageArray made(side, side, 3, s.uint16 ? tarnel::DType::uint16 : tarnel::DType::uint8);
            if (s.uint16) {
                std::uint16_t* values = made.data<std::uint16_t>();
                for (std::size_t i = 0; i < samples; ++i)
                    values[i] = static_cast<std::uint16_t>(((i * 2654435761u) >> 16) & 4095);
            } else {
                std::uint8_t* values = made.data<std::uint8_t>();
                for (std::size_t i = 0; i < samples; ++i) values[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
            }
            return made;
        };
        piece = std::make_shared<Piece>(image(), "bench", 0, cochlea);
        const double left = margin(), right = side - margin();

        // Vertices evenly spaced along the winding path.
        std::vector<QPointF> corners;
        for (int k = 0; k < s.passes; ++k) {
            const bool rightwards = k % 2 == 0;
            corners.emplace_back(rightwards ? left : right, pass_y(k));
            corners.emplace_back(rightwards ? right : left, pass_y(k));
        }
        double length = 0;
        for (std::size_t i = 1; i < corners.size(); ++i) length += QLineF(corners[i - 1], corners[i]).length();
        Piece::Path path;
        std::size_t leg = 1;
        double leg_start = 0;
        for (int v = 0; v < s.path_vertices; ++v) {
            const double at = length * v / (s.path_vertices - 1.0);
            while (leg + 1 < corners.size() && at > leg_start + QLineF(corners[leg - 1], corners[leg]).length()) {
                leg_start += QLineF(corners[leg - 1], corners[leg]).length();
                ++leg;
            }
            const QLineF l(corners[leg - 1], corners[leg]);
            const QPointF p = l.pointAt(std::min(1.0, (at - leg_start) / l.length()));
            path.push_back({p.x(), p.y()});
        }
        piece->freq_path = path;

        // Rows above and below each pass, a quarter of the cells in each; each
        // cell's line runs straight to its pass. They reach the piece in a
        // shuffled order, as a detector's scores leave them.
        const double gap = pass_gap();
        const double rows[] = {-0.25 * gap, 0.12 * gap, 0.27 * gap, 0.42 * gap};
        std::vector<std::shared_ptr<Cell>> cells;
        const int per_row = s.cells / (4 * s.passes);
        const double pitch = (right - left) / per_row;
        std::mt19937 random(7);
        std::uniform_real_distribution<double> score(s.lowest_score, 1.0);
        // Every `frequency_every`th cell of a row carries a best frequency.
        const int frequency_every = s.frequency_share > 0 ? std::max(1, static_cast<int>(std::lround(1 / s.frequency_share))) : 0;
        std::int64_t id = 0;
        for (int k = 0; k < s.passes; ++k)
            for (int r = 0; r < 4; ++r)
                for (int i = 0; i < per_row; ++i) {
                    const double cx = left + (i + 0.5) * pitch, cy = pass_y(k) + rows[r];
                    const double w = s.cell_width / 2, h = s.cell_height / 2;
                    std::optional<double> frequency;
                    if (frequency_every > 0 && i % frequency_every == 0)
                        frequency = 2.0 + 60.0 * (k * per_row + i) / (s.passes * per_row);  // kHz, base to apex
                    auto cell = std::make_shared<Cell>(id++, piece, s.lowest_score > 0 ? score(random) : 0.9,
                                                       std::vector<double>{cx - w, cy - h, cx + w, cy + h},
                                                       r == 0 ? "IHC" : "OHC", frequency);
                    cell->set_line_to_path(std::vector<double>{cx, cy, cx, pass_y(k)});
                    cells.push_back(cell);
                }
        std::shuffle(cells.begin(), cells.end(), random);
        if (s.lowest_score > 0) {
            // Through the filter, as detected cells arrive: each gets its line to the path.
            piece->add_children(std::vector<StateItem::Ptr>(cells.begin(), cells.end()));
        } else {
            for (const auto& cell : cells) piece->children.insert_or_assign(cell->id, cell);
        }
        std::vector<std::int64_t> selected;
        for (std::int64_t want : {10, 11, 12})
            if (piece->children.contains(want)) selected.push_back(want);
        piece->selected = selected;

        // The region: the image but a margin (or the whole image), cut into overlapping tiles.
        const double near = s.region_to_edges ? 0.0 : left, far = s.region_to_edges ? static_cast<double>(side) : right;
        piece->set_eval_region(std::vector<QPointF>{{near, near}, {far, near}, {far, far}, {near, far}});
        std::vector<SquareTile> tiles;
        for (int k = 0; k < s.tile_columns * s.tile_columns; ++k)
            tiles.push_back({near + (k % s.tile_columns) * s.tile_pitch, near + (k / s.tile_columns) * s.tile_pitch,
                             s.tile_side, s.tile_side});
        piece->set_eval_region_boxes(std::move(tiles));
    }
};

}  // namespace tarnel::bench
