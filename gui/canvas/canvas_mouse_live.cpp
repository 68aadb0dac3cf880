// The live evaluation square with the mouse: a press inside grabs it, the
// moves shift it with each coordinate kept within the image, and the release
// reports it for evaluation.
#include <algorithm>

#include "gui/canvas.h"
#include "utils/errors.h"
#include "utils/rounding.h"
#include "utils/text_form.h"

namespace {

// The square spans what 255 pixels span at 289 nanometres per pixel.
double live_square_side(const std::optional<tarnel::Number>& pixel_size) {
    if (!pixel_size) return 255.0;
    const double size = pixel_size->as_double();
    if (!(size > 0.0))
        throw tarnel::ValueError("pixel size must be a positive number, not " + tarnel::text::of(*pixel_size));
    return tarnel::round_half_even(255.0 * (289.0 / size));
}

// Above the upper bound gives the upper bound, and then below the lower bound
// the lower one: the lower bound wins when the two cross.
double bounded(double num, double min_value, double max_value) { return std::max(std::min(num, max_value), min_value); }

}  // namespace

void PieceViewerWidget::_press_live_square(const QPointF& at) {
    if (!active_piece) return;
    const auto& sq = live_eval_square;
    const double x = at.x(), y = at.y();
    if (!(sq[0] <= x && x <= sq[2] && sq[1] <= y && y <= sq[3])) return;
    past_live_eval_mouse_pos = at;
    // The piece shows its plain display while the square moves.
    resetPixmapFromActivePiece();
}

void PieceViewerWidget::_move_live_square(const QPointF& at) {
    if (!active_piece || !past_live_eval_mouse_pos) return;
    // Checked before anything changes: a pixel size the square cannot be
    // measured with leaves the square where it is.
    const double s = live_square_side(active_piece->pixel_size_xy);
    const double W = static_cast<double>(active_piece->image.cols());
    const double H = static_cast<double>(active_piece->image.rows());
    const double dx = past_live_eval_mouse_pos->x() - at.x();
    const double dy = past_live_eval_mouse_pos->y() - at.y();
    const auto& sq = live_eval_square;
    live_eval_square = {bounded(sq[0] - dx, 0, W - s + 1), bounded(sq[1] - dy, 0, H - s + 1),
                        bounded(sq[2] - dx, s - 1, W - 1), bounded(sq[3] - dy, s - 1, H - 1)};
    // The pointer is the new reference even where a bound held the square.
    past_live_eval_mouse_pos = at;
    update();
}

void PieceViewerWidget::_release_live_square() {
    past_live_eval_mouse_pos.reset();
    if (!active_piece) return;
    emit liveUpdateRegionChanged(live_eval_square);
    // The live evaluation has drawn into the piece's display by now.
    _rebuild_pixmap();
    update();
}
