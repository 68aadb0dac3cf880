#pragma once
// The application shell's main window: it owns the cochlea being annotated,
// creates the panels and wires their signals. It holds no subsystem logic.
// It is the one file that includes the wiring units: each unit takes the
// parts it wires, and the window connects them to one another.
#include <QByteArray>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/window_room.h"
#include "gui/render_records.h"

class Cochlea;
class Piece;
class QCloseEvent;
class QLabel;
class QMenu;
class QToolBar;
class PieceViewerWidget;
class ImageActions;
class CanvasActions;
class FileActions;
class ImportWiring;
class WorkbenchPages;
class OutlineWiring;
class RenderWiring;
class DetectorControl;
class ABRWorkbench;
struct InfoPanels;
struct LoadedCochlea;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `announce` hears what is being built, for the splash screen.
    explicit MainWindow(QWidget* parent = nullptr, const std::function<void(const QString&)>& announce = {});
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
    // Whether the cochlea, or the render settings saved with it, changed
    // since it was last saved or opened.
    bool hasUnsavedChanges() const;
    // The render style the canvas was last given (setRenderStyle is the one place that gives it one).
    const RenderStyleDict& renderStyle() const { return _render_style; }

signals:
    // The canvas was given this render style.
    void renderStyleGiven(const RenderStyleDict& style);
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
    // The confirmation box before "DEL PIECE" deletes a piece, asking
    // `question`, which names it; tests script it.
    virtual bool _confirm_piece_deletion(const QString& question);

protected:
    enum class SaveChoice { save, discard, cancel };
    // The "Save changes?" question; tests script the answer.
    virtual SaveChoice _ask_save_changes();
    // Saves the cochlea as "Save…" does; true when it was written.
    virtual bool _save_document();
    // A message box telling of a failure.
    virtual void _show_failure(const QString& title, const QString& message);
    // Closing with unsaved changes asks first; with a Store of the ABR
    // workbench under way the window says so and closes once it is written,
    // asking again when the document changed meanwhile. After a Store that
    // failed at any time since the Quit (while the question was open too) it
    // stays open and says so.
    void closeEvent(QCloseEvent* event) override;
    // The window's frame margins, as the platform reports them once a window
    // manager framed it; tests model a window manager here.
    tarnel::shell::FrameMargins _frame_margins = tarnel::shell::platform_frame_margins;

private:
    // The window is built in these steps, in this order; each makes its
    // part and connects it to what the steps before made.
    void _add_file_actions();
    void _add_image_actions(QToolBar* tools);  // with the import panel
    void _add_canvas_actions(QToolBar* tools);
    void _add_workbench_pages();                 // the ABR and training workbenches
    void _add_info_panels();                     // the tool panel, the cards and the footer
    void _add_outline();
    void _wire_one_selection();                  // the canvas, the outline and the cards agree
    void _wire_messages();                       // status lines and failures of the actions
    void _add_image_adjustments();
    void _add_render_settings_and_detector();
    void _arrange_workbench_chrome();            // docks, their room and the commands per page

    // A loaded document replaces the cochlea and brings its render settings.
    void _adopt(const LoadedCochlea& document);
    // Before the cochlea is given up: true when it may go (nothing unsaved,
    // saved now, or discarded), false when the user keeps it.
    bool _settle_unsaved_changes();
    QByteArray _digest() const;
    void _mark_saved();
    // What a close comes to: the window closes, the user kept it, it waits
    // for the ABR store, or a Store failed since the Quit.
    enum class CloseStep { close, kept, wait_for_store, store_failed };
    CloseStep _settle_close();
    // A close waiting for the ABR store was settled: so while the Store
    // runs, and after it while nothing has changed since.
    bool _close_settled() const;
    bool _store_failed_since_quit() const;
    // The close under way is over, closed or given up.
    void _end_close();
    void _store_ended_while_closing();

    QByteArray _saved_digest;  // of the cochlea as last saved or opened
    bool _closing_after_store = false;  // the close was settled and waits for the ABR store
    QByteArray _settled_digest;  // of the cochlea when that close was settled
    bool _asking_to_close = false;  // "Save changes?" of a close is open
    std::optional<int> _store_failures_at_quit;  // the workbench's count when the close under way began

    std::shared_ptr<Cochlea> _cochlea;
    RenderStyleDict _render_style;  // what the canvas was last given
    PieceViewerWidget* _canvas = nullptr;
    FileActions* _file_actions = nullptr;
    ImageActions* _image_actions = nullptr;
    CanvasActions* _canvas_actions = nullptr;
    ImportWiring* _import_wiring = nullptr;
    OutlineWiring* _outline_wiring = nullptr;
    RenderWiring* _render_wiring = nullptr;
    DetectorControl* _detector_control = nullptr;
    std::unique_ptr<InfoPanels> _info;  // the tool panel, the cards and the footer
    QMenu* _view_menu = nullptr;
    WorkbenchPages* _pages = nullptr;  // the stacked centre and its "Workbench" menu
    ABRWorkbench* _abr = nullptr;
};
