#pragma once
// Saved annotation documents for the training tests, written the way the
// workbench saves them.
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "state/save.h"
#include "state/synapse.h"
#include "utils/image_array.h"

namespace train_fixtures {

struct CellSpec {
    std::vector<double> box;
    std::string type;
};

struct PieceSpec {
    tarnel::ImageArray image;
    std::vector<CellSpec> cells;
    bool synapse = false;  // a synapse hanging on the piece as well
};

// A document of the given pieces, written into `dir`; returns its path.
inline std::string write_document(const QTemporaryDir& dir, const std::string& name,
                                  const std::vector<PieceSpec>& pieces) {
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    std::int64_t id = 0;
    for (const PieceSpec& spec : pieces) {
        auto piece = std::make_shared<Piece>(spec.image, name + std::to_string(id), id, cochlea);
        std::int64_t cell_id = 0;
        for (const CellSpec& c : spec.cells)
            piece->add_child(std::make_shared<Cell>(cell_id++, piece, 1.0, c.box, c.type));
        if (spec.synapse) piece->add_child(std::make_shared<Synapse>(1.0, 1.0, 2.0, 2.0, 100, piece));
        cochlea->add_child(piece);
        ++id;
    }
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << cochlea_to_json(*cochlea);
    return path;
}

// rows × cols × channels of uint8 samples, all `fill` but the first sample, `first`.
inline tarnel::ImageArray uint8_image(std::int64_t rows, std::int64_t cols, std::int64_t channels,
                                      std::uint8_t fill = 10, std::uint8_t first = 10) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(rows * cols * channels), fill);
    v[0] = first;
    return tarnel::ImageArray::from_values(rows, cols, channels, std::move(v));
}

inline tarnel::ImageArray uint16_image(std::int64_t rows, std::int64_t cols, std::int64_t channels,
                                       std::uint16_t fill, std::uint16_t first) {
    std::vector<std::uint16_t> v(static_cast<std::size_t>(rows * cols * channels), fill);
    v[0] = first;
    return tarnel::ImageArray::from_values(rows, cols, channels, std::move(v));
}

}  // namespace train_fixtures
