#include "app/render_wiring.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>
#include <type_traits>

#include "app/detector_actions.h"
#include "app/file_actions.h"
#include "app/main_window.h"
#include "gui/canvas.h"
#include "gui/inference_panel.h"
#include "gui/overlay_panel.h"
#include "gui/palette_panel.h"
#include "gui/render_records.h"
#include "platform/analyze.h"
#include "platform/config_defaults.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "utils/qt_guard.h"
#include "widgets/tapper.h"

RenderWiring::RenderWiring(MainWindow* window, FileActions* file_actions) : QObject(window), _window(window) {
    style_panel = new RenderStyleWidget();
    hint_panel = new RenderHintWidget();
    eval_panel = new EvalWidget(tarnel::config::get_cfg_defaults());

    auto* render_box = new QWidget();
    auto* render_layout = new QVBoxLayout(render_box);
    render_layout->addWidget(style_panel);
    render_layout->addWidget(hint_panel);
    render_layout->addStretch(1);
    render_dock = new QDockWidget("Render settings", window);
    render_dock->setObjectName("render_settings");
    render_dock->setWidget(render_box);
    eval_dock = new QDockWidget("Evaluation", window);
    eval_dock->setObjectName("evaluation");
    eval_dock->setWidget(eval_panel);
    window->addDockWidget(Qt::RightDockWidgetArea, render_dock);
    window->addDockWidget(Qt::RightDockWidgetArea, eval_dock);
    if (QMenu* view = window->viewMenu()) {
        view->addAction(render_dock->toggleViewAction());
        view->addAction(eval_dock->toggleViewAction());
    }

    auto guard = [](const char* where, auto body) {
        // A handler that takes nothing ignores what the signal carries (clicked's flag).
        return [where, body](auto&&... args) {
            tarnel::guarded(where, [&] {
                if constexpr (std::is_invocable_v<decltype(body), decltype(args)...>)
                    body(args...);
                else
                    body();
            });
        };
    };
    connect(style_panel, &RenderStyleWidget::renderStyleChanged, this,
            guard("renderStyleChanged", [this](const tarnel::palette::StyleRecord& r) { styleChanged(r); }));
    connect(hint_panel, &RenderHintWidget::renderHintChanged, this,
            guard("renderHintChanged", [this](const QVariantMap& m) { hintChanged(m); }));
    connect(eval_panel, &EvalWidget::thresholdSliderChanged, this,
            guard("thresholdSliderChanged", [this](const std::pair<double, double>& t) { thresholdsChanged(t); }));
    connect(eval_panel, &EvalWidget::modelFileSelected, this,
            guard("modelFileSelected", [this](const QString& path) { modelChosen(path); }));
    connect(eval_panel, &EvalWidget::defaultModelSelected, this,
            guard("defaultModelSelected", [this] { modelChosen(QString()); }));
    connect(eval_panel, &EvalWidget::modelDeletedSignal, this,
            guard("modelDeletedSignal", [this] { modelDeleted(); }));
    connect(eval_panel, &EvalWidget::runSnapshot, this, guard("runSnapshot", [this] { runRequested(false); }));
    connect(eval_panel, &EvalWidget::runFullAnalysis, this, guard("runFullAnalysis", [this] { runRequested(true); }));

    PieceViewerWidget* canvas = window->canvas();
    detector = new DetectorActions(
        this, DetectorActions::Hooks{[window] { return window->cochlea(); }, [canvas] { return canvas->active_piece; },
                                     [this] { return eval_panel->get_use_channel_state(); },
                                     [canvas] { return canvas->getCurrentWindowCoords(); },
                                     [canvas](const std::vector<double>& w) { canvas->setEvalWindow(w); }});
    progress = new QProgressBar();
    progress->setMaximumWidth(160);
    progress->hide();
    window->statusBar()->addPermanentWidget(progress);
    connect(detector, &DetectorActions::reported, this, [this](const QString& text) { _status(text); });
    connect(detector, &DetectorActions::failed, this,
            guard("detector failed", [this](const QString& text) { _show_notice("RUN ANALYSIS", text); }));
    connect(detector, &DetectorActions::progress, this, [this](int done, int total) {
        progress->setRange(0, total);
        progress->setValue(done);
        progress->show();
    });
    connect(detector, &DetectorActions::finishedRun, progress, &QProgressBar::hide);
    // Counts and panels follow the new cells as they follow any change of the piece.
    connect(detector, &DetectorActions::cellsAdded, canvas, [canvas] { emit canvas->updated_state(); });
    connect(detector, &DetectorActions::liveUpdated, canvas, [canvas] { canvas->update(); });
    // The live run's "Detecting…" line would otherwise stay after it ended.
    connect(detector, &DetectorActions::liveUpdated, this, [window] { window->statusBar()->clearMessage(); });
    // After the shell's own handler has put the piece in live mode.
    connect(canvas, &PieceViewerWidget::liveUpdateRegionChanged, detector, &DetectorActions::runLive);
    connect(eval_panel->assign_freq_button, &QPushButton::clicked, this,
            guard("ASSIGN FREQ", [this] { assignFrequencies(); }));
    connect(eval_panel->set_gt, &QPushButton::clicked, this, guard("SET ALL GT", [this] { setAllGroundTruth(); }));
    connect(window, &MainWindow::activePieceShown, this,
            guard("activePieceShown", [this](const std::shared_ptr<Piece>& p) { showThresholds(p); }));
    // Connected after the shell's own handler, so the cochlea is already replaced.
    if (file_actions)
        connect(file_actions, &FileActions::documentLoaded, this,
                guard("documentLoaded", [this](const LoadedCochlea& d) { adoptDocument(d); }));
}

void RenderWiring::styleChanged(const tarnel::palette::StyleRecord& style) {
    _window->setRenderStyle(render_style_from_map(tarnel::palette::to_map(style)));
}

void RenderWiring::hintChanged(const QVariantMap& hint) { _window->canvas()->setRenderHint(render_hint_from_map(hint)); }

void RenderWiring::thresholdsChanged(const std::pair<double, double>& thresholds) {
    PieceViewerWidget* canvas = _window->canvas();
    if (!canvas->active_piece) return;
    canvas->active_piece->set_thresholds(thresholds);
    canvas->update();
}

void RenderWiring::modelChosen(const std::optional<QString>& path) {
    if (!path || path->isEmpty()) {
        // No model ships with the workbench: the choice stays as it was.
        _status("No default model is installed");
        return;
    }
    detector->chooseModel(*path);
    _status("Model file chosen: " + *path);
}

void RenderWiring::modelDeleted() {
    // The shell's own choice goes too, whatever the chooser still holds.
    detector->forgetModel();
    eval_panel->deleteModel();
    _status("Model removed");
}

void RenderWiring::runRequested(bool full) {
    if (!detector->chosenModel()) {
        const QString text = "No detector model is loaded.";
        _status(text);
        _show_notice("RUN ANALYSIS", text);
        return;
    }
    if (full)
        detector->runFullAnalysis();
    else
        detector->runSnapshot();
}

void RenderWiring::assignFrequencies() {
    const std::shared_ptr<Cochlea> cochlea = _window->cochlea();
    const auto [valid, why] = tarnel::analyze::assert_validity(cochlea);
    if (!valid) {
        _status(QString::fromStdString(why));
        _show_notice("ASSIGN FREQ", QString::fromStdString(why));
        return;
    }
    int assigned = 0;
    for (const auto& [piece_id, item] : cochlea->children) {
        auto piece = std::dynamic_pointer_cast<Piece>(item);
        if (!piece) continue;
        for (const auto& [cell_id, child] : piece->children)
            if (auto cell = std::dynamic_pointer_cast<Cell>(child)) {
                tarnel::analyze::assign_frequency(cell);
                ++assigned;
            }
    }
    _window->canvas()->update();
    _status(QString("Frequencies assigned to %1 cells").arg(assigned));
}

void RenderWiring::setAllGroundTruth() {
    const std::shared_ptr<Piece> piece = _window->canvas()->active_piece;
    if (!piece) {
        _status("No piece is shown.");
        return;
    }
    if (!_confirm("SET ALL GT", "Mark every cell of this piece as ground truth?")) return;
    for (const auto& [id, child] : piece->children)
        if (auto cell = std::dynamic_pointer_cast<Cell>(child)) cell->setGroundTruth(true);
    _window->canvas()->update();
    _status("Every cell of the piece is ground truth");
}

void RenderWiring::showThresholds(const std::shared_ptr<Piece>& piece) {
    if (!piece) return;
    // Showing a piece must not re-filter it.
    const QSignalBlocker blocker(eval_panel);
    eval_panel->setThresholdValues(piece->cell_thr * 100.0, piece->nms_thr * 100.0);
}

void RenderWiring::adoptDocument(const LoadedCochlea& document) {
    if (_window->cochlea() != document.cochlea) return;  // the shell refused the document
    if (document.style_hint) {
        style_panel->set_style_dict(tarnel::palette::style_record_from_map(*document.style_hint));
        // The panel's own records are rebuilt from its controls; the canvas
        // draws what the document holds.
        _window->setRenderStyle(render_style_from_map(*document.style_hint));
    }
    if (document.render_hint) {
        const RenderHintDict hint = render_hint_from_map(*document.render_hint);
        hint_panel->box_hint->setChecked(hint.box);
        hint_panel->diag_hint->setChecked(hint.diagnostic);
        hint_panel->eval_region_hint->setChecked(hint.eval_region);
        hint_panel->freq_region_hint->setChecked(hint.freq_region);
        hint_panel->synapse_hint->setChecked(hint.synapse);
        hint_panel->emit_render_hint_dict();
    }
}

void RenderWiring::_status(const QString& text) { _window->statusBar()->showMessage(text); }

void RenderWiring::_show_notice(const QString& title, const QString& text) {
    // Not modal for the event loop: the message needs no answer.
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, _window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool RenderWiring::_confirm(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, _window);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}
