#pragma once
// The application shell's main window: it owns the cochlea being annotated,
// creates the panels and wires their signals. It holds no subsystem logic.
#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "gui/render_records.h"

class Cochlea;
class Piece;
class QMenu;
class PieceViewerWidget;
class ImageActions;
class CanvasActions;
class FileActions;
struct LoadedCochlea;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens image files as pieces, as "Open image…" does.
    void openImages(const QStringList& paths);

    PieceViewerWidget* canvas() const { return _canvas; }
    std::shared_ptr<Cochlea> cochlea() const { return _cochlea; }
    // The "View" menu, where each dock adds its toggle.
    QMenu* viewMenu() const { return _view_menu; }

    // The one place that makes a piece the shown one (none: the canvas is
    // reset). Panels follow through the two signals below, in this order:
    // activePieceAboutToChange while the old piece is still shown, then the
    // canvas shows the new piece, then activePieceShown.
    void showPiece(const std::shared_ptr<Piece>& piece);

    // The render style the canvas was last given, and the one place that gives it one.
    const RenderStyleDict& renderStyle() const { return _render_style; }
    void giveRenderStyle(const RenderStyleDict& style);

signals:
    void activePieceAboutToChange();
    void activePieceShown(const std::shared_ptr<Piece>& piece);
    // A loaded document replaced the cochlea (before its piece is shown).
    void cochleaReplaced(const std::shared_ptr<Cochlea>& cochlea);
    // The canvas was given this render style.
    void renderStyleGiven(const RenderStyleDict& style);

private:
    // A loaded document replaces the cochlea and brings its render settings.
    void _adopt(const LoadedCochlea& document);

    std::shared_ptr<Cochlea> _cochlea;
    RenderStyleDict _render_style;  // what the canvas was last given
    PieceViewerWidget* _canvas = nullptr;
    FileActions* _file_actions = nullptr;
    ImageActions* _image_actions = nullptr;
    CanvasActions* _canvas_actions = nullptr;
    QMenu* _view_menu = nullptr;
};
