#pragma once
// The shell's side of the image adjustment panel: its dock, the records it
// emits reaching the canvas, and the panel following the shown piece.
#include <memory>

class ImageAdjustmentWidget;
class Piece;
class PieceViewerWidget;
class QMainWindow;
class QMenu;

// Emitted records reach the canvas's piece, only those of channels its image
// has (a grey image has channel 0 alone); with no piece shown, nothing happens.
void connect_adjustments_to_canvas(ImageAdjustmentWidget* panel, PieceViewerWidget* canvas);

// The right-hand dock "Image adjustments" with its toggle in `view_menu`, its
// records reaching the canvas. Returns the panel.
ImageAdjustmentWidget* add_image_adjustments(QMainWindow& window, QMenu* view_menu, PieceViewerWidget* canvas);

// Pending changes reach the piece still shown, before another is bound.
void adjustments_before_piece_change(ImageAdjustmentWidget* panel);
// The panel shows the piece's adjustments and histograms (none: reset).
void adjustments_follow_piece(ImageAdjustmentWidget* panel, const std::shared_ptr<Piece>& piece);
