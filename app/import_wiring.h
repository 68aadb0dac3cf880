#pragma once
// The shell's side of the image import panel: one panel on the shell's
// cochlea, opened from "Import images…", whose new, removed and updated
// pieces reach the cochlea, the piece chooser and the canvas. Image files
// named on the command line take the panel's own way from a file to a piece.
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

struct WorkerError;
class ImageActions;
class ImportImageWidget;
class MainWindow;
class Piece;

class ImportWiring : public QObject {
    Q_OBJECT
public:
    ImportWiring(MainWindow* window, ImageActions* image_actions);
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

protected:
    // The panel is a window of its own: it closes with the main window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs `work` on a Worker with "Reading <names…>" in the status bar;
    // `adopt` (or `failed`) follows on the GUI thread, unless `context` is gone.
    void _read(QObject* context, const QStringList& names, std::function<void()> work, std::function<void()> adopt,
               std::function<void(const WorkerError&)> failed);

    MainWindow* _window;
    ImageActions* _image_actions;
    std::unique_ptr<ImportImageWidget> _panel;
    int _opening = 0;
};
