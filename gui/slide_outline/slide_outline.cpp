/*
 * Shows the state items' own rows in a QTreeWidget and reports the picked one. Clicks, changes of
 * the current row and opening the editor all go through getIndiciesToItem, which turns a row into
 * a path of ids, emits it and remembers it for the next comparison. A QTreeWidget deletes the rows
 * it still holds, so rows must be taken out before the tree goes away. removeTopLevelItem and
 * removeItems check the open cell editor before they touch any row.
 */
#include "gui/slide_outline.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

#include "gui/cell_form.h"
#include "gui/outline_entry.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "state/piece_order.h"
#include "utils/errors.h"
#include "utils/qt_guard.h"
#include "widgets/tapper.h"

PieceTreeViewerWidget::PieceTreeViewerWidget(const std::shared_ptr<Cochlea>& cochlea) : QWidget(nullptr) {
    state = cochlea;
    tree = new QTreeWidget();
    tree->setHeaderLabel("Cochlea");
    _last_active_indicies = {};

    delete_piece_button = new TPushButton("DEL PIECE");
    delete_piece_button->setDangerButton(true);
    delete_piece_button->setFixedSize(75, 18);
    add_piece_button = new TPushButton("UPDATE");
    add_piece_button->setFixedSize(75, 18);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(2);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->addWidget(add_piece_button, 0, Qt::AlignLeft | Qt::AlignVCenter);
    buttons->addWidget(delete_piece_button, 0, Qt::AlignLeft | Qt::AlignVCenter);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout();
    layout->addWidget(tree);
    layout->addLayout(buttons);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);

    // The order the pieces were added in; base to apex only with updateItemOrder.
    if (cochlea)
        for (TreeWidgetItem* row : cochlea->top_level_tree_items())
            if (row) tree->addTopLevelItem(row);

    // Connected after the rows are in, so filling the tree reports nothing. Clicking a row that is
    // not current reports it twice, through both signals; clicking the current row again is
    // reported by this one only.
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        tarnel::guarded("itemClicked", [&] { getIndiciesToItem(item, column); });
    });
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        tarnel::guarded("currentItemChanged", [&] { getIndiciesToItem(current, 0); });
    });
}

PieceTreeViewerWidget::~PieceTreeViewerWidget() {
    _close_editor();
    // Nobody hears of current rows changing while the outline goes away.
    const QSignalBlocker quiet(tree);
    _take_all_rows();
}

// Does not block the tree's signals: taking the current row can make a neighbour current and
// report it. A caller that wants silence blocks the tree itself, as the destructor does.
void PieceTreeViewerWidget::_take_all_rows() {
    while (tree->topLevelItemCount() > 0) tree->takeTopLevelItem(0);
}

void PieceTreeViewerWidget::_close_editor() {
    if (!edit_widget) return;
    edit_widget->hide();
    edit_widget.reset();
}

void PieceTreeViewerWidget::_close_editor_of(const std::vector<std::shared_ptr<StateItem>>& items) {
    if (!edit_widget) return;
    const std::shared_ptr<Cell> cell = edit_widget->cell.lock();
    // An editor whose cell no longer exists closes whatever the items are, even for an empty list.
    bool gone = !cell;
    for (const auto& item : items) {
        if (gone) break;
        if (!item) continue;
        // Climbs from the cell through its parents, so an item matches when it is the cell or
        // anything above it: for a cell in piece P and items {P}, the second step matches. This
        // needs the parent links intact, so call it before the items are cut from their parents.
        for (StateItem::Ptr up = cell; up && !gone; up = up->get_parent()) gone = up.get() == item.get();
    }
    if (gone) _close_editor();
}

void PieceTreeViewerWidget::addTopLevelItem(TreeWidgetItem* item) {
    if (!item) return;
    // Qt ignores a row that already has a parent or a tree, so adding a row twice changes nothing.
    tree->addTopLevelItem(item);
}

void PieceTreeViewerWidget::removeTopLevelItem(const std::shared_ptr<Piece>& child) {
    if (child) {
        _close_editor_of({child});
        if (child->tree_item) {
            // The index is -1 for a row that is not at the top level. The taken row is not deleted
            // here, since the piece keeps owning it through tree_item.
            const int index = tree->indexOfTopLevelItem(child->tree_item.get());
            if (index >= 0) tree->takeTopLevelItem(index);
        }
    }
    update();
}

// Works in three passes: sort the rows by parent, take them out with the tree's signals blocked,
// then settle the current row and report at most once.
void PieceTreeViewerWidget::removeItems(std::vector<std::shared_ptr<StateItem>> children) {
    tarnel::guarded("removeItems", [&] {
        _close_editor_of(children);
        // Rows under one parent row leave together: one by one is linear per row.
        std::vector<QTreeWidgetItem*> tops, parents;
        std::unordered_map<QTreeWidgetItem*, RowChanges> changes;
        for (const auto& item : children) {
            if (!item || !item->tree_item) continue;
            TreeWidgetItem* row = item->tree_item.get();
            if (QTreeWidgetItem* parent = row->parent()) {
                // The map finds a parent's changes and the vector keeps the parents in the order
                // first met. Rows a1 and a2 under A and b1 under B give two entries, so apply runs
                // twice, not three times.
                auto [it, fresh] = changes.try_emplace(parent);
                if (fresh) parents.push_back(parent);
                it->second.detach(row);
            } else {
                tops.push_back(row);
            }
        }
        // Both are read before any row leaves, because Qt moves the current row on by itself
        // during the removal.
        QTreeWidgetItem* const current = tree->currentItem();
        const bool was_selected = current && current->isSelected();
        {
            // Taking and putting back kept rows would move the current row
            // through its neighbours; its fate is settled once, below.
            const QSignalBlocker quiet(tree);
            for (QTreeWidgetItem* row : tops) {
                const int index = tree->indexOfTopLevelItem(row);
                if (index >= 0) tree->takeTopLevelItem(index);
            }
            for (QTreeWidgetItem* parent : parents) changes[parent].apply(parent);
        }
        QTreeWidgetItem* const now = tree->currentItem();
        // treeWidget() is null for a row taken out, alone or below a taken row, so this asks
        // whether the old current row is still shown.
        if (current && current->treeWidget() == tree) {
            if (now != current) {
                // The row never stopped being current: nobody hears of it.
                // Not even the view, which would find the row's place by the
                // heights of all rows above it; it repaints after the taken
                // rows anyway.
                QItemSelectionModel* model = tree->selectionModel();
                const QSignalBlocker quiet(model);
                for (QTreeWidgetItem* picked : tree->selectedItems())
                    if (picked != current) picked->setSelected(false);  // where the current row wandered
                current->setSelected(was_selected);
                // NoUpdate moves only the current index and leaves the selection as the lines
                // above restored it.
                model->setCurrentIndex(tree->indexFromItem(current), QItemSelectionModel::NoUpdate);
            }
        } else if (now != current) {
            // The blocked tree could not announce this change. When no row is left, now is null,
            // nothing is selected and nothing is reported.
            getIndiciesToItem(now, 0);  // the current row left: report its successor
        }
    });
    update();
}

TreeIndexPath PieceTreeViewerWidget::getIndiciesToItem(QTreeWidgetItem* item, int /*column*/) {
    QTreeWidgetItem* row = item;
    if (!row) {
        const QList<QTreeWidgetItem*> picked = tree->selectedItems();
        if (picked.isEmpty()) return {};
        row = picked.back();
    }
    TreeIndexPath path;
    // Climbing collects the ids from the row upwards, so they are reversed afterwards: row 7 under
    // row 3 under piece 1 gives {7, 3, 1}, reported as {1, 3, 7}.
    for (QTreeWidgetItem* up = row; up; up = up->parent()) {
        const auto* entry = dynamic_cast<const TreeWidgetItem*>(up);
        if (!entry) return {};  // not a row of the state
        path.push_back(entry->get_object_index());
    }
    std::reverse(path.begin(), path.end());
    // The remembered path changes only after both signals, so listeners still find the previous
    // one in it. Going from {1, 3} to {1, 4} emits selected_changed alone; going to {2} emits
    // both.
    emit selected_changed(path);
    if (names_another_piece(_last_active_indicies, path)) emit active_piece_changed();
    _last_active_indicies = path;
    return path;
}

void PieceTreeViewerWidget::updateItemOrder() {
    // Check first: without a cochlea the rows shown stay as they are.
    const std::shared_ptr<Cochlea> cochlea = state.lock();
    if (!cochlea) return;
    // Sorted before any row is taken, so a failure here leaves the tree as it was.
    const std::vector<std::shared_ptr<Piece>> pieces = tarnel::base_to_apex(cochlea->children);
    _take_all_rows();
    for (const auto& piece : pieces)
        if (piece->tree_item) tree->addTopLevelItem(piece->tree_item.get());
    update();
}

TreeWidgetItem* PieceTreeViewerWidget::selectPieceWidgetItem(std::int64_t) { throw tarnel::NotImplementedError(); }

void PieceTreeViewerWidget::clear() {
    _take_all_rows();
    state.reset();
}

// Leaves the tree empty: the new cochlea's rows appear once updateItemOrder or addTopLevelItem
// puts them in.
void PieceTreeViewerWidget::setNewSate(const std::shared_ptr<Cochlea>& cochlea) {
    clear();
    state = cochlea;
    update();
}

void PieceTreeViewerWidget::editCellProperties(QTreeWidgetItem* item) {
    tarnel::guarded("editCellProperties", [&] {
        // The old editor closes even if the new row turns out not to be a cell.
        _close_editor();
        const TreeIndexPath path = getIndiciesToItem(item, 0);
        const std::shared_ptr<Cochlea> cochlea = state.lock();
        if (!cochlea) return;
        // The cast gives null for a piece or a synapse, so only a cell gets an editor; the row has
        // been reported as picked by then.
        auto cell = std::dynamic_pointer_cast<Cell>(cochlea->get_child_at_indices(path));
        if (!cell) return;
        auto editor = std::make_unique<EditCellParamsWidget>(cell);
        editor->setWindowTitle(QString::fromStdString(cell->text_form()));
        editor->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // A weak pointer, so the connection does not keep a removed cell alive; a type change
        // after that does nothing.
        const std::weak_ptr<Cell> picked = cell;
        connect(editor.get(), &EditCellParamsWidget::type_changed, this, [picked](const QString& type) {
            tarnel::guarded("type_changed", [&] {
                if (auto shown = picked.lock()) shown->set_type(type.toStdString());
            });
        });
        connect(editor.get(), &EditCellParamsWidget::update_canvas, this, &PieceTreeViewerWidget::cell_changed);
        edit_widget = std::move(editor);
        edit_widget->show();
    });
}
