#pragma once
// A small piece on a cochlea for the information panels' tests, with helpers
// that add cells and synapses as the canvas does (accepted, ground truth).
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/support/test_application.h"

namespace panel_test {

struct Application : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
inline const auto* const application_environment = ::testing::AddGlobalTestEnvironment(new Application);

struct PieceOnCochlea {
    std::shared_ptr<Cochlea> cochlea = std::make_shared<Cochlea>(0, nullptr);
    std::shared_ptr<Piece> piece;

    explicit PieceOnCochlea(tarnel::ImageArray image = tarnel::ImageArray(4, 6, 3, tarnel::DType::uint8),
                            std::int64_t id = 0) {
        piece = std::make_shared<Piece>(std::move(image), "piece.tif", id, cochlea);
        cochlea->add_child(piece);
    }

    // An accepted cell of the piece; `type` is written as given, any text.
    std::shared_ptr<Cell> cell(std::int64_t id, const std::string& type = "OHC",
                               std::vector<double> box = {1, 2, 3, 4}, double score = 1.0) {
        auto c = std::make_shared<Cell>(id, piece, score, std::move(box));
        c->type = type;
        c->setGroundTruth(true);
        piece->add_child(c);
        return c;
    }

    std::shared_ptr<Synapse> synapse(std::int64_t id, const StateItem::Ptr& parent = nullptr) {
        auto s = std::make_shared<Synapse>(1, 2, 3, 4, id, parent ? parent : piece);
        if (parent)
            parent->add_child(s);
        else
            piece->add_child(s);
        return s;
    }
};

}  // namespace panel_test
