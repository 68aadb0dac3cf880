#pragma once
// The application shell's main window: it owns the cochlea being annotated,
// creates the panels and wires their signals. It holds no subsystem logic.
#include <QMainWindow>
#include <QStringList>
#include <memory>
#include <vector>

#include "gui/render_records.h"

class Cochlea;
class Piece;
class QLabel;
class QMenu;
class PieceViewerWidget;
class ImageActions;
class CanvasActions;
class FileActions;
class ImportWiring;
class WorkbenchPages;
class OutlineWiring;
class RenderWiring;
struct LoadedCochlea;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens image files as new pieces, made as the import panel makes them.
    void openImages(const QStringList& paths);
    // Takes a piece deleted outside the import panel out of the cochlea and
    // every view, the import panel included.
    // Shows the import panel on the cochlea (the outline's UPDATE).
    void showImportPanel();
    void removePiece(const std::shared_ptr<Piece>& piece);

    PieceViewerWidget* canvas() const { return _canvas; }
    std::shared_ptr<Cochlea> cochlea() const { return _cochlea; }
    // The "View" menu, where each dock adds its toggle.
    QMenu* viewMenu() const { return _view_menu; }

    // The one place that makes a piece the shown one (none: the canvas is
    // reset). Panels follow through the two signals below, in this order:
    // activePieceAboutToChange while the old piece is still shown, then the
    // canvas shows the new piece, then activePieceShown.
    void showPiece(const std::shared_ptr<Piece>& piece);

    // The render style the canvas draws with and a saved document carries.
    void setRenderStyle(const RenderStyleDict& style);

signals:
    void activePieceAboutToChange();
    void activePieceShown(const std::shared_ptr<Piece>& piece);
    // A loaded document replaced the cochlea (before its piece is shown).
    void cochleaReplaced(const std::shared_ptr<Cochlea>& cochlea);
    // After new pieces were added to the cochlea and the last one shown.
    void piecesAdded(const std::vector<std::shared_ptr<Piece>>& pieces);
    // After a piece left the cochlea (and the canvas, when it was shown).
    void pieceRemoved(const std::shared_ptr<Piece>& piece);
    // After the import panel wrote metadata into pieces (orders among them).
    void piecesUpdated();

protected:
    // The confirmation box before "DEL PIECE" deletes a piece; tests script it.
    virtual bool _confirm_piece_deletion();

private:
    // A loaded document replaces the cochlea and brings its render settings.
    void _adopt(const LoadedCochlea& document);

    std::shared_ptr<Cochlea> _cochlea;
    RenderStyleDict _render_style;  // what the canvas was last given
    PieceViewerWidget* _canvas = nullptr;
    FileActions* _file_actions = nullptr;
    ImageActions* _image_actions = nullptr;
    CanvasActions* _canvas_actions = nullptr;
    ImportWiring* _import_wiring = nullptr;
    OutlineWiring* _outline_wiring = nullptr;
    RenderWiring* _render_wiring = nullptr;
    QLabel* _mode_label = nullptr;
    QMenu* _view_menu = nullptr;
    WorkbenchPages* _pages = nullptr;  // the stacked centre and its "Workbench" menu
};
