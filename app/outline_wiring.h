#pragma once
// The shell's side of the cochlea outline: a dock on the left that shows the
// shell's cochlea, kept in step with opened images, loaded documents and
// deletions on the canvas. A picked row selects along its path and shows its
// piece; a double-click opens the cell editor; "DEL PIECE" deletes the
// selected piece after a confirmation.
#include <QObject>
#include <functional>
#include <memory>

class Cochlea;
class ImageActions;
class MainWindow;
class PieceTreeViewerWidget;
class PieceViewerWidget;
class QDockWidget;

// The modal box that asks before a piece is deleted; true on Ok.
bool ask_to_delete_piece();

class OutlineWiring : public QObject {
    Q_OBJECT
public:
    // `confirm` gives the answer of the confirmation box (the window's, so
    // tests can script it).
    OutlineWiring(MainWindow* window, ImageActions* images, std::function<bool()> confirm);

    PieceTreeViewerWidget* outline = nullptr;
    QDockWidget* dock = nullptr;

public slots:
    // "DEL PIECE": the selected piece leaves the cochlea, the outline and the
    // chooser; the first remaining piece is shown.
    void deleteSelectedPiece();

private:
    // The shell's cochlea as the outline shows it. Read through the outline's
    // weak hold: while the window is torn down, rows leaving the tree must not
    // reach a cochlea that is being destroyed.
    std::shared_ptr<Cochlea> _cochlea() const;
    // Shows the cochlea's selected piece unless the canvas shows it already.
    void _show_selected_piece();
    // Outline upkeep that moves rows: the tree's current row wanders through
    // the rows taken, which must not reach the state as picks.
    template <typename F>
    void _quietly(F&& upkeep);

    MainWindow* _window;
    PieceViewerWidget* _canvas;
    ImageActions* _images;
    std::function<bool()> _confirm;
};
