#pragma once
// The shell's File menu: save and open the annotation document, export the
// CSV cell table, and import VOC boxes onto the active piece. It holds no
// cochlea of its own: it asks the shell for the current one and hands a loaded
// document back through documentLoaded, so a failed load leaves the shell's
// cochlea as it was.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "state/load.h"

class QAction;
class QMenuBar;
class QWidget;
class Cochlea;
class Piece;

class FileActions : public QObject {
    Q_OBJECT
public:
    // What the shell shares with the menu. The render style and hints belong
    // to the canvas; until the shell has one they stay none.
    struct Hooks {
        std::function<std::shared_ptr<Cochlea>()> cochlea;
        std::function<std::optional<QVariantMap>()> style_hint = [] { return std::nullopt; };
        std::function<std::optional<QVariantMap>()> render_hint = [] { return std::nullopt; };
        // Reads a document; it runs on a Worker, never on the GUI thread.
        std::function<std::optional<LoadedCochlea>(const QString&)> load = load_tarnel_file;
        // Asked before another document replaces the current one; false keeps it.
        std::function<bool()> may_replace = [] { return true; };
    };
    enum class Purpose { SaveDocument, OpenDocument, ExportCellTable, ImportVocBoxes };

    FileActions(QWidget* window, Hooks hooks);

    // Adds the "File" menu with the four actions and Quit.
    void addTo(QMenuBar* menu_bar);


    QAction* save_action = nullptr;
    QAction* open_action = nullptr;
    QAction* export_action = nullptr;
    QAction* import_action = nullptr;
    QAction* quit_action = nullptr;  // closes the window, which asks about unsaved changes

public slots:
    // True when the document was written (not when cancelled or failed).
    bool saveDocument();
    // Reads the chosen document on a Worker (the window stays responsive and
    // shows "Reading <name>…" and a busy cursor) and hands it over on the GUI
    // thread; a document that fails to open is told in the status line, too.
    void openDocument();
    void exportCellTable();
    void importVocBoxes();

signals:
    // A document was read; the shell takes its cochlea and hints from here.
    void documentLoaded(const LoadedCochlea& document);
    // The cochlea was written as a document.
    void documentSaved(const QString& path);
    // Cells read from a VOC file were added to the active piece.
    void cellsImported(const std::shared_ptr<Piece>& piece, int count);
    // One line for the status bar.
    void reported(const QString& message);

protected:
    // Modal dialogs, one member each, so that tests can script the answers.
    // The chosen path, or none when the dialog was cancelled.
    virtual std::optional<QString> _choose_path(Purpose purpose);
    virtual void _show_failure(const QString& title, const QString& message);

private:
    // Runs one action: its failures become a message to the user, after the
    // status line `said` (when given). False when it failed.
    template <typename F>
    bool _run(const QString& title, F&& body, const QString& said = {});
    void _fail(const QString& title, const QString& kind, const QString& message, const QString& said = {});
    // Runs `write(cochlea, path)` with the shell's cochlea and a path the user
    // chose. True when it was written.
    template <typename F>
    bool _write(const QString& title, Purpose purpose, F&& write);
    // The path chosen for `purpose`, its folder kept for the next dialog.
    std::optional<QString> _chosen_path(Purpose purpose);

    QWidget* _window;
    Hooks _hooks;
};
