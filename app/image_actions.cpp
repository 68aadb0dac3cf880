/*
 * Keeps the cochlea's selection, the piece on the canvas and the entry in the tool bar's chooser
 * in step. A pick in the chooser arrives in showPiece, which finds the piece by its id and passes
 * it to show; new pieces come in through addPieces and end in show as well. When a piece came to
 * be shown by another route, followShownPiece moves the chooser alone.
 */
#include "app/image_actions.h"

#include <QAction>
#include <QComboBox>
#include <QMenuBar>
#include <QToolBar>

#include "app/user_text.h"
#include "gui/canvas.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "state/piece_order.h"
#include "utils/qt_guard.h"

ImageActions::ImageActions(QWidget* window, std::function<std::shared_ptr<Cochlea>()> cochlea,
                           PieceViewerWidget* canvas, std::function<void(const std::shared_ptr<Piece>&)> show)
    : QObject(window), _window(window), _cochlea(std::move(cochlea)), _canvas(canvas), _show_piece(std::move(show)) {
    open_action = new QAction("Import images…", this);
    piece_chooser = new QComboBox(window);
    piece_chooser->setMinimumContentsLength(24);
    piece_chooser->setToolTip("The piece shown");
    // Qt emits activated for a user's choice, not for setCurrentIndex, so show can move the
    // chooser without calling showPiece again.
    connect(piece_chooser, &QComboBox::activated, this, &ImageActions::showPiece);
}

void ImageActions::addTo(QMenuBar* menu_bar, QToolBar* tool_bar) {
    menu_bar->addMenu("Image")->addAction(open_action);
    tool_bar->addAction(open_action);
    tool_bar->addWidget(piece_chooser);
}

void ImageActions::addPieces(const std::vector<std::shared_ptr<Piece>>& pieces) {
    tarnel::guarded("addPieces", [&] {
        auto cochlea = _cochlea();
        for (const auto& piece : pieces)
            if (piece) cochlea->add_child(piece);
        // Rebuilt before show, which looks up the new piece's entry by id. An empty batch
        // refreshes the list and stops there.
        refreshPieces();
        if (pieces.empty()) return;
        emit piecesOpened(pieces);
        if (pieces.back()) show(pieces.back());
    });
}

void ImageActions::refreshPieces() {
    tarnel::guarded("refreshPieces", [&] {
        piece_chooser->clear();
        auto cochlea = _cochlea();
        if (!cochlea) return;
        for (const auto& piece : tarnel::base_to_apex(cochlea->children))
            piece_chooser->addItem(tarnel::shell::piece_name(piece->filename, piece->id), QVariant::fromValue(piece->id));
        if (auto shown = _canvas->active_piece)
            piece_chooser->setCurrentIndex(piece_chooser->findData(QVariant::fromValue(shown->id)));
    });
}

void ImageActions::showPiece(int index) {
    tarnel::guarded("showPiece", [&] {
        if (index < 0) return;
        auto cochlea = _cochlea();
        const auto id = piece_chooser->itemData(index).value<std::int64_t>();
        // The list may be older than the cochlea, so an id no longer held is ignored.
        if (!cochlea || !cochlea->children.contains(id)) return;
        if (auto piece = std::dynamic_pointer_cast<Piece>(cochlea->children.at(id))) show(piece);
    });
}

void ImageActions::followShownPiece(const std::shared_ptr<Piece>& piece) {
    // Index -1, for no piece or one not listed, leaves the chooser without a current entry.
    piece_chooser->setCurrentIndex(piece ? piece_chooser->findData(QVariant::fromValue(piece->id)) : -1);
}

void ImageActions::show(const std::shared_ptr<Piece>& piece) {
    _cochlea()->set_selected_children(piece ? std::vector<std::int64_t>{piece->id} : std::vector<std::int64_t>{});
    _show_piece(piece);
    if (!piece) return;
    piece_chooser->setCurrentIndex(piece_chooser->findData(QVariant::fromValue(piece->id)));
    emit reported(QString("Showing %1").arg(tarnel::shell::piece_name(piece->filename, piece->id)));
}
