// Candidates into the cochlea: UPDATE writes metadata into existing pieces,
// IMPORT makes new pieces and hands them to the shell.
#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include "gui/intake_panel.h"
#include "gui/intake_panel_rules.h"
#include "gui/outline_entry.h"
#include "state/cochlea.h"
#include "utils/errors.h"
#include "utils/pool_hand_over.h"
#include "utils/qt_guard.h"

std::shared_ptr<Piece> ImportImageWidget::read_piece(const std::string& path, const ImageReader& read) {
    auto piece = std::make_shared<Piece>(read(path), path, tarnel::intake::piece_id_of_path(path), nullptr);
    if (piece->tree_item) piece->tree_item->setText(0, QString::fromStdString(tarnel::intake::last_path_component(path)));
    return piece;
}

void ImportImageWidget::adopt_piece(Piece& piece, const std::shared_ptr<Cochlea>& parent,
                                    const PieceList& made_earlier) {
    // A second piece under an id would replace the first in the cochlea.
    const auto taken = [&](std::int64_t id) {
        if (parent && parent->children.contains(id)) return true;
        return std::any_of(made_earlier.begin(), made_earlier.end(),
                           [&](const std::shared_ptr<Piece>& p) { return p && p->id == id; });
    };
    const std::int64_t id = tarnel::intake::free_piece_id(piece.id, taken);
    piece.parent = parent;
    if (id == piece.id) return;
    // Nothing holds the piece yet; its row carries the id, so it gets a new one.
    piece.id = id;
    if (!piece.tree_item) return;
    QStringList texts;
    for (int column = 0; column < piece.tree_item->columnCount(); ++column) texts << piece.tree_item->text(column);
    auto* row = new TreeWidgetItem(texts, id);
    row->setFlags(piece.tree_item->flags());
    piece.tree_item.reset(row);
}

std::shared_ptr<Piece> ImportImageWidget::piece_from_file(const std::string& path, const ImageReader& read,
                                                          const std::shared_ptr<Cochlea>& parent,
                                                          const PieceList& made_earlier) {
    auto piece = read_piece(path, read);
    adopt_piece(*piece, parent, made_earlier);
    return piece;
}

void ImportImageWidget::_write_metadata(Piece& piece, const ImportCandidateDict& candidate) const {
    piece.set_animal(candidate.animal);
    piece.set_relative_order(candidate.piece_order);
    piece.set_stain_labels(candidate.stains);
    piece.set_microscopy_type(candidate.microscope);
    piece.set_microscopy_zoom(candidate.zoom);
    // The size as a floating-point value, 0 included, written last: a region
    // it cannot tile again keeps its tiles and the size is stored even so
    // (the piece's rule), and the failure goes on once the rest is written.
    std::optional<tarnel::Number> size;
    if (candidate.px_size) size = tarnel::Number(candidate.px_size->as_double());
    const bool new_size = !tarnel::intake::same_pixel_size(piece.pixel_size_xy, size);
    piece.set_xy_pixel_size(size);
    // A region the old size could not tile was left untiled, the user told to
    // set the pixel size to tile it: a new size that tiles it does.
    if (new_size) piece.tile_untiled_eval_region();
}

std::shared_ptr<Piece> ImportImageWidget::_piece_from_candidate(ImportCandidateDict& candidate,
                                                                const PieceList& made_earlier) {
    if (candidate.from_piece) return nullptr;
    auto piece = piece_from_file(candidate.filename.value_or(std::string()), _imread, state.lock(), made_earlier);
    _write_metadata(*piece, candidate);
    candidate.from_piece = true;
    return piece;
}

void ImportImageWidget::update_pieces_from_candidates() {
    PieceList pieces;
    if (const auto cochlea = state.lock())
        for (const auto& [id, child] : cochlea->children)
            if (auto piece = std::dynamic_pointer_cast<Piece>(child)) pieces.push_back(piece);
    std::vector<std::string> kept_tiles;
    for (const auto& piece : pieces)
        for (const ImportCandidateDict& candidate : candidate_pieces)
            if (candidate.filename == piece->filename) {
                try {
                    _write_metadata(*piece, candidate);
                } catch (const std::exception& e) {
                    std::cout << "the evaluation region of " << piece->filename << " keeps its tiles: "
                              << tarnel::error_kind(e) << ": " << e.what() << std::endl;
                    kept_tiles.push_back(tarnel::intake::last_path_component(piece->filename) + ": " + e.what());
                }
                emit updatedState();
            }
    if (!kept_tiles.empty())
        _show_failure("Update", QString::fromStdString(tarnel::intake::kept_tiles_message(kept_tiles)));
}

namespace {

// What the reading made of one candidate's file, the candidate known by its
// row: its piece, or why there is none.
struct ReadCandidate {
    std::shared_ptr<QListWidgetItem> row;
    std::string path;
    std::shared_ptr<Piece> piece;
    std::exception_ptr failure;
};

}  // namespace

void ImportImageWidget::update_state_from_candidates() {
    if (_importing) return;
    update_pieces_from_candidates();
    // The files are read in the background; the pieces join in candidate order.
    auto files = std::make_shared<std::vector<ReadCandidate>>();
    for (const ImportCandidateDict& candidate : candidate_pieces)
        if (!candidate.from_piece)
            files->push_back({candidate.list_item, candidate.filename.value_or(std::string()), nullptr, nullptr});
    _importing = true;
    setEnabled(false);  // the candidates stay as they are while they are read
    auto work = [files, read = _imread, panel = QPointer<ImportImageWidget>(this)] {
        // A file that fails stops the reading: it and the later files stay candidates.
        const int count = static_cast<int>(files->size());
        int index = 0;
        for (ReadCandidate& file : *files) {
            // Told on the panel's thread, whichever thread reads.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                tarnel::handed_call([panel, i = ++index, count,
                                     name = QString::fromStdString(tarnel::intake::last_path_component(file.path))] {
                    if (panel) emit panel->readingFile(i, count, name);
                }),
                Qt::AutoConnection);
            try {
                file.piece = read_piece(file.path, read);
            } catch (...) {
                file.failure = std::current_exception();
                return;
            }
        }
    };
    auto adopt = [this, files] {
        _importing = false;
        setEnabled(true);
        PieceList made;
        std::size_t next = 0;  // the files were read in the order of the candidates
        for (ImportCandidateDict& candidate : candidate_pieces) {
            std::cout << candidate_line(candidate) << std::endl;
            if (candidate.from_piece) continue;
            const std::string path = candidate.filename.value_or(std::string());
            try {
                // A candidate that was not listed when the reading began is read now.
                std::shared_ptr<Piece> piece;
                if (next < files->size() && (*files)[next].row == candidate.list_item && (*files)[next].path == path) {
                    const ReadCandidate& file = (*files)[next++];
                    if (file.failure) std::rethrow_exception(file.failure);
                    piece = file.piece;
                } else {
                    piece = read_piece(path, _imread);
                }
                if (!piece) throw tarnel::RuntimeError("the file was not read");
                adopt_piece(*piece, state.lock(), made);
                _write_metadata(*piece, candidate);
                candidate.from_piece = true;
                made.push_back(piece);
            } catch (const std::exception& e) {
                // What was made reaches the shell; this file and the later ones
                // stay candidates, and the panel stays open to try again.
                const QString message = QString("Could not import %1: %2: %3")
                                            .arg(QString::fromStdString(path),
                                                 tarnel::error_kind(e), QString::fromUtf8(e.what()));
                std::cout << message.toStdString() << std::endl;
                emit piecesAdded(made);
                emit importFailed(QString::fromStdString(tarnel::intake::last_path_component(path)));
                _show_failure("Import failed", message);
                return;
            }
        }
        emit piecesAdded(made);
        close();
    };
    _in_background(std::move(work), [adopt = std::move(adopt)] { tarnel::guarded("import adopt", adopt); });
}
