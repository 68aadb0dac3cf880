/*
 * Connects the import panel to the shell and moves the reading of image files off the GUI thread.
 * Both the panel's IMPORT and openPaths go through _read, which puts up a status line, runs the
 * work on a Worker and then finishes on the GUI thread, where the cochlea is changed. Pieces from
 * either way end in addPieces, and removals in removePiece; each calls the shell's hooks first and
 * emits its signal afterwards, so listeners see the cochlea already changed. The constructor calls
 * the cochlea hook, so that one must be usable from the start.
 */
#include "app/import_wiring.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QStatusBar>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "app/background_open.h"
#include "app/user_text.h"
#include "gui/intake_panel.h"
#include "gui/intake_panel_rules.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "utils/qt_guard.h"

// The panel is built from _hooks.cochlea(), not from the parameter, which has been moved from by
// then. This relies on _hooks being declared before _panel in the class, since members are
// initialised in that order.
ImportWiring::ImportWiring(QWidget* window, QStatusBar* status, Hooks hooks)
    : QObject(window), _window(window), _status(status), _hooks(std::move(hooks)),
      _panel(std::make_unique<ImportImageWidget>(_hooks.cochlea())) {
    _panel->set_tooltips();
    // Closing the main window ends the program even while the panel is open.
    _panel->setAttribute(Qt::WA_QuitOnClose, false);
    window->installEventFilter(this);
    connect(_panel.get(), &ImportImageWidget::piecesAdded, this, &ImportWiring::addPieces);
    connect(_panel.get(), &ImportImageWidget::pieceRemoved, this, &ImportWiring::removePiece);
    connect(_panel.get(), &ImportImageWidget::updatedState, this, &ImportWiring::piecesUpdated);
    connect(_panel.get(), &ImportImageWidget::readingFile, this, [this](int index, int count, const QString& name) {
        _file_being_read = QString("Reading %1/%2: %3").arg(index).arg(count).arg(name);
        _status->showMessage(_file_being_read);
    });
    // The reading message gives way to this one; the panel's box says why.
    connect(_panel.get(), &ImportImageWidget::importFailed, this,
            [this](const QString& name) { _status->showMessage(QString("Could not import %1").arg(name)); });
    // IMPORT reads its files on a Worker as well.
    _panel->_in_background = [this](std::function<void()> work, std::function<void()> adopt) {
        QStringList names;
        // Candidates that come from a piece already present are left out of the "Reading…" line;
        // the others are named by the last part of their path.
        for (const ImportCandidateDict& candidate : _panel->candidate_pieces)
            if (!candidate.from_piece)
                names << QString::fromStdString(tarnel::intake::last_path_component(candidate.filename.value_or("")));
        // The work throws nothing; should the Worker fail regardless, the panel still takes what was read.
        _read(_panel.get(), names, std::move(work), adopt, [adopt](const WorkerError&) { adopt(); });
    };
}

void ImportWiring::_read(QObject* context, const QStringList& names, std::function<void()> work,
                         std::function<void()> adopt, std::function<void(const WorkerError&)> failed) {
    const QString reading = QString("Reading %1…").arg(names.join(", "));
    _status->showMessage(reading);
    // What the reading said goes once it ends, however it ends; a later message stays.
    auto done = [this, reading] {
        // The bar is cleared only if it still shows a line of this reading: the one set above, or
        // the latest "Reading 2/5: name" from the panel. Anything else was written by someone else
        // meanwhile and is kept.
        const QString shown = _status->currentMessage();
        if (shown == reading || (!_file_being_read.isEmpty() && shown == _file_being_read)) _status->clearMessage();
        _file_being_read.clear();
    };
    tarnel::shell::open_in_background(
        context, std::move(work),
        [done, adopt = std::move(adopt)] {
            // done comes first, so that a message set by adopt is not compared with the reading
            // line or cleared by it.
            done();
            adopt();
        },
        [done, failed = std::move(failed)](const WorkerError& e) {
            done();
            failed(e);
        });
}

ImportWiring::~ImportWiring() {
    if (_panel) _panel->close();
}

void ImportWiring::showPanel() { _panel->show(); }

void ImportWiring::setCochlea(const std::shared_ptr<Cochlea>& cochlea) {
    tarnel::guarded("cochleaReplaced", [&] { _panel->set_state(cochlea); });
}

bool ImportWiring::eventFilter(QObject* watched, QEvent* event) {
    // The panel has no parent widget that would close it, so the main window's close event is
    // watched for. The event is then passed on, and the window still handles it itself.
    if (watched == _window && event->type() == QEvent::Close) _panel->close();
    return QObject::eventFilter(watched, event);
}

namespace {

// What the Worker made of one file: its piece, or why there is none.
struct ReadFile {
    QString path;
    std::shared_ptr<Piece> piece;
    // Carries an exception from the Worker to the GUI thread, where it is thrown again; null when
    // the file was read.
    std::exception_ptr failure;
};

}  // namespace

void ImportWiring::openPaths(const QStringList& paths) {
    tarnel::guarded("openPaths", [&] {
        if (paths.isEmpty()) return;
        QStringList names;
        for (const QString& path : paths) names << QFileInfo(path).fileName();
        // Filled on the Worker, read on the GUI thread after the Worker is done.
        auto files = std::make_shared<std::vector<ReadFile>>();
        for (const QString& path : paths) files->push_back({path, nullptr, nullptr});
        // Counts openings instead of setting a flag, because a second call may come while the
        // first is still reading. Both callbacks below take their one off again.
        ++_opening;
        _read(
            this, names,
            // The panel's own reader, copied: the Worker shares nothing with the GUI thread.
            [files, read = _panel->_imread] {
                for (ReadFile& file : *files) {
                    // Caught per file, so that one unreadable image does not stop the ones after
                    // it.
                    try {
                        file.piece = ImportImageWidget::read_piece(file.path.toStdString(), read);
                    } catch (...) {
                        file.failure = std::current_exception();
                    }
                }
            },
            [this, files, total = paths.size()] {
                --_opening;
                // Ids are decided against the cochlea as it is now, in the order of the files.
                auto cochlea = _hooks.cochlea();
                std::vector<std::shared_ptr<Piece>> made;
                QStringList failures;  // one message lists every file that failed
                for (ReadFile& file : *files) {
                    try {
                        // Thrown again here so that a failed read and a failed adopt_piece share
                        // one handler, with the same log line and user message.
                        if (file.failure) std::rethrow_exception(file.failure);
                        // made holds the pieces of this batch accepted so far, which are not in
                        // the cochlea until addPieces below. A piece joins it only after
                        // adopt_piece has returned, so one that throws is left out of the batch.
                        ImportImageWidget::adopt_piece(*file.piece, cochlea, made);
                        made.push_back(std::move(file.piece));
                    } catch (const std::exception& e) {
                        std::cout << "Could not open " << file.path.toStdString() << ": " << tarnel::error_kind(e)
                                  << ": " << e.what() << std::endl;
                        failures << QFileInfo(file.path).fileName() + ": " + tarnel::shell::user_message(e);
                    }
                }
                if (!made.empty()) addPieces(made);
                // Done after addPieces, so the panel takes in the new pieces as well; it also
                // happens when every file failed.
                _panel->set_state(cochlea);
                if (!failures.isEmpty()) {
                    // With three files and one unreadable, this says "Could not open 1 of 3
                    // images"; the other two have been added by then.
                    _status->showMessage(QString("Could not open %1 of %2 images").arg(failures.size()).arg(total));
                    emit failed("Open image failed", tarnel::shell::open_failures_message(failures));
                }
            },
            [this](const WorkerError& e) {
                // Reached when the Worker failed as a whole; no piece is added then, and the box
                // has a single message instead of one per file.
                --_opening;
                std::cout << "Could not open images: " << e.kind().toStdString() << ": " << e.message().toStdString()
                          << std::endl;
                emit failed("Open image failed",
                            tarnel::shell::user_message(std::runtime_error(e.message().toStdString())));
            });
    });
}

void ImportWiring::addPieces(const std::vector<std::shared_ptr<Piece>>& pieces) {
    tarnel::guarded("piecesAdded", [&] {
        _hooks.add(pieces);
        emit piecesAdded(pieces);
    });
}

void ImportWiring::removePiece(const std::shared_ptr<Piece>& piece) {
    tarnel::guarded("pieceRemoved", [&] {
        if (!piece) return;
        auto cochlea = _hooks.cochlea();
        const auto held = cochlea->children.find(piece->id);
        // The pointer is compared as well as the id, so a different piece that now has the same id
        // stays in the cochlea.
        if (held != cochlea->children.end() && held->second == piece) cochlea->remove_child(piece->id);
        if (_hooks.shown_piece() == piece) {
            std::shared_ptr<Piece> first;
            // The removed piece is already out, so this finds one of those left. Children that are
            // not pieces are passed over, and when none is a piece, first is null and the canvas
            // shows nothing.
            for (const auto& [id, child] : cochlea->children)
                if ((first = std::dynamic_pointer_cast<Piece>(child))) break;
            _hooks.show(first);
        }
        _hooks.relist();
        emit pieceRemoved(piece);
    });
}

void ImportWiring::removePieceElsewhere(const std::shared_ptr<Piece>& piece) {
    // removePiece does not tell the panel, since it normally runs on the panel's own signal; a
    // deletion made elsewhere has to be passed on to it here.
    removePiece(piece);
    _panel->removedElsewhere(piece);
}

void ImportWiring::piecesUpdated() {
    tarnel::guarded("updatedState", [&] {
        _hooks.relist();
        _hooks.repaint();
        emit piecesChanged();
    });
}
