#include "app/outline_wiring.h"

#include <QComboBox>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTreeWidget>

#include "gui/canvas.h"
#include "gui/slide_outline.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "utils/qt_guard.h"
#include "widgets/tapper.h"

bool ask_to_delete_piece() {
    QMessageBox box;
    box.setText("Are you sure you want to delete?");
    box.setInformativeText(
        "You are attempting to delete a piece, image data, and all associated annotations. This action cannot be "
        "undone.");
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

OutlineWiring::OutlineWiring(QMainWindow* window, QMenu* view_menu, QStatusBar* status, PieceViewerWidget* canvas,
                             const std::shared_ptr<Cochlea>& cochlea, Hooks hooks)
    : QObject(window), _status(status), _canvas(canvas), _hooks(std::move(hooks)) {
    outline = new PieceTreeViewerWidget(cochlea);
    dock = new QDockWidget("Outline", window);
    dock->setObjectName("outline");
    dock->setWidget(outline);
    window->addDockWidget(Qt::LeftDockWidgetArea, dock);
    if (view_menu) view_menu->addAction(dock->toggleViewAction());

    connect(canvas, &PieceViewerWidget::children_removed, outline, &PieceTreeViewerWidget::removeItems);
    connect(outline, &PieceTreeViewerWidget::selected_changed, this, [this](const std::vector<std::int64_t>& path) {
        tarnel::guarded("selected_changed", [&] {
            auto cochlea = _cochlea();
            if (!cochlea) return;
            cochlea->get_child_at_indices(path);  // check first: a stale path selects nothing
            cochlea->set_selected_for_all_children(path);
            // The canvas may show another piece than the one the outline
            // reported last (the chooser picks pieces too).
            _show_selected_piece();
        });
    });
    connect(outline, &PieceTreeViewerWidget::active_piece_changed, this,
            [this] { tarnel::guarded("active_piece_changed", [&] { _show_selected_piece(); }); });
    connect(outline->tree, &QTreeWidget::itemDoubleClicked, outline, &PieceTreeViewerWidget::editCellProperties);
    connect(outline, &PieceTreeViewerWidget::cell_changed, canvas, [canvas] { canvas->update(); });
    connect(outline->delete_piece_button, &QPushButton::clicked, this, &OutlineWiring::deleteSelectedPiece);
    connect(outline->add_piece_button, &QPushButton::clicked, this,
            [this] { tarnel::guarded("UPDATE", [&] { emit importRequested(); }); });
}

void OutlineWiring::addRows(const std::vector<std::shared_ptr<Piece>>& pieces) {
    tarnel::guarded("piecesOpened", [&] {
        _quietly([&] {
            for (const auto& piece : pieces)
                if (piece) outline->addTopLevelItem(piece->tree_item.get());
            outline->updateItemOrder();
        });
    });
}

void OutlineWiring::setCochlea(const std::shared_ptr<Cochlea>& cochlea) {
    tarnel::guarded("cochleaReplaced", [&] {
        _quietly([&] {
            outline->setNewSate(cochlea);
            outline->updateItemOrder();
        });
    });
}

void OutlineWiring::removeRow(const std::shared_ptr<Piece>& piece) {
    tarnel::guarded("pieceRemoved", [&] { _quietly([&] { outline->removeTopLevelItem(piece); }); });
}

void OutlineWiring::reorderRows() {
    tarnel::guarded("piecesUpdated", [&] { _quietly([&] { outline->updateItemOrder(); }); });
}

template <typename F>
void OutlineWiring::_quietly(F&& upkeep) {
    const QSignalBlocker quiet(outline->tree);
    upkeep();
}

std::shared_ptr<Cochlea> OutlineWiring::_cochlea() const { return outline->state.lock(); }

void OutlineWiring::_show_selected_piece() {
    auto cochlea = _cochlea();
    if (!cochlea) return;
    auto piece = cochlea->get_selected_piece();
    if (!piece || piece == _canvas->active_piece) {
        _canvas->update();
        return;
    }
    _hooks.show(piece);
}

void OutlineWiring::deleteSelectedPiece() {
    tarnel::guarded("deleteSelectedPiece", [&] {
        auto cochlea = _cochlea();
        auto piece = cochlea ? cochlea->get_selected_piece() : nullptr;
        if (!piece) {
            _status->showMessage("No piece is selected to delete");
            return;
        }
        if (!_hooks.confirm()) return;
        cochlea->delete_selected_piece();
        _quietly([&] { outline->removeTopLevelItem(piece); });
        emit pieceDeleted(piece);
    });
}
