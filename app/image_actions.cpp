#include "app/image_actions.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QToolBar>
#include <iostream>

#include "app/last_folder.h"
#include "app/user_text.h"
#include "gui/canvas.h"
#include "platform/image_reader.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "utils/errors.h"
#include "utils/qt_guard.h"

ImageActions::ImageActions(QWidget* window, std::function<std::shared_ptr<Cochlea>()> cochlea,
                           PieceViewerWidget* canvas, std::function<void(const std::shared_ptr<Piece>&)> show)
    : QObject(window), _window(window), _cochlea(std::move(cochlea)), _canvas(canvas), _show_piece(std::move(show)) {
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
    const QStringList paths = QFileDialog::getOpenFileNames(_window, "Open image", tarnel::shell::last_folder(),
                                                            "Images (*.tif *.tiff *.png *.jpg *.jpeg)");
    if (paths.isEmpty()) return std::nullopt;
    return paths;
}

void ImageActions::openImages() {
    tarnel::guarded("openImages", [&] {
        if (auto paths = _choose_image_paths()) {
            if (!paths->isEmpty()) tarnel::shell::remember_folder(paths->back());
            openPaths(*paths);
        }
    });
}

void ImageActions::openPaths(const QStringList& paths) {
    tarnel::guarded("openPaths", [&] {
        auto cochlea = _cochlea();
        std::shared_ptr<Piece> last;
        QStringList failures;
        for (const QString& path : paths) {
            try {
                auto image = tarnel::image_reader::imread(path.toStdString());
                std::int64_t id = 0;
                while (cochlea->children.contains(id)) ++id;
                auto piece = std::make_shared<Piece>(std::move(image), path.toStdString(), id, cochlea);
                if (piece->tree_item) piece->tree_item->setText(0, QFileInfo(path).fileName());
                cochlea->add_child(piece);
                last = piece;
            } catch (const std::exception& e) {
                std::cout << "Could not open " << path.toStdString() << ": " << tarnel::error_kind(e) << ": "
                          << e.what() << std::endl;
                failures << QFileInfo(path).fileName() + ": " + tarnel::shell::user_message(e);
            }
        }
        refreshPieces();
        if (last) _show(last);
        if (!failures.isEmpty()) {
            emit reported(QString("Could not open %1 of %2 images").arg(failures.size()).arg(paths.size()));
            emit failed("Open image failed", tarnel::shell::open_failures_message(failures));
        }
    });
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

void ImageActions::followShownPiece(const std::shared_ptr<Piece>& piece) {
    piece_chooser->setCurrentIndex(piece ? piece_chooser->findData(QVariant::fromValue(piece->id)) : -1);
}

void ImageActions::_show(const std::shared_ptr<Piece>& piece) {
    _cochlea()->set_selected_children({piece->id});
    _show_piece(piece);
    followShownPiece(piece);
    emit reported(QString("Showing %1").arg(QFileInfo(QString::fromStdString(piece->filename)).fileName()));
}
