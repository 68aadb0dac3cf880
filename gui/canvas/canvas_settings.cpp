// Render settings and drawing options of the canvas.
#include "gui/canvas.h"
#include "platform/colors.h"
#include "utils/errors.h"
#include "utils/qt_guard.h"

using tarnel::colors::hex_to_qcolor;

void PieceViewerWidget::setRenderHint(const RenderHintDict& hint) {
    render_hints = hint;
    // Qt's update() only queues a paint event, so several setters called in a row can share one
    // repaint.
    update();
}

// Copies the style into the canvas fields and requests no repaint itself, leaving that to the
// caller.
void PieceViewerWidget::_apply_style(const RenderStyleDict& style_dict) {
    // The cell colours are both read before any field changes; the rest are
    // read and assigned one by one.
    const QColor ihc = hex_to_qcolor(style_dict.ihc_color);
    const QColor ohc = hex_to_qcolor(style_dict.ohc_color);
    ihc_color = ihc;
    ohc_color = ohc;
    ihc_stroke = style_dict.ihc_stroke;
    ihc_transparency = style_dict.ihc_transparency;
    ohc_stroke = style_dict.ohc_stroke;
    ohc_transparency = style_dict.ohc_transparency;
    // From here on, a colour text that makes hex_to_qcolor throw leaves the cell colours, strokes
    // and transparencies above already replaced.
    eval_region_color = hex_to_qcolor(style_dict.eval_region_color);
    eval_region_stroke = style_dict.eval_region_stroke;
    eval_region_transparency = style_dict.eval_region_transparency;
    basal_point_color = hex_to_qcolor(style_dict.basal_point_color);
    apex_point_color = hex_to_qcolor(style_dict.apex_point_color);
    freq_line_color = hex_to_qcolor(style_dict.freq_line_color);
    freq_line_stroke = style_dict.freq_line_stroke;
}

void PieceViewerWidget::setRenderParams(const RenderStyleDict& style_dict) {
    _apply_style(style_dict);
    // Reached only when every field was assigned; an exception from _apply_style skips it.
    update();
}

// The defaults are valid colour texts, so this cannot fail.
void PieceViewerWidget::resetRenderParams() { _apply_style(RenderStyleDict{}); }

void PieceViewerWidget::setAnotatingCellType(const QString& type) {
    tarnel::guarded("setAnotatingCellType", [&] {
        // The match is exact and case-sensitive: "OHC" is stored, while "ohc" or an empty text
        // goes on to the throw and _cell_type keeps its value.
        if (type == "OHC" || type == "IHC") {
            _cell_type = type.toStdString();
            return;
        }
        throw tarnel::ValueError("Tried to set annotating cell type to somethign nonsensical: " + type.toStdString());
    });
}

// Any size other than four, such as an empty vector, clears the window.
void PieceViewerWidget::setEvalWindow(std::vector<double> window) {
    if (window.size() == 4)
        _eval_window = tarnel::Coords<4>(window);
    else
        _eval_window.reset();
}

void PieceViewerWidget::clearEvalWindow() {
    _eval_window.reset();
    update();
}
