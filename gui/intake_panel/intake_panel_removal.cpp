// Candidates leaving the panel: REMOVE, CLEAR, and a piece deleted elsewhere.
// Pieces of the cochlea are only announced; the shell takes them out.
#include <QListWidget>
#include <QSpinBox>
#include <algorithm>
#include <iostream>

#include "gui/intake_panel.h"
#include "state/cochlea.h"
#include "utils/qt_guard.h"
#include "utils/text_form.h"

namespace {
// A panel without a cochlea has no pieces to announce.
const StateItem::ChildMap& children_of(const std::shared_ptr<Cochlea>& cochlea) {
    // Static, so the reference returned for a missing cochlea stays valid after the call. In the
    // other case the reference lives only as long as the cochlea, so callers hold their locked
    // pointer while they loop.
    static const StateItem::ChildMap none;
    return cochlea ? cochlea->children : none;
}

// Makes each order equal to its index. After the second of four candidates leaves, orders 0, 2, 3
// become 0, 1, 2.
void renumber(std::vector<ImportCandidateDict>& candidates) {
    for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i].piece_order = static_cast<std::int64_t>(i);
}
}  // namespace

// Removes the current candidate. One that mirrors a piece needs the user's consent and is
// announced through pieceRemoved; an added image leaves without a question. Declining returns
// before anything has changed.
void ImportImageWidget::delete_candidate() {
    using tarnel::text::of;
    const int index = piece_name_list->currentRow();
    if (index >= 0 && static_cast<std::size_t>(index) < candidate_pieces.size()) {
        const ImportCandidateDict& candidate = candidate_pieces[static_cast<std::size_t>(index)];
        if (candidate.from_piece) {
            const auto box = delete_box();
            if (!_confirm(*box)) return;
            std::shared_ptr<Piece> match;
            // Locked for the whole search, since children_of returns a reference into the cochlea.
            const auto cochlea = state.lock();
            for (const auto& [id, child] : children_of(cochlea)) {
                auto piece = std::dynamic_pointer_cast<Piece>(child);
                if (!piece) continue;
                // The file name is what ties a candidate to its piece; the first piece that
                // matches is taken.
                const bool same = candidate.filename == piece->filename;
                std::cout << of(same) << ", " << of(candidate.filename) << ", " << piece->filename << std::endl;
                if (same) {
                    match = piece;
                    break;
                }
            }
            // The signal is sent after the loop has ended, so a receiver that takes the piece out
            // of the cochlea does not disturb the iteration. The shared pointer keeps the piece
            // alive meanwhile.
            if (match) {
                std::cout << "emitted a signal that the piece was removed..." << std::endl;
                emit pieceRemoved(match);
            }
        }
        // Moved out before the erase so that the list item survives until _take_row has detached
        // it.
        const ImportCandidateDict dropped = std::move(candidate_pieces[static_cast<std::size_t>(index)]);
        candidate_pieces.erase(candidate_pieces.begin() + index);
        _take_row(dropped);
        if (!candidate_pieces.empty()) refresh_list();
    }
    _set_order_maximum();
    renumber(candidate_pieces);
    if (piece_name_list->count() == 0 && index < 0) {
        _populate_fields_from_candidate(_get_default_candidate());
        new_candidate_added->setValue(false);
    } else if (!candidate_pieces.empty()) {
        // The neighbour towards the base is selected: removing row 2 shows row 1, and removing row
        // 0 shows the candidate that moved up into row 0.
        const int row = std::max(index - 1, 0);
        _populate_fields_from_candidate(candidate_pieces[static_cast<std::size_t>(row)]);
        piece_name_list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }
}

// Empties the panel after one confirmation. An already empty panel skips the question and only
// resets the maximum and the form.
void ImportImageWidget::clear_all() {
    if (!candidate_pieces.empty()) {
        const auto box = clear_box();
        if (!_confirm(*box)) return;
        // Each piece once, however many candidates name it: the shell removes
        // what it is told to remove.
        PieceList doomed;
        // Keeps the children alive through the nested loops below.
        const auto cochlea = state.lock();
        for (const ImportCandidateDict& candidate : candidate_pieces)
            for (const auto& [id, child] : children_of(cochlea)) {
                auto piece = std::dynamic_pointer_cast<Piece>(child);
                if (piece && candidate.filename == piece->filename &&
                    std::find(doomed.begin(), doomed.end(), piece) == doomed.end())
                    doomed.push_back(piece);
            }
        // Announced from a separate list, so receivers may change the cochlea or the candidates
        // without upsetting a loop over them.
        for (const auto& piece : doomed) emit pieceRemoved(piece);
        while (piece_name_list->count() > 0) piece_name_list->takeItem(0);
    }
    std::vector<ImportCandidateDict> dropped;
    // The swap empties candidate_pieces at once, while the local vector keeps the items alive
    // until clear().
    dropped.swap(candidate_pieces);
    for (const ImportCandidateDict& candidate : dropped) _take_row(candidate);
    dropped.clear();
    piece_ordering_input->setMaximum(0);
    if (piece_name_list->count() == 0) _populate_fields_from_candidate(_get_default_candidate());
}

// Follows a removal made outside the panel, so it neither asks nor emits pieceRemoved. A null
// piece, or one whose file name no candidate bears, changes nothing.
void ImportImageWidget::removedElsewhere(const std::shared_ptr<Piece>& piece) {
    tarnel::guarded("removedElsewhere", [&] {
        if (!piece) return;
        const auto found = std::find_if(candidate_pieces.begin(), candidate_pieces.end(),
                                        [&](const ImportCandidateDict& c) { return c.filename == piece->filename; });
        if (found == candidate_pieces.end()) return;
        // The row goes first, while every candidate still stands at its row,
        // so a row handler reached meanwhile sees the candidate of its row.
        _take_row(*found);
        const auto k = found - candidate_pieces.begin();
        // Holds the list item until the end of the block, past the redraw.
        const ImportCandidateDict dropped = std::move(candidate_pieces[static_cast<std::size_t>(k)]);
        candidate_pieces.erase(candidate_pieces.begin() + k);
        renumber(candidate_pieces);
        refresh_list();
        // Lowering the maximum can change the order box's value and signal it; by now candidates,
        // orders and rows agree again.
        _set_order_maximum();
    });
}
