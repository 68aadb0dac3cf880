/*
 * Carries out the File menu's save, open, export and import, turning a failure in one of them into
 * a line on standard output and a message box. Each action runs inside _run, which catches its
 * exceptions; _write builds on that for the two actions that write the cochlea to a file. Paths
 * come from _chosen_path, which wraps the dialog and remembers the folder. Opening is split in
 * two: a Worker reads the document, and the result is handed over later on the GUI thread in a
 * second _run, or goes to _fail when the Worker itself failed.
 */
#include "app/file_actions.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <iostream>

#include "app/background_open.h"
#include "app/last_folder.h"
#include "app/user_text.h"
#include "lib/markup_intake.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "state/save.h"
#include "utils/errors.h"
#include "widgets/plain_text.h"

namespace {

const QString kDocumentFilter = QStringLiteral("Tarnel Annotation File (*.tarnel);;All files (*)");

// cells_from_xml numbers its cells from 0, ids the piece may hold already:
// each cell gets the smallest id that no candidate of the piece (and no cell
// before it) uses.
std::vector<StateItem::Ptr> with_unused_ids(const std::vector<std::shared_ptr<Cell>>& cells,
                                            const std::shared_ptr<Piece>& piece) {
    std::vector<StateItem::Ptr> out;
    out.reserve(cells.size());
    // next only grows, so no id is given out twice: with candidates 0, 1 and 3 in the piece, three
    // cells get 2, 4 and 5.
    std::int64_t next = 0;
    for (const auto& c : cells) {
        while (piece->_candidate_children.contains(next)) ++next;
        // Only score, box and type carry over from the parsed cell. The increment reserves the id,
        // since the piece does not hold the new cell yet and the lookup above would not find it.
        out.push_back(std::make_shared<Cell>(next++, piece, c->score, c->bbox, c->type));
    }
    return out;
}

// Keeps the wait cursor up while a long file operation runs.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    // Qt stacks override cursors, so each one set needs one restore; the destructor gives it even
    // when the write throws.
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

FileActions::FileActions(QWidget* window, Hooks hooks) : QObject(window), _window(window), _hooks(std::move(hooks)) {
    save_action = new QAction(tr("&Save…"), this);
    save_action->setShortcut(QKeySequence::Save);
    open_action = new QAction(tr("&Open…"), this);
    open_action->setShortcut(QKeySequence::Open);
    export_action = new QAction(tr("&Export Cells as CSV…"), this);
    import_action = new QAction(tr("&Import VOC Boxes into Active Piece…"), this);
    quit_action = new QAction(tr("&Quit"), this);
    quit_action->setShortcut(QKeySequence::Quit);
    connect(quit_action, &QAction::triggered, window, &QWidget::close);
    connect(save_action, &QAction::triggered, this, &FileActions::saveDocument);
    connect(open_action, &QAction::triggered, this, &FileActions::openDocument);
    connect(export_action, &QAction::triggered, this, &FileActions::exportCellTable);
    connect(import_action, &QAction::triggered, this, &FileActions::importVocBoxes);
}

void FileActions::addTo(QMenuBar* menu_bar) {
    QMenu* menu = menu_bar->addMenu(tr("&File"));
    menu->addAction(open_action);
    menu->addAction(save_action);
    menu->addSeparator();
    menu->addAction(export_action);
    menu->addAction(import_action);
    menu->addSeparator();
    menu->addAction(quit_action);
}

// True means only that body did not throw: a body that returns early, as after a cancelled dialog,
// counts as a success too.
template <typename F>
bool FileActions::_run(const QString& title, F&& body, const QString& said) {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        std::cout << title.toStdString() << ": " << tarnel::error_kind(e) << ": " << e.what() << std::endl;
        // The status line goes out before the box, whose exec() blocks until the user answers.
        if (!said.isEmpty()) emit reported(said);
        _show_failure(title, tarnel::shell::user_message(e));
        return false;
    }
}

// A failure reported by a Worker: the kind stays in the diagnostic line.
void FileActions::_fail(const QString& title, const QString& kind, const QString& message, const QString& said) {
    std::cout << title.toStdString() << ": " << kind.toStdString() << ": " << message.toStdString() << std::endl;
    if (!said.isEmpty()) emit reported(said);
    // user_message works on an exception, so the Worker's text is wrapped in one to be worded like
    // the failures _run catches.
    _show_failure(title, tarnel::shell::user_message(std::runtime_error(message.toStdString())));
}

template <typename F>
bool FileActions::_write(const QString& title, Purpose purpose, F&& write) {
    // _run also returns true when the dialog was cancelled, so the outcome is kept apart: this
    // turns true only once write has returned.
    bool written = false;
    _run(title, [&] {
        // Checked before the dialog, so that nobody picks a path for which there is nothing to
        // write. The shared pointer keeps the cochlea alive until the write is over, even if the
        // shell takes another one while the dialog is open.
        const auto cochlea = _hooks.cochlea();
        if (!cochlea) throw tarnel::RuntimeError("there is no cochlea to write");
        const auto path = _chosen_path(purpose);
        if (!path) return;
        // Created after the dialog, so that the wait cursor covers the write and not the user's
        // choice.
        BusyCursor busy;
        write(*cochlea, *path);
        written = true;
    });
    return written;
}

// For a save, "ear" becomes "ear.tarnel", while "ear.v2" already has the suffix "v2" and stays as
// it is. A cancelled dialog returns before remember_folder, so the remembered folder does not
// change.
std::optional<QString> FileActions::_chosen_path(Purpose purpose) {
    auto path = _choose_path(purpose);
    if (!path) return std::nullopt;
    // A document is known by its suffix: a name chosen without one gets it.
    if (purpose == Purpose::SaveDocument && QFileInfo(*path).suffix().isEmpty()) *path += ".tarnel";
    tarnel::shell::remember_folder(*path);
    return path;
}

bool FileActions::saveDocument() {
    return _write(tr("Save failed"), Purpose::SaveDocument, [&](const Cochlea& cochlea, const QString& path) {
        // Both signals follow the write, so a save that throws announces nothing.
        save_tarnel_file(path, cochlea, _hooks.style_hint(), _hooks.render_hint());
        emit documentSaved(path);
        emit reported(tr("Saved %1").arg(path));
    });
}

void FileActions::openDocument() {
    _run(tr("Open failed"), [&] {
        // Asked before the dialog; a refusal ends the action without a message and leaves the
        // current document in place.
        if (!_hooks.may_replace()) return;
        const auto path = _chosen_path(Purpose::OpenDocument);
        if (!path) return;
        const QString name = QFileInfo(*path).fileName();
        emit reported(tr("Reading %1…").arg(name));
        // The reading message gives way to this one when the document does not open.
        const QString not_opened = tr("Could not open %1").arg(name);
        // Filled on the Worker, read on the GUI thread after the Worker is done.
        auto loaded = std::make_shared<std::optional<LoadedCochlea>>();
        // The work gets its own copy of load and of the path, so the Worker does not reach into
        // this object. The shared pointer keeps the slot for the result alive after openDocument
        // has returned.
        tarnel::shell::open_in_background(
            this, [load = _hooks.load, loaded, path = *path] { *loaded = load(path); },
            [this, loaded, path = *path, not_opened] {
                // The outer _run has returned by the time this is called, so its catch no longer
                // applies and the handover needs one of its own.
                _run(
                    tr("Open failed"),
                    [&] {
                        // A load that gives none without throwing is made an exception here, so it
                        // ends in the same box and status line as other failures.
                        if (!*loaded) throw tarnel::RuntimeError("nothing exists at " + path.toStdString());
                        emit documentLoaded(**loaded);
                        emit reported(tr("Opened %1").arg(path));
                    },
                    not_opened);
            },
            [this, not_opened](const WorkerError& e) { _fail(tr("Open failed"), e.kind(), e.message(), not_opened); });
    });
}

void FileActions::exportCellTable() {
    _write(tr("Export failed"), Purpose::ExportCellTable, [&](const Cochlea& cochlea, const QString& path) {
        export_to_csv(cochlea, path);
        emit reported(tr("Exported cells to %1").arg(path));
    });
}

void FileActions::importVocBoxes() {
    _run(tr("Import failed"), [&] {
        const auto cochlea = _hooks.cochlea();
        // No cochlea and a selected child that is not a Piece both come out as null, and share the
        // message below.
        const auto piece = cochlea ? std::dynamic_pointer_cast<Piece>(cochlea->get_selected_child()) : nullptr;
        if (!piece) throw tarnel::RuntimeError("select a piece to import the boxes into");
        const auto path = _chosen_path(Purpose::ImportVocBoxes);
        if (!path) return;
        std::size_t skipped = 0;
        // Ids are settled while the piece holds only its earlier candidates, before add_children.
        // The skipped count goes into the report alone; cellsImported counts just the cells added.
        const auto cells = with_unused_ids(cells_from_xml(*path, piece, &skipped), piece);
        piece->add_children(cells);
        emit cellsImported(piece, static_cast<int>(cells.size()));
        emit reported(tarnel::shell::import_report(static_cast<qsizetype>(cells.size()), *path,
                                                   static_cast<qsizetype>(skipped)));
    });
}

std::optional<QString> FileActions::_choose_path(Purpose purpose) {
    const QString folder = tarnel::shell::last_folder();
    QString path;
    switch (purpose) {
        case Purpose::SaveDocument:
            path = QFileDialog::getSaveFileName(_window, tr("Save Annotation"), folder, kDocumentFilter);
            break;
        case Purpose::OpenDocument:
            path = QFileDialog::getOpenFileName(_window, tr("Open Annotation"), folder, kDocumentFilter);
            break;
        case Purpose::ExportCellTable:
            path = QFileDialog::getSaveFileName(_window, tr("Export Cells"), folder,
                                                tr("CSV table (*.csv);;All files (*)"));
            break;
        case Purpose::ImportVocBoxes:
            path = QFileDialog::getOpenFileName(_window, tr("Import VOC Boxes"), folder,
                                                tr("VOC XML (*.xml);;All files (*)"));
            break;
    }
    // Qt's file dialogs return an empty string when cancelled; callers get none instead.
    if (path.isEmpty()) return std::nullopt;
    return path;
}

void FileActions::_show_failure(const QString& title, const QString& message) {
    tarnel::plain_message_box(QMessageBox::Warning, title, message, QMessageBox::Ok, _window)->exec();
}
