#include "app/image_actions.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QToolBar>
#include <iostream>

#include "gui/canvas.h"
#include "platform/image_reader.h"
#include "state/cochlea.h"
#include "state/piece.h"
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

void ImageActions::openPaths(const QStringList& paths) {
    tarnel::guarded("openPaths", [&] {
        auto cochlea = _cochlea();
        std::vector<std::shared_ptr<Piece>> opened;
        for (const QString& path : paths) {
            try {
                auto image = tarnel::image_reader::imread(path.toStdString());
                std::int64_t id = 0;
                while (cochlea->children.contains(id)) ++id;
                auto piece = std::make_shared<Piece>(std::move(image), path.toStdString(), id, cochlea);
                if (piece->tree_item) piece->tree_item->setText(0, QFileInfo(path).fileName());
                cochlea->add_child(piece);
                opened.push_back(piece);
            } catch (const std::exception& e) {
                const QString message = QString("Could not open %1: %2").arg(path, e.what());
                std::cout << message.toStdString() << std::endl;
                emit reported(message);
            }
        }
        refreshPieces();
        if (opened.empty()) return;
        emit piecesOpened(opened);
        _show(opened.back());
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

void ImageActions::_show(const std::shared_ptr<Piece>& piece) {
    _cochlea()->set_selected_children({piece->id});
    _show_piece(piece);
    piece_chooser->setCurrentIndex(piece_chooser->findData(QVariant::fromValue(piece->id)));
    emit reported(QString("Showing %1").arg(QFileInfo(QString::fromStdString(piece->filename)).fileName()));
}
