#pragma once
// The shell's image actions: "Import images…" (which the import wiring opens
// the import panel with), new pieces added to the cochlea with the last one
// shown, and the piece chooser that picks the piece the canvas shows. The
// cochlea is the shell's: the actions ask for the current one.
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QMenuBar;
class QToolBar;
class QWidget;
class Cochlea;
class Piece;
class PieceViewerWidget;

class ImageActions : public QObject {
    Q_OBJECT
public:
    // `show` makes a piece the shown one (the shell's one place for it).
    ImageActions(QWidget* window, std::function<std::shared_ptr<Cochlea>()> cochlea, PieceViewerWidget* canvas,
                 std::function<void(const std::shared_ptr<Piece>&)> show);

    // Adds the "Image" menu, and the import action and the piece chooser to the tool bar.
    void addTo(QMenuBar* menu_bar, QToolBar* tool_bar);

    QAction* open_action = nullptr;
    QComboBox* piece_chooser = nullptr;  // one entry per piece from base to apex, its id as data

public slots:
    // Adds each piece to the cochlea, lists them, and selects and shows the
    // last one.
    void addPieces(const std::vector<std::shared_ptr<Piece>>& pieces);
    // Selects the piece in the cochlea and shows it (none: nothing is shown).
    void show(const std::shared_ptr<Piece>& piece);
    // The chooser names the piece shown, however it came to be shown.
    void followShownPiece(const std::shared_ptr<Piece>& piece);
    // Shows the piece of the chooser's entry `index`.
    void showPiece(int index);
    // Lists the cochlea's pieces in the chooser again.
    void refreshPieces();

signals:
    // One line for the status bar.
    void reported(const QString& message);
    // The pieces an open added to the cochlea, before the last one is shown.
    void piecesOpened(const std::vector<std::shared_ptr<Piece>>& pieces);
    // A message for a box: the files that could not be opened.
    void failed(const QString& title, const QString& message);

private:
    QWidget* _window;
    std::function<std::shared_ptr<Cochlea>()> _cochlea;
    PieceViewerWidget* _canvas;
    std::function<void(const std::shared_ptr<Piece>&)> _show_piece;
};
