#include "app/image_actions.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QToolBar>
#include <iostream>

#include "app/background_open.h"
#include "gui/canvas.h"
#include "gui/outline_entry.h"
#include "platform/image_reader.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "utils/qt_guard.h"

ImageActions::ImageActions(QWidget* window, std::function<std::shared_ptr<Cochlea>()> cochlea,
                           PieceViewerWidget* canvas, std::function<void(const std::shared_ptr<Piece>&)> show)
    : QObject(window),
      _read_image(tarnel::image_reader::imread),
      _window(window),
      _cochlea(std::move(cochlea)),
      _canvas(canvas),
      _show_piece(std::move(show)) {
    open_action = new QAction("Open image…", this);
    connect(open_action, &QAction::triggered, this, &ImageActions::openImages);
    piece_chooser = new QComboBox(window);
    piece_chooser->setMinimumContentsLength(24);
    piece_chooser->setToolTip("The piece shown");
    connect(piece_chooser, &QComboBox::activated, this, &ImageActions::showPiece);
}

void ImageActions::addTo(QMenuBar* menu_bar, QToolBar* tool_bar) {
    menu_bar->addMenu("Image")->addAction(open_action);
    tool_bar->addAction(open_action);
    tool_bar->addWidget(piece_chooser);
}

std::optional<QStringList> ImageActions::_choose_image_paths() {
    const QStringList paths = QFileDialog::getOpenFileNames(_window, "Open image", QString(),
                                                            "Images (*.tif *.tiff *.png *.jpg *.jpeg)");
    if (paths.isEmpty()) return std::nullopt;
    return paths;
}

void ImageActions::openImages() {
    tarnel::guarded("openImages", [&] {
        if (auto paths = _choose_image_paths()) openPaths(*paths);
    });
}

// One file read on the Worker: its piece, or why it could not be read.
struct ImageActions::Opened {
    QString path;
    std::shared_ptr<Piece> piece;
    QString failure;
};

void ImageActions::openPaths(const QStringList& paths) {
    tarnel::guarded("openPaths", [&] {
        if (paths.isEmpty()) return;
        emit reported(QString("Reading %1…").arg(QFileInfo(paths.front()).fileName()));
        // Filled on the Worker, read on the GUI thread after the Worker is done.
        auto opened = std::make_shared<std::vector<Opened>>();
        tarnel::shell::open_in_background(
            this,
            [read = _read_image, paths, opened] {
                for (const QString& path : paths) {
                    try {
                        auto piece = std::make_shared<Piece>(read(path.toStdString()), path.toStdString(), 0, nullptr);
                        opened->push_back({path, std::move(piece), {}});
                    } catch (const std::exception& e) {
                        opened->push_back({path, nullptr, QString::fromUtf8(e.what())});
                    }
                }
            },
            [this, opened] { _adopt(*opened); },
            // Each file's failure is caught on the Worker; this is one of the Worker itself.
            [this, paths](const WorkerError& e) {
                const QString message = QString("Could not open %1: %2").arg(paths.join(", "), e.message);
                std::cout << message.toStdString() << std::endl;
                emit reported(message);
            });
    });
}

void ImageActions::_adopt(const std::vector<Opened>& opened) {
    auto cochlea = _cochlea();
    if (!cochlea) return;
    std::shared_ptr<Piece> last;
    for (const Opened& o : opened) {
        if (!o.piece) {
            const QString message = QString("Could not open %1: %2").arg(o.path, o.failure);
            std::cout << message.toStdString() << std::endl;
            emit reported(message);
            continue;
        }
        // The id is the cochlea's smallest free one as the piece joins it; the
        // row, made on the Worker, gets it too.
        std::int64_t id = 0;
        while (cochlea->children.contains(id)) ++id;
        o.piece->set_id(id);
        o.piece->tree_item.reset(new TreeWidgetItem(QStringList{QFileInfo(o.path).fileName()}, id));
        o.piece->tree_item->setFlags(o.piece->tree_item->flags() | Qt::ItemIsEditable);
        o.piece->parent = cochlea;
        cochlea->add_child(o.piece);
        last = o.piece;
    }
    refreshPieces();
    if (last) _show(last);
}

void ImageActions::refreshPieces() {
    tarnel::guarded("refreshPieces", [&] {
        piece_chooser->clear();
        auto cochlea = _cochlea();
        if (!cochlea) return;
        for (const auto& [id, child] : cochlea->children) {
            auto piece = std::dynamic_pointer_cast<Piece>(child);
            const QString name = piece ? QFileInfo(QString::fromStdString(piece->filename)).fileName() : QString();
            piece_chooser->addItem(name.isEmpty() ? QString("Piece %1").arg(id) : name, QVariant::fromValue(id));
        }
        if (auto shown = _canvas->active_piece)
            piece_chooser->setCurrentIndex(piece_chooser->findData(QVariant::fromValue(shown->id)));
    });
}

void ImageActions::showPiece(int index) {
    tarnel::guarded("showPiece", [&] {
        if (index < 0) return;
        auto cochlea = _cochlea();
        const auto id = piece_chooser->itemData(index).value<std::int64_t>();
        if (!cochlea || !cochlea->children.contains(id)) return;
        if (auto piece = std::dynamic_pointer_cast<Piece>(cochlea->children.at(id))) _show(piece);
    });
}

void ImageActions::_show(const std::shared_ptr<Piece>& piece) {
    _cochlea()->set_selected_children({piece->id});
    _show_piece(piece);
    piece_chooser->setCurrentIndex(piece_chooser->findData(QVariant::fromValue(piece->id)));
    emit reported(QString("Showing %1").arg(QFileInfo(QString::fromStdString(piece->filename)).fileName()));
}
