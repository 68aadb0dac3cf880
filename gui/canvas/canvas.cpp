// Construction and size hints of the canvas.
#include "gui/canvas.h"

#include <QPalette>
#include <algorithm>
#include <iostream>

#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/canvas_label_cache.h"
#include "gui/canvas/cell_index.h"
#include "gui/canvas/engine_reproduced.h"
#include "gui/canvas/layer_bands.h"
#include "platform/analyze.h"
#include "utils/parallel_rows.h"

PieceViewerWidget::PieceViewerWidget(std::shared_ptr<Piece> piece)
    : QWidget(nullptr), active_piece(std::move(piece)), painter(std::make_unique<QPainter>()) {
    // What the image does not cover shows gray.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    setAutoFillBackground(true);
    setPalette(palette);
    _apply_style(RenderStyleDict{});
    _frequency_services.assert_validity = tarnel::analyze::assert_validity;
    _frequency_services.assign_frequency = tarnel::analyze::assign_frequency;
    // Mouse moves arrive also while no button is pressed, so the pointer
    // position is followed at all times.
    setMouseTracking(true);
    // The drawing paths are probed beside the start, so that neither the
    // first frame nor the first step that takes a path waits for it.
    tarnel::paint::start_probing_engine();
    // One band worker a core but this one's, which draws the last band
    // itself, made now rather than in a frame: each band keeps its thread,
    // and a layer drawn whole is drawn by the first worker.
    _start_band_workers(std::clamp(tarnel::usable_cores() - 1, 1, 8));
}

PieceViewerWidget::~PieceViewerWidget() = default;

// The canvas zooms and pans its image within whatever room it is given, so
// its hints follow neither the image nor the zoom: a window keeps at least
// the room its central page asks for, and a zoomed-in image would grow it
// past the screen at the next layout (a page switch, a document opened).
QSize PieceViewerWidget::minimumSizeHint() const { return QWidget::minimumSizeHint(); }

QSize PieceViewerWidget::sizeHint() const { return QWidget::sizeHint(); }

bool PieceViewerWidget::_has_active_piece(const char* operation) const {
    if (active_piece) return true;
    std::cout << operation << ": no image is shown, nothing to do" << std::endl;
    return false;
}
