#pragma once
// The outline of one cochlea: its pieces as top-level rows with their cells
// and synapses below. The rows are the state items' own (each item owns its
// TreeWidgetItem); the outline only puts them into its tree and takes them
// out. A picked row is reported as the path of ids from its piece down.
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/outline_order.h"

class Cochlea;
class Piece;
class StateItem;
class TreeWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;
class TPushButton;
class EditCellParamsWidget;

class PieceTreeViewerWidget : public QWidget {
    Q_OBJECT
public:
    // Shows the rows of the cochlea's pieces in the order they were added.
    explicit PieceTreeViewerWidget(const std::shared_ptr<Cochlea>& state);
    // Takes every row out first: the state items, not the tree, own them.
    ~PieceTreeViewerWidget() override;

    std::weak_ptr<Cochlea> state;  // not owned; none after clear()
    QTreeWidget* tree = nullptr;
    TreeIndexPath _last_active_indicies;  // the path reported last
    TPushButton* delete_piece_button = nullptr;  // "DEL PIECE"; the shell handles it
    TPushButton* add_piece_button = nullptr;     // "UPDATE"; the shell handles it
    // The open cell editor: parentless, on top, destroyed when replaced and
    // with the outline.
    std::unique_ptr<EditCellParamsWidget> edit_widget;

    // Takes the piece's row out of the top level (a row not at the top level
    // stays); closes an editor of one of its cells.
    void removeTopLevelItem(const std::shared_ptr<Piece>& child);
    // The pieces of the cochlea from base to apex as the top level. Without a
    // cochlea nothing changes.
    void updateItemOrder();
    TreeWidgetItem* selectPieceWidgetItem(std::int64_t index);  // NotImplementedError
    // Empties the tree (the rows stay with their items) and forgets the cochlea.
    void clear();
    void setNewSate(const std::shared_ptr<Cochlea>& state);

public slots:
    // Opens the cell editor on a cell's row (any editor open before closes).
    void editCellProperties(QTreeWidgetItem* item);
    // Appends a piece's row; a row already in the tree stays where it is.
    void addTopLevelItem(TreeWidgetItem* item);
    // Takes the items' rows out of the tree (a row with its rows below),
    // grouped by parent row so thousands of rows go at once; the current row
    // stays current when it is kept. Closes an editor of a cell taken.
    void removeItems(std::vector<std::shared_ptr<StateItem>> children);
    // Reports `item` (without one: the selected row) as its path. Rows that
    // are not TreeWidgetItems give the empty path, which is not reported.
    TreeIndexPath getIndiciesToItem(QTreeWidgetItem* item = nullptr, int column = 0);

signals:
    void selected_changed(std::vector<std::int64_t> path);
    void cell_changed();
    void active_piece_changed();

private:
    void _take_all_rows();
    void _close_editor();
    // Closes the editor when its cell is gone, among `items` or below one of them.
    void _close_editor_of(const std::vector<std::shared_ptr<StateItem>>& items);
};
