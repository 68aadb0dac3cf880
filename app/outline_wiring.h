#pragma once
// The shell's side of the cochlea outline: a dock on the left that shows the
// shell's cochlea, kept in step with opened images, loaded documents and
// deletions on the canvas. A picked row selects along its path and shows its
// piece; a double-click opens the cell editor; "DEL PIECE" deletes the
// selected piece after a confirmation.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class Cochlea;
class Piece;
class PieceTreeViewerWidget;
class PieceViewerWidget;
class QDockWidget;
class QMainWindow;
class QMenu;
class QMessageBox;
class QStatusBar;
class QTreeWidgetItem;

// The box that asks `question` before a piece is deleted, unshown: Ok and
// Cancel, Cancel the default; the question names the piece as it stands.
std::unique_ptr<QMessageBox> delete_piece_box(const QString& question);
// Runs that box, modal; true on Ok.
bool ask_to_delete_piece(const QString& question);

class OutlineWiring : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The answer of the confirmation box about the piece (the window's, so
        // tests can script it).
        std::function<bool(const std::shared_ptr<Piece>&)> confirm;
        // Makes a piece the shown one, as the piece chooser would.
        std::function<void(const std::shared_ptr<Piece>&)> show;
    };

    // The dock goes to the left of `window`, its toggle into `view_menu`.
    OutlineWiring(QMainWindow* window, QMenu* view_menu, QStatusBar* status, PieceViewerWidget* canvas,
                  const std::shared_ptr<Cochlea>& cochlea, Hooks hooks);

    PieceTreeViewerWidget* outline = nullptr;
    QDockWidget* dock = nullptr;

public slots:
    // "DEL PIECE": the selected piece leaves the cochlea and the outline
    // (pieceDeleted tells the rest).
    void deleteSelectedPiece();
    // Rows for newly opened pieces, in the outline's order.
    void addRows(const std::vector<std::shared_ptr<Piece>>& pieces);
    // The outline shows another cochlea.
    void setCochlea(const std::shared_ptr<Cochlea>& cochlea);
    // A piece that left the cochlea leaves the outline.
    void removeRow(const std::shared_ptr<Piece>& piece);
    // Piece metadata changed: the rows take their order again.
    void reorderRows();
    // The piece shown: its row is highlighted, or its selection's, unless a
    // row of it is highlighted already (none: no row is).
    void followShownPiece(const std::shared_ptr<Piece>& piece);
    // The piece's selection changed elsewhere (canvas, deletion): the row of
    // its first selected child is highlighted, or the piece's when none is.
    void followSelection(const std::shared_ptr<Piece>& piece);

signals:
    // UPDATE: the import panel is wanted.
    void importRequested();
    // DEL PIECE took the piece out of the cochlea and the outline.
    void pieceDeleted(const std::shared_ptr<Piece>& piece);
    // A picked row selected its item (and its piece is shown).
    void picked();

private:
    // The shell's cochlea as the outline shows it. Read through the outline's
    // weak hold: while the window is torn down, rows leaving the tree must not
    // reach a cochlea that is being destroyed.
    std::shared_ptr<Cochlea> _cochlea() const;
    // Shows the cochlea's selected piece unless the canvas shows it already.
    void _show_selected_piece();
    // The row of the piece's first selected child when the tree shows it,
    // else the piece's row.
    QTreeWidgetItem* _selection_row(const std::shared_ptr<Piece>& piece) const;
    // Highlights `row` without reporting it as a pick.
    void _highlight(QTreeWidgetItem* row);
    // Outline upkeep that moves rows: the tree's current row wanders through
    // the rows taken, which must not reach the state as picks.
    template <typename F>
    void _quietly(F&& upkeep);

    QStatusBar* _status;
    PieceViewerWidget* _canvas;
    Hooks _hooks;
};
