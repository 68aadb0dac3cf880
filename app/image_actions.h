#pragma once
// The shell's image actions: "Open image…" reads image files into new pieces
// of the cochlea and shows the last one; the piece chooser picks the piece the
// canvas shows. The cochlea is the shell's: the actions ask for the current one.
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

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

    // Adds the "Image" menu, and the open action and the piece chooser to the tool bar.
    void addTo(QMenuBar* menu_bar, QToolBar* tool_bar);

    QAction* open_action = nullptr;
    QComboBox* piece_chooser = nullptr;  // one entry per piece, its id as data

public slots:
    // Asks for image files and opens them.
    void openImages();
    // Each readable file becomes a piece of the cochlea; the last one is shown.
    // Files that cannot be read are skipped and shown in one message.
    void openPaths(const QStringList& paths);
    // Shows the piece of the chooser's entry `index`.
    void showPiece(int index);
    // Lists the cochlea's pieces in the chooser again.
    void refreshPieces();
    // The chooser names the piece the canvas now shows.
    void followShownPiece(const std::shared_ptr<Piece>& piece);

signals:
    // One line for the status bar.
    void reported(const QString& message);
    // A message for a box: the files that could not be opened.
    void failed(const QString& title, const QString& message);

protected:
    // The file dialog; none when it was cancelled. Tests script the answer.
    virtual std::optional<QStringList> _choose_image_paths();

private:
    void _show(const std::shared_ptr<Piece>& piece);

    QWidget* _window;
    std::function<std::shared_ptr<Cochlea>()> _cochlea;
    PieceViewerWidget* _canvas;
    std::function<void(const std::shared_ptr<Piece>&)> _show_piece;
};
