#pragma once
// The shell's side of the image adjustment panel: its dock, the records it
// emits reaching the canvas, and the panel following the shown piece.
class ImageAdjustmentWidget;
class MainWindow;
class PieceViewerWidget;

// Emitted records reach the canvas's piece, only those of channels its image
// has (a grey image has channel 0 alone); with no piece shown, nothing happens.
void connect_adjustments_to_canvas(ImageAdjustmentWidget* panel, PieceViewerWidget* canvas);

// The right-hand dock "Image adjustments" with its View-menu toggle, and the
// panel bound to every piece the window shows. Returns the panel.
ImageAdjustmentWidget* add_image_adjustments(MainWindow& window);
