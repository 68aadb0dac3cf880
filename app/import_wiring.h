#pragma once
// The shell's side of the image import panel: one panel on the shell's
// cochlea, whose new, removed and updated pieces go out through this unit's
// signals (the shell passes them on to the chooser, the canvas and the other
// panels). Image files named on the command line take the panel's own way
// from a file to a piece.
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

struct WorkerError;
class Cochlea;
class ImportImageWidget;
class Piece;
class QStatusBar;
class QWidget;

class ImportWiring : public QObject {
    Q_OBJECT
public:
    // What the panel's pieces reach, given by the shell.
    struct Hooks {
        std::function<std::shared_ptr<Cochlea>()> cochlea;
        std::function<std::shared_ptr<Piece>()> shown_piece;
        // New pieces into the cochlea and the chooser, the last one shown.
        std::function<void(const std::vector<std::shared_ptr<Piece>>&)> add;
        // Makes a piece the shown one (none: nothing is shown).
        std::function<void(const std::shared_ptr<Piece>&)> show;
        // The chooser lists the cochlea's pieces again.
        std::function<void()> relist;
        // The canvas repaints.
        std::function<void()> repaint;
    };

    // The panel closes with `window`; "Reading…" lines, and a failed
    // IMPORT's "Could not import <name>", go to `status`.
    ImportWiring(QWidget* window, QStatusBar* status, Hooks hooks);
    ~ImportWiring() override;

    ImportImageWidget* panel() const { return _panel.get(); }

    // Each readable file becomes a new piece; unreadable ones are reported
    // and skipped. The files are read and their pieces built on a Worker
    // ("Reading <name>…" meanwhile); the pieces then join the cochlea on the
    // GUI thread, and the panel mirrors the cochlea again.
    void openPaths(const QStringList& paths);
    // Whether an open of openPaths is still reading.
    bool opening() const { return _opening > 0; }
    // New pieces into the cochlea, the chooser and the canvas (the last one shown).
    void addPieces(const std::vector<std::shared_ptr<Piece>>& pieces);
    // A piece out of the cochlea and every view; the canvas shows the first
    // piece left, or nothing.
    void removePiece(const std::shared_ptr<Piece>& piece);
    // The same for a piece deleted outside the panel, which also drops its candidate.
    void removePieceElsewhere(const std::shared_ptr<Piece>& piece);
    // Piece metadata changed: the views that show it follow.
    void piecesUpdated();
    // Shows the panel on the cochlea it holds.
    void showPanel();
    // The panel mirrors another cochlea (a loaded document's).
    void setCochlea(const std::shared_ptr<Cochlea>& cochlea);

signals:
    // After new pieces were added to the cochlea and the last one shown.
    void piecesAdded(const std::vector<std::shared_ptr<Piece>>& pieces);
    // After a piece left the cochlea (and the canvas, when it was shown).
    void pieceRemoved(const std::shared_ptr<Piece>& piece);
    // After the panel wrote metadata into pieces (orders among them).
    void piecesChanged();
    // A message for a box: the files that could not be opened.
    void failed(const QString& title, const QString& message);

protected:
    // The panel is a window of its own: it closes with the main window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs `work` on a Worker with "Reading <names…>" in the status bar;
    // `adopt` (or `failed`) follows on the GUI thread, unless `context` is gone.
    void _read(QObject* context, const QStringList& names, std::function<void()> work, std::function<void()> adopt,
               std::function<void(const WorkerError&)> failed);

    QWidget* _window;
    QStatusBar* _status;
    Hooks _hooks;
    std::unique_ptr<ImportImageWidget> _panel;
    int _opening = 0;
    QString _file_being_read;  // the status line's "Reading i/n: name" while IMPORT reads
};
