/*
 * Keeps the outline tree, the cochlea's selection and the canvas in step, in both directions. A
 * picked row is first written into the cochlea as a selection path, and the piece then selected
 * goes to the canvas through the `show` hook. Changes made elsewhere come in through the slots,
 * which edit rows or move the highlight while the tree's signals are blocked, so they don't return
 * as picks. Deleting a piece runs the other way, from the cochlea to the outline and then out by
 * signal.
 */
#include "app/outline_wiring.h"

#include <QComboBox>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTreeWidget>

#include "gui/canvas.h"
#include "gui/outline_entry.h"
#include "gui/slide_outline.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "utils/qt_guard.h"
#include "widgets/plain_text.h"
#include "widgets/tapper.h"

std::unique_ptr<QMessageBox> delete_piece_box(const QString& question) {
    auto box = tarnel::plain_message_box(QMessageBox::NoIcon, QString(), question, QMessageBox::Ok | QMessageBox::Cancel,
                                         nullptr, "This action cannot be undone.");
    // Pressing Enter without choosing a button thus keeps the piece.
    box->setDefaultButton(QMessageBox::Cancel);
    return box;
}

// The temporary box lives until the comparison is done, so it outlasts exec(); Escape counts as
// Cancel and gives false.
bool ask_to_delete_piece(const QString& question) { return delete_piece_box(question)->exec() == QMessageBox::Ok; }

OutlineWiring::OutlineWiring(QMainWindow* window, QMenu* view_menu, QStatusBar* status, PieceViewerWidget* canvas,
                             const std::shared_ptr<Cochlea>& cochlea, Hooks hooks)
    : QObject(window), _status(status), _canvas(canvas), _hooks(std::move(hooks)) {
    // Created without a parent: setWidget below hands it to the dock, which belongs to the window.
    outline = new PieceTreeViewerWidget(cochlea);
    dock = new QDockWidget("Outline", window);
    dock->setObjectName("outline");
    dock->setWidget(outline);
    window->addDockWidget(Qt::LeftDockWidgetArea, dock);
    if (view_menu) view_menu->addAction(dock->toggleViewAction());

    // Rows of children deleted elsewhere leave quietly: the outline would
    // report the successor of a current row that left as a pick, and select
    // it, where the deletion left nothing selected.
    connect(canvas, &PieceViewerWidget::children_removed, this,
            [this](const std::vector<std::shared_ptr<StateItem>>& children) {
                tarnel::guarded("children_removed", [&] {
                    // Two blockers on two objects: this one silences the outline's own signals,
                    // while _quietly silences only its tree's.
                    const QSignalBlocker quiet(outline);
                    _quietly([&] { outline->removeItems(children); });
                });
            });
    connect(outline, &PieceTreeViewerWidget::selected_changed, this, [this](const std::vector<std::int64_t>& path) {
        tarnel::guarded("selected_changed", [&] {
            auto cochlea = _cochlea();
            if (!cochlea) return;
            cochlea->get_child_at_indices(path);  // check first: a stale path selects nothing
            cochlea->set_selected_for_all_children(path);
            // The canvas may show another piece than the one the outline
            // reported last (the chooser picks pieces too).
            _show_selected_piece();
            // Emitted last, so listeners find the selection written and the show hook already
            // called, even when the piece was on the canvas before.
            emit picked();
        });
    });
    connect(outline, &PieceTreeViewerWidget::active_piece_changed, this,
            [this] { tarnel::guarded("active_piece_changed", [&] { _show_selected_piece(); }); });
    connect(outline->tree, &QTreeWidget::itemDoubleClicked, outline, &PieceTreeViewerWidget::editCellProperties);
    // The cell editor's change reaches the canvas, the counts and the cards as any edit does.
    connect(outline, &PieceTreeViewerWidget::cell_changed, canvas, [canvas] { emit canvas->updated_state(); });
    connect(outline->delete_piece_button, &QPushButton::clicked, this, &OutlineWiring::deleteSelectedPiece);
    connect(outline->add_piece_button, &QPushButton::clicked, this,
            [this] { tarnel::guarded("UPDATE", [&] { emit importRequested(); }); });
}

void OutlineWiring::addRows(const std::vector<std::shared_ptr<Piece>>& pieces) {
    tarnel::guarded("piecesOpened", [&] {
        _quietly([&] {
            for (const auto& piece : pieces)
                if (piece) outline->addTopLevelItem(piece->tree_item.get());
            outline->updateItemOrder();
        });
    });
}

void OutlineWiring::setCochlea(const std::shared_ptr<Cochlea>& cochlea) {
    tarnel::guarded("cochleaReplaced", [&] {
        _quietly([&] {
            outline->setNewSate(cochlea);
            outline->updateItemOrder();
        });
    });
}

void OutlineWiring::removeRow(const std::shared_ptr<Piece>& piece) {
    tarnel::guarded("pieceRemoved", [&] { _quietly([&] { outline->removeTopLevelItem(piece); }); });
}

void OutlineWiring::reorderRows() {
    tarnel::guarded("piecesUpdated", [&] { _quietly([&] { outline->updateItemOrder(); }); });
}

// With several children selected, the first one decides. A row that isn't in this tree is passed
// over for the piece's own row.
QTreeWidgetItem* OutlineWiring::_selection_row(const std::shared_ptr<Piece>& piece) const {
    const auto selected = piece->get_selected_children();
    if (!selected.empty() && selected.front()->tree_item && selected.front()->tree_item->treeWidget() == outline->tree)
        return selected.front()->tree_item.get();
    return piece->tree_item.get();
}

void OutlineWiring::_highlight(QTreeWidgetItem* row) {
    if (outline->tree->currentItem() == row) return;
    // A row outside this tree can't become current, so it counts as none and the highlight is
    // cleared.
    if (row && row->treeWidget() != outline->tree) row = nullptr;
    _quietly([&] { outline->tree->setCurrentItem(row); });
}

void OutlineWiring::followShownPiece(const std::shared_ptr<Piece>& piece) {
    tarnel::guarded("followShownPiece", [&] {
        if (!piece) return _highlight(nullptr);
        // Climbs from the current row to its top-level ancestor. With a synapse row of piece A
        // current, showing A leaves it alone, while showing B moves the highlight to B.
        QTreeWidgetItem* top = outline->tree->currentItem();
        while (top && top->parent()) top = top->parent();
        if (top && top == piece->tree_item.get()) return;  // a row of it, as the user picked it
        _highlight(_selection_row(piece));
    });
}

void OutlineWiring::followSelection(const std::shared_ptr<Piece>& piece) {
    tarnel::guarded("followSelection", [&] {
        if (!piece) return _highlight(nullptr);
        // If a cell is selected and one of its synapse rows is current, the walk upward meets the
        // cell and the highlight stays. When the piece's own row is the target the walk is
        // skipped: that row is an ancestor of all its children, so a deselected child would
        // otherwise keep the highlight.
        QTreeWidgetItem* row = _selection_row(piece);
        // A row below the selected one (a synapse of the cell) stays.
        if (row != piece->tree_item.get())
            for (QTreeWidgetItem* up = outline->tree->currentItem(); up; up = up->parent())
                if (up == row) return;
        _highlight(row);
    });
}

template <typename F>
void OutlineWiring::_quietly(F&& upkeep) {
    // The blocker restores the earlier state on leaving the scope, also when `upkeep` throws.
    const QSignalBlocker quiet(outline->tree);
    upkeep();
}

std::shared_ptr<Cochlea> OutlineWiring::_cochlea() const { return outline->state.lock(); }

void OutlineWiring::_show_selected_piece() {
    auto cochlea = _cochlea();
    if (!cochlea) return;
    auto piece = cochlea->get_selected_piece();
    // For the piece already shown, a repaint is enough to draw its changed selection. With no
    // piece selected, the canvas keeps what it has.
    if (!piece || piece == _canvas->active_piece) {
        _canvas->update();
        return;
    }
    _hooks.show(piece);
}

void OutlineWiring::deleteSelectedPiece() {
    tarnel::guarded("deleteSelectedPiece", [&] {
        // This local pointer keeps the piece alive after the cochlea lets go of it, as the row
        // removal and the signal below still need it.
        auto cochlea = _cochlea();
        auto piece = cochlea ? cochlea->get_selected_piece() : nullptr;
        if (!piece) {
            _status->showMessage("No piece is selected to delete");
            return;
        }
        if (!_hooks.confirm(piece)) return;
        cochlea->delete_selected_piece();
        _quietly([&] { outline->removeTopLevelItem(piece); });
        // Comes after both removals, so receivers find the piece gone from cochlea and outline
        // alike.
        emit pieceDeleted(piece);
    });
}
