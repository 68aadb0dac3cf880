#pragma once
// Shared set-up of the piece tests: an application for the outline rows,
// small images, cells and synapses, and the captured standard output.
#include <gtest/gtest.h>


#include "gui/outline_entry.h"
#include "state/piece.h"
#include "tests/support/test_support.h"

class PieceTest : public ::testing::Test {
protected:
    using Ids = std::vector<std::int64_t>;

    static void SetUpTestSuite() { tarnel::test_support::ensure_application(); }

    // rows × cols × channels of 8-bit samples 50 + (r * 7 + c * 3 + ch * 50) mod 150:
    // every sample changes under a moderate adjustment.
    static tarnel::ImageArray gradient(std::int64_t rows, std::int64_t cols, std::int64_t channels = 3) {
        std::vector<std::uint8_t> v(static_cast<size_t>(rows * cols * channels));
        size_t i = 0;
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t c = 0; c < cols; ++c)
                for (std::int64_t ch = 0; ch < channels; ++ch)
                    v[i++] = static_cast<std::uint8_t>(50 + (r * 7 + c * 3 + ch * 50) % 150);
        return tarnel::ImageArray::from_values(rows, cols, channels, std::move(v));
    }

    static std::shared_ptr<Piece> make_piece(tarnel::ImageArray image = gradient(8, 8), std::int64_t id = 7,
                                             const StateItem::Ptr& parent = nullptr) {
        return std::make_shared<Piece>(std::move(image), "piece.tif", id, parent);
    }

    std::shared_ptr<Cell> cell(std::int64_t id, double score, std::vector<double> box = {0, 0, 10, 10},
                               bool ground_truth = false) const {
        auto c = std::make_shared<Cell>(id, piece, score, std::move(box), "OHC");
        c->setGroundTruth(ground_truth);
        return c;
    }

    std::shared_ptr<Synapse> synapse(std::int64_t id, double score, double x0 = 1, double y0 = 2, double x1 = 3,
                                     double y1 = 4) const {
        return std::make_shared<Synapse>(x0, y0, x1, y1, id, piece, std::any{}, score);
    }

    // The ids shown by the rows under the piece's row, in order.
    Ids row_ids() const {
        Ids out;
        for (int i = 0; i < piece->tree_item->childCount(); ++i)
            out.push_back(static_cast<TreeWidgetItem*>(piece->tree_item->child(i))->get_object_index());
        return out;
    }

    template <typename Map>
    static Ids keys(const Map& map) {
        return map.keys();
    }

    template <typename F>
    static std::string stdout_of(F&& f) {
        return tarnel::test_support::stdout_of(std::forward<F>(f));
    }

    std::shared_ptr<Piece> piece = make_piece();
};
