// The candidate list: redrawing it, moving a candidate from base to apex,
// adding image files and mirrored pieces, and cancelling.
#include <QFileInfo>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <climits>

#include "gui/intake_panel.h"
#include "gui/intake_panel_rules.h"
#include "state/cochlea.h"
#include "state/piece_order.h"

// Detaches the candidate's row without deleting its item: takeItem gives the item up, and the
// candidate's shared_ptr goes on holding it. An item that is not in the list has row -1, so a
// second call for the same candidate does nothing.
void ImportImageWidget::_take_row(const ImportCandidateDict& candidate) {
    if (!candidate.list_item) return;
    const int row = piece_name_list->row(candidate.list_item.get());
    if (row >= 0) piece_name_list->takeItem(row);
}

// The highest order is the last index, so three candidates allow 0 to 2. The size is made signed
// before the subtraction: an empty list gives -1, which the clamp lifts to 0, where an unsigned
// size would wrap. Lowering the maximum below the box's value makes Qt change that value and
// signal it unless signals are blocked.
void ImportImageWidget::_set_order_maximum() {
    const auto last = static_cast<std::int64_t>(candidate_pieces.size()) - 1;
    piece_ordering_input->setMaximum(static_cast<int>(std::clamp<std::int64_t>(last, 0, INT_MAX)));
}

// Brings the rows in line with candidate_pieces, which holds the true order. Callers change the
// vector first and then call this. The slots stay disabled throughout, so handlers never meet a
// half-filled list.
void ImportImageWidget::refresh_list() {
    disable_slots();
    // Read before any row is taken out, because emptying the list loses the current row. No
    // current row (-1) becomes row 0.
    const int row = std::max(piece_name_list->currentRow(), 0);
    const std::size_t n = candidate_pieces.size();
    for (ImportCandidateDict& candidate : candidate_pieces)
        if (!candidate.list_item) candidate.list_item = std::make_shared<QListWidgetItem>();
    // When the list already shows exactly these rows in this order, taking them
    // out and putting them back would change nothing but the time it takes.
    bool same_rows = static_cast<std::size_t>(piece_name_list->count()) == n;
    // Items are compared by address, not by text, since the loop below rewrites the texts anyway.
    for (std::size_t i = 0; same_rows && i < n; ++i)
        same_rows = piece_name_list->item(static_cast<int>(i)) == candidate_pieces[i].list_item.get();
    // Rows are taken out one by one because QListWidget::clear() would delete items that the
    // candidates own.
    if (!same_rows)
        while (piece_name_list->count() > 0) piece_name_list->takeItem(piece_name_list->count() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        QListWidgetItem* item = candidate_pieces[i].list_item.get();
        const std::string path = candidate_pieces[i].filename.value_or(std::string());
        // A row's text depends on its place and on n, so it is set even for rows that stay. When a
        // fourth candidate joins three, row 2 changes from "(Apex)" to the arrow.
        item->setText(QString::fromStdString(tarnel::intake::row_text(i, n, path)));
        if (!same_rows) piece_name_list->addItem(item);
    }
    piece_name_list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    enable_slots();
}

// Swaps in place and returns the same vector. The indices are not checked here; both callers test
// them first.
std::vector<ImportCandidateDict>& ImportImageWidget::_swap(std::vector<ImportCandidateDict>& array, std::size_t old,
                                                           std::size_t new_) {
    std::swap(array[old], array[new_]);
    return array;
}

// Moves the current candidate one place towards the apex; the last one stays. Only the vector
// changes: update_piece_order renumbers the orders and redraws the rows afterwards.
void ImportImageWidget::increase_piece_order() {
    const auto n = static_cast<int>(candidate_pieces.size());
    if (n < 2) return;
    const int r = piece_name_list->currentRow();
    if (r >= 0 && r < n - 1 && r < piece_name_list->count() - 1)
        _swap(candidate_pieces, static_cast<std::size_t>(r), static_cast<std::size_t>(r + 1));
}

// The counterpart towards the base: row 0 and a missing current row (-1) both fail r > 0 and move
// nothing.
void ImportImageWidget::decrease_piece_order() {
    const auto n = static_cast<int>(candidate_pieces.size());
    if (n < 2) return;
    const int r = piece_name_list->currentRow();
    if (r > 0 && r < n)
        _swap(candidate_pieces, static_cast<std::size_t>(r), static_cast<std::size_t>(r - 1));
}

// Compares the order typed with the current candidate's own order to choose the direction of the
// move. With A, B, C, row 1 current and 2 typed, B swaps with C, the orders become 0, 1, 2 again,
// and the form and selection go to B at row 2.
void ImportImageWidget::update_piece_order() {
    const auto n = static_cast<int>(candidate_pieces.size());
    if (n == 0) return;
    const int wanted = piece_ordering_input->value();
    if (wanted < 0 || wanted >= n) return;  // names no candidate
    const int row = std::clamp(piece_name_list->currentRow(), 0, n - 1);
    // A mirrored piece without an order stands where it is listed.
    const std::int64_t current = candidate_pieces[static_cast<std::size_t>(row)].piece_order.value_or(row);
    if (wanted > current)
        increase_piece_order();
    else if (wanted < current)
        decrease_piece_order();
    // Orders are rewritten from the positions, so the swapped candidates do not carry their old
    // numbers into the next comparison.
    for (std::size_t i = 0; i < candidate_pieces.size(); ++i) candidate_pieces[i].piece_order = static_cast<std::int64_t>(i);
    _populate_fields_from_candidate(candidate_pieces[static_cast<std::size_t>(wanted)]);
    refresh_list();
    // refresh_list has just restored the row that was current before the move, so the selection
    // has to be set after it.
    piece_name_list->setCurrentRow(wanted, QItemSelectionModel::ClearAndSelect);
}

void ImportImageWidget::create_candidate() {
    const auto paths = _choose_image_paths();
    if (!paths) return;
    for (const QString& path : *paths) {
        was_changed->setValue(true);
        new_candidate_added->setValue(true);
        const std::string text = path.toStdString();
        // The test covers candidates added earlier in this same loop, so a path chosen twice
        // yields one candidate. Paths are compared as exact text.
        const bool known = std::any_of(candidate_pieces.begin(), candidate_pieces.end(),
                                       [&](const ImportCandidateDict& c) { return c.filename == text; });
        if (known || !QFileInfo::exists(path)) continue;
        ImportCandidateDict candidate = _get_default_candidate();
        candidate.filename = text;
        candidate.list_item = std::make_shared<QListWidgetItem>(QFileInfo(path).fileName());
        // The size before the push is the index the candidate is about to get: with two present,
        // the new one has order 2.
        candidate.piece_order = static_cast<std::int64_t>(candidate_pieces.size());
        piece_name_list->addItem(candidate.list_item.get());
        _populate_fields_from_candidate(candidate);
        // Moving the candidate moves its shared_ptr, not the item, so the pointer the list was
        // given stays valid.
        candidate_pieces.push_back(std::move(candidate));
        _set_order_maximum();
        piece_name_list->setCurrentRow(static_cast<int>(candidate_pieces.size()) - 1,
                                       QItemSelectionModel::ClearAndSelect);
        refresh_list();
    }
}

// Appends one candidate for each piece, from base to apex, so that rows and candidates share their
// indices. A null cochlea changes nothing.
void ImportImageWidget::create_candidates_from_cochlea(const std::shared_ptr<Cochlea>& cochlea) {
    if (!cochlea) return;
    const PieceList pieces = tarnel::base_to_apex(cochlea->children);
    for (const auto& piece : pieces) {
        ImportCandidateDict candidate = _candidate_from_piece(*piece);
        piece_name_list->addItem(candidate.list_item.get());
        candidate_pieces.push_back(std::move(candidate));
    }
    {
        // Mirroring sets no current row and keeps the pieces' orders: a value
        // clamped by the new maximum must not reach the order handler.
        const QSignalBlocker blocker(piece_ordering_input);
        _set_order_maximum();
    }
    // With no current row this selects row 0, but with the slots disabled, so the form has to be
    // filled by the explicit call below.
    refresh_list();
    // The form shows the candidate of the current row, so that an edit goes
    // to the candidate it shows.
    if (!pieces.empty()) onItemChange(piece_name_list->currentRow());
}

// Drops the candidates that were added as images and keeps those that mirror pieces, then shows
// one of the kept ones, or the defaults when none is left.
void ImportImageWidget::cancelImport() {
    // Rows leave with the signals blocked: no handler may show a candidate
    // that is being dropped.
    disable_slots();
    // The rows go before the erase, because the items belong to the candidates and are needed to
    // find their rows.
    for (const ImportCandidateDict& candidate : candidate_pieces)
        if (!candidate.from_piece) _take_row(candidate);
    std::erase_if(candidate_pieces, [](const ImportCandidateDict& c) { return !c.from_piece; });
    _set_order_maximum();
    int row = -1;
    if (!candidate_pieces.empty()) {
        row = piece_name_list->currentRow();
        // The current row may have been among those dropped; a row that names no remaining
        // candidate falls back to the base.
        if (row < 0 || row >= static_cast<int>(candidate_pieces.size())) row = 0;
        piece_name_list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }
    enable_slots();
    // The selection above was made with the slots disabled, so the form is brought up to date by
    // hand. Row -1 stands for an empty list.
    onItemChange(row);
    if (row < 0) _populate_fields_from_candidate(_get_default_candidate());
    close();
}
