/*
 * Ties the settings panels to what is drawn, in both directions. A change made in a panel arrives
 * as a signal: a style goes out through the set_style hook, a hint straight to the canvas, and
 * thresholds to the active piece, after which updated_state is emitted. The other way,
 * showThresholds and adoptDocument write stored values into the panels. The handlers test neither
 * the canvas nor the hooks, so both must be valid for as long as signals can arrive.
 */
#include "app/render_wiring.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/dock_panel.h"
#include "gui/canvas.h"
#include "gui/inference_panel.h"
#include "gui/overlay_panel.h"
#include "gui/palette_panel.h"
#include "platform/config_defaults.h"
#include "state/load.h"
#include "state/piece.h"
#include "utils/qt_guard.h"

RenderWiring::RenderWiring(QMainWindow* window, QMenu* view_menu, PieceViewerWidget* canvas, Hooks hooks)
    : QObject(window), _canvas(canvas), _hooks(std::move(hooks)) {
    style_panel = new RenderStyleWidget();
    hint_panel = new RenderHintWidget();
    eval_panel = new EvalWidget(tarnel::config::get_cfg_defaults());

    auto* render_box = new QWidget();
    auto* render_layout = new QVBoxLayout(render_box);
    render_layout->addWidget(style_panel);
    render_layout->addWidget(hint_panel);
    render_layout->addStretch(1);
    render_dock = new QDockWidget("Render settings", window);
    // QMainWindow's saveState and restoreState match docks by object name, so the two names must
    // stay distinct, and a renamed dock is no longer found in a state saved earlier.
    render_dock->setObjectName("render_settings");
    render_dock->setWidget(tarnel::shell::scrolling_panel(render_box));
    eval_dock = new QDockWidget("Evaluation", window);
    eval_dock->setObjectName("evaluation");
    eval_dock->setWidget(tarnel::shell::scrolling_panel(eval_panel));
    window->addDockWidget(Qt::RightDockWidgetArea, render_dock);
    window->addDockWidget(Qt::RightDockWidgetArea, eval_dock);
    if (view_menu) {
        view_menu->addAction(render_dock->toggleViewAction());
        view_menu->addAction(eval_dock->toggleViewAction());
    }

    using tarnel::guarded_slot;
    // Passing `this` as the context object ends the connections with this object, so the lambdas
    // never run on a destroyed one.
    connect(style_panel, &RenderStyleWidget::renderStyleChanged, this,
            guarded_slot("renderStyleChanged", [this](const tarnel::palette::StyleRecord& r) { styleChanged(r); }));
    connect(hint_panel, &RenderHintWidget::renderHintChanged, this,
            guarded_slot("renderHintChanged", [this](const QVariantMap& m) { hintChanged(m); }));
    connect(eval_panel, &EvalWidget::thresholdSliderChanged, this,
            guarded_slot("thresholdSliderChanged",
                         [this](const std::pair<double, double>& t) { thresholdsChanged(t); }));
}

void RenderWiring::styleChanged(const tarnel::palette::StyleRecord& style) {
    _hooks.set_style(render_style_from_map(tarnel::palette::to_map(style)));
}

void RenderWiring::hintChanged(const QVariantMap& hint) { _canvas->setRenderHint(render_hint_from_map(hint)); }

void RenderWiring::thresholdsChanged(const std::pair<double, double>& thresholds) {
    // With no active piece the change is dropped; it is not kept for the piece activated next.
    if (!_canvas->active_piece) return;
    _canvas->active_piece->set_thresholds(thresholds);
    // Other cells are accepted now: the counts and panels follow as after any edit.
    emit _canvas->updated_state();
}

void RenderWiring::showThresholds(const std::shared_ptr<Piece>& piece) {
    if (!piece) return;
    // Showing a piece must not re-filter it.
    const QSignalBlocker blocker(eval_panel);
    // The panel is given the piece's values times 100: 0.5 is passed as 50.
    eval_panel->setThresholdValues(piece->cell_thr * 100.0, piece->nms_thr * 100.0);
}

void RenderWiring::adoptDocument(const LoadedCochlea& document) {
    // Compares with the cochlea the shell holds now, so the shell must have taken the document
    // over before this is called.
    if (_hooks.cochlea() != document.cochlea) return;  // the shell refused the document
    if (document.style_hint) {
        // The panel comes before the canvas: should setting it emit a change, styleChanged passes
        // on the panel's version first and the document's own style still has the last word.
        style_panel->set_style_dict(tarnel::palette::style_record_from_map(*document.style_hint));
        // The panel's own records are rebuilt from its controls; the canvas
        // draws what the document holds.
        _hooks.set_style(render_style_from_map(*document.style_hint));
    }
    // Checked first: a record the canvas cannot take leaves the panel as it was.
    if (document.render_hint) hint_panel->set_hint_dict(to_map(render_hint_from_map(*document.render_hint)));
}
