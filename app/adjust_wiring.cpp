/*
 * Ties the image adjustment panel to the canvas and to the piece it shows. Records travel from the
 * panel's signal through a channel filter to the canvas, which applies them to its active piece.
 * In the other direction, a newly shown piece fills the panel's sliders and histograms. The piece
 * is looked up when the signal arrives, so pending changes have to be applied before the canvas
 * switches pieces.
 */
#include "app/adjust_wiring.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>

#include "app/dock_panel.h"
#include "gui/canvas.h"
#include "gui/tone_panel.h"
#include "state/piece.h"
#include "utils/qt_guard.h"

// The canvas is the connection's context, so the connection ends with it and the captured pointer
// is not used afterwards.
void connect_adjustments_to_canvas(ImageAdjustmentWidget* panel, PieceViewerWidget* canvas) {
    QObject::connect(panel, &ImageAdjustmentWidget::adjustment_changed, canvas,
                     [canvas](const ChannelAdjustmentList& records) {
                         tarnel::guarded("adjustment_changed", [&] {
                             if (!canvas->active_piece) return;
                             const std::int64_t channels = canvas->active_piece->image.channels();
                             ChannelAdjustmentList present;
                             // Null records and channels the image lacks are left out: of records
                             // for channels 0, 1 and 2, a one-channel image gets only the first.
                             for (const auto& r : records)
                                 if (r && r->channel >= 0 && r->channel < channels) present.push_back(r);
                             canvas->adjustImage(present);
                         });
                     });
}

ImageAdjustmentWidget* add_image_adjustments(QMainWindow& window, QMenu* view_menu, PieceViewerWidget* canvas) {
    auto* panel = new ImageAdjustmentWidget();
    auto* dock = new QDockWidget("Image adjustments", &window);
    // QMainWindow finds docks by object name when it saves and restores its layout; a changed name
    // loses the saved place.
    dock->setObjectName("imageAdjustmentsDock");
    dock->setWidget(tarnel::shell::scrolling_panel(panel));
    window.addDockWidget(Qt::RightDockWidgetArea, dock);
    if (view_menu) view_menu->addAction(dock->toggleViewAction());
    connect_adjustments_to_canvas(panel, canvas);
    return panel;
}

void adjustments_before_piece_change(ImageAdjustmentWidget* panel) {
    tarnel::guarded("activePieceAboutToChange", [&] { panel->apply_adjustment(); });
}

// Without a piece the panel is reset, so it does not go on showing the values of the last one.
void adjustments_follow_piece(ImageAdjustmentWidget* panel, const std::shared_ptr<Piece>& piece) {
    tarnel::guarded("activePieceShown", [&] {
        if (!piece) {
            panel->resetHistogramAndSliders();
            return;
        }
        panel->set_sliders_from_piece(piece);
        panel->generate_histograms(piece->get_histogram());
    });
}
