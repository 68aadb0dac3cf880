#include "app/adjust_wiring.h"

#include <QDockWidget>
#include <QMenu>

#include "app/main_window.h"
#include "gui/canvas.h"
#include "gui/tone_panel.h"
#include "state/piece.h"
#include "utils/qt_guard.h"

void connect_adjustments_to_canvas(ImageAdjustmentWidget* panel, PieceViewerWidget* canvas) {
    QObject::connect(panel, &ImageAdjustmentWidget::adjustment_changed, canvas,
                     [canvas](const ChannelAdjustmentList& records) {
                         tarnel::guarded("adjustment_changed", [&] {
                             if (!canvas->active_piece) return;
                             const std::int64_t channels = canvas->active_piece->image.channels();
                             ChannelAdjustmentList present;
                             for (const auto& r : records)
                                 if (r && r->channel >= 0 && r->channel < channels) present.push_back(r);
                             canvas->adjustImage(present);
                         });
                     });
}

ImageAdjustmentWidget* add_image_adjustments(MainWindow& window) {
    auto* panel = new ImageAdjustmentWidget();
    auto* dock = new QDockWidget("Image adjustments", &window);
    dock->setObjectName("imageAdjustmentsDock");
    dock->setWidget(panel);
    window.addDockWidget(Qt::RightDockWidgetArea, dock);
    window.viewMenu()->addAction(dock->toggleViewAction());
    connect_adjustments_to_canvas(panel, window.canvas());

    // Pending changes reach the piece still shown before another is bound.
    QObject::connect(&window, &MainWindow::activePieceAboutToChange, panel,
                     [panel] { tarnel::guarded("activePieceAboutToChange", [&] { panel->apply_adjustment(); }); });
    QObject::connect(&window, &MainWindow::activePieceShown, panel, [panel](const std::shared_ptr<Piece>& piece) {
        tarnel::guarded("activePieceShown", [&] {
            if (!piece) {
                panel->resetHistogramAndSliders();
                return;
            }
            panel->set_sliders_from_piece(piece);
            panel->generate_histograms(piece->get_histogram());
        });
    });
    return panel;
}
