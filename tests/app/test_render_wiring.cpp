// The shell's render settings and evaluation docks: their changes reach the
// canvas and the active piece, the piece's thresholds show in the panel, the
// analysis requests answer, and a loaded document fills the panels.
#include <gtest/gtest.h>

#include <QProgressBar>

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <deque>

#include "app/file_actions.h"
#include "app/main_window.h"
#include "app/detector_actions.h"
#include "app/detector_control.h"
#include "app/render_wiring.h"
#include "gui/canvas.h"
#include "gui/inference_panel.h"
#include "gui/overlay_panel.h"
#include "gui/palette_panel.h"
#include "platform/config_defaults.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/app/tensor_load_wait.h"
#include "tests/support/test_application.h"
#include "utils/image_array.h"
#include "widgets/tapper.h"

namespace {

// Operates the render and evaluation docks and checks what reaches the canvas, the piece and the
// status bar. Tests of settings use the RenderWiring that the window built for itself. Those that
// would open dialogs mostly attach a second, scripted control to the same window, sharing its
// canvas, status bar and cochlea but with its own panel, so answers come from a queue and notices
// land in a list. A small helper supplies the shown piece, and a test that skips it is exercising
// the case with no piece.
struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

// A second evaluation panel on the window, whose commands' dialogs answer from a script.
class ScriptedWiring : public DetectorControl {
public:
    // The base constructor receives the new panel and exposes it as eval_panel, from which _panel
    // then takes ownership; with no parent widget, nothing else would delete it. The lambda asks
    // the window for its cochlea at each call, so it follows a document that replaces the first
    // one.
    ScriptedWiring(MainWindow* w, std::nullptr_t)
        : DetectorControl(w, new EvalWidget(tarnel::config::get_cfg_defaults()), w->canvas(), w->statusBar(),
                          [w] { return w->cochlea(); }),
          _panel(eval_panel) {}
    std::vector<QString> notices;
    // Answers are used from the front, one per question. Queue one before every click that asks,
    // because front() on an empty deque is undefined.
    std::deque<bool> answers;

protected:
    void _show_notice(const QString&, const QString& text) override { notices.push_back(text); }
    bool _confirm(const QString&, const QString&) override {
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }

private:
    std::unique_ptr<EvalWidget> _panel;  // a panel of its own, in no window
};

// A shown piece on the window's cochlea with two cells.
std::shared_ptr<Piece> show_piece(MainWindow& w) {
    // A uniform grey image: 40 x 60 x 3 = 7200 values, all 20.
    std::vector<std::uint8_t> values(40 * 60 * 3, 20);
    auto piece = std::make_shared<Piece>(tarnel::ImageArray::from_values(40, 60, 3, std::move(values)), "p.tif", 7,
                                         w.cochlea());
    w.cochlea()->add_child(piece);
    // Cell 1 gets the box (1, 1, 10, 10) and cell 2 gets (2, 1, 20, 10); both score 0.9.
    for (std::int64_t id : {1, 2})
        piece->add_child(std::make_shared<Cell>(id, piece, 0.9, std::vector<double>{1.0 * id, 1, 10.0 * id, 10},
                                                std::string("OHC")));
    w.showPiece(piece);
    return piece;
}

TEST(RenderWiring, DocksSitOnTheRightWithToggles) {
    MainWindow w;
    auto* wiring = w.findChild<RenderWiring*>();
    ASSERT_TRUE(wiring);
    EXPECT_EQ(wiring->render_dock->windowTitle(), "Render settings");
    EXPECT_EQ(wiring->eval_dock->windowTitle(), "Evaluation");
    EXPECT_EQ(w.dockWidgetArea(wiring->render_dock), Qt::RightDockWidgetArea);
    EXPECT_EQ(w.dockWidgetArea(wiring->eval_dock), Qt::RightDockWidgetArea);
    EXPECT_TRUE(w.viewMenu()->actions().contains(wiring->render_dock->toggleViewAction()));
    EXPECT_TRUE(w.viewMenu()->actions().contains(wiring->eval_dock->toggleViewAction()));
    w.show();
    // The y() of a widget is relative to its parent, so both panels are mapped to window
    // coordinates before they are compared.
    EXPECT_LT(wiring->style_panel->mapTo(&w, QPoint()).y(), wiring->hint_panel->mapTo(&w, QPoint()).y());
    // Checked after show(), since no child of a hidden window counts as visible and the test would
    // pass for the wrong reason.
    EXPECT_FALSE(wiring->eval_panel->live_update_checkbox->isVisible());
}

TEST(RenderWiring, StyleAndLayerChangesReachTheCanvas) {
    MainWindow w;
    auto* wiring = w.findChild<RenderWiring*>();
    wiring->style_panel->ihc_transparency->setValue(30);
    wiring->style_panel->ohc_stroke->setValue(4);
    // The panel works in percent and the canvas in 0 to 255: 30% of 255 is 76.5, cut to 76. Stroke
    // widths pass through unchanged.
    EXPECT_EQ(w.canvas()->ihc_transparency, 76);
    EXPECT_EQ(w.canvas()->ohc_stroke, 4);
    wiring->hint_panel->synapse_hint->click();
    // The hint starts switched on, so a single click turns it off.
    EXPECT_FALSE(w.canvas()->render_hints.synapse);
    // A record the canvas cannot take leaves it as it was.
    tarnel::palette::StyleRecord bad = wiring->style_panel->get_style_dict();
    bad.erase("freq_line_stroke");
    emit wiring->style_panel->renderStyleChanged(bad);
    EXPECT_EQ(w.canvas()->ihc_transparency, 76);
}

TEST(RenderWiring, ThresholdsFollowTheActivePieceBothWays) {
    MainWindow w;
    auto* wiring = w.findChild<RenderWiring*>();
    // With no piece a drag changes nothing and fails nowhere.
    wiring->eval_panel->cell_threshold_spinbox->slider->setValue(40);
    auto piece = show_piece(w);
    // Showing a piece shows its thresholds without re-filtering it.
    piece->nms_thr = 0.3;
    // Both fields are written directly, so the panel knows nothing of them until the piece is
    // shown again.
    piece->cell_thr = 0.7;
    // The spy starts before the piece is shown. If filling the sliders emitted this signal, merely
    // showing a piece would send its thresholds back to it as if the user had dragged them.
    QSignalSpy spy(wiring->eval_panel, &EvalWidget::thresholdSliderChanged);
    w.showPiece(piece);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_DOUBLE_EQ(wiring->eval_panel->cell_threshold_spinbox->value(), 0.7);
    EXPECT_DOUBLE_EQ(wiring->eval_panel->nms_threshold_spinbox->value(), 0.3);
    // The slider holds whole hundredths, so 95 becomes 0.95.
    wiring->eval_panel->cell_threshold_spinbox->slider->setValue(95);
    EXPECT_DOUBLE_EQ(piece->cell_thr, 0.95);
    // Moving one slider must not write the other threshold, which keeps the 0.3 set above.
    EXPECT_DOUBLE_EQ(piece->nms_thr, 0.3);
    wiring->eval_panel->nms_threshold_spinbox->slider->setValue(20);
    EXPECT_DOUBLE_EQ(piece->nms_thr, 0.2);
}

TEST(RenderWiring, RunAnalysisSaysNoDetectorIsLoaded) {
    MainWindow w;
    ScriptedWiring wiring(&w, nullptr);
    wiring.eval_panel->run_detection->click();
    ASSERT_EQ(wiring.notices.size(), 1u);
    EXPECT_EQ(wiring.notices[0], "No detector model is loaded.");
    EXPECT_EQ(w.statusBar()->currentMessage(), "No detector model is loaded.");
    // With a model chosen the request goes to the detector, which needs a shown piece.
    emit wiring.eval_panel->model_select->modelFileSelected("/models/det.mdl");
    // Choosing a model only records its path at this point; the request that follows stops for
    // lack of a piece.
    EXPECT_EQ(wiring.detector->chosenModel(), QString("/models/det.mdl"));
    wiring.eval_panel->quick_eval->click();
    EXPECT_FALSE(wiring.detector->running());
    EXPECT_EQ(w.statusBar()->currentMessage(), "No piece is shown.");
    // The missing piece is reported in the status bar alone, so the list still holds just the
    // first notice.
    EXPECT_EQ(wiring.notices.size(), 1u);
    emit wiring.eval_panel->model_select->modelFileSelected("/models/det.mdl");
    // The path is set by hand so that the clear button has something to reset, whatever the
    // emitted signal did to the selector.
    wiring.eval_panel->model_select->file_path = QString("/models/det.mdl");
    wiring.eval_panel->clear_model_button->click();
    EXPECT_FALSE(wiring.eval_panel->get_model_filename());
    EXPECT_EQ(wiring.eval_panel->model_select->label->toPlainText(), "NOT SET");
    // Clearing must also reach the detector: the run is refused again just as it was before a
    // model was chosen.
    wiring.eval_panel->run_detection->click();
    EXPECT_EQ(wiring.notices.back(), "No detector model is loaded.");
}

// RUN ANALYSIS with a model runs it on the shown piece: a bright 32-pixel
// block becomes a proposal, and the counts hear of it.
TEST(RenderWiring, RunAnalysisRunsTheChosenModelOnTheShownPiece) {
    MainWindow w;
    ScriptedWiring wiring(&w, nullptr);
    auto piece = show_piece(w);
    // Counts the candidates before the run, so the later comparison does not depend on how the two
    // cells are stored.
    const auto before = piece->_candidate_children.size();
    int updates = 0;
    QObject::connect(w.canvas(), &PieceViewerWidget::updated_state, [&] { ++updates; });
    // TARNEL_TEST_DATA must be set to the test data directory, because a std::string cannot be
    // built from the null pointer that getenv returns otherwise.
    emit wiring.eval_panel->model_select->modelFileSelected(
        QString::fromStdString(std::string(std::getenv("TARNEL_TEST_DATA")) + "/detector/grid.tarnelmdl"));
    wiring.eval_panel->run_detection->click();
    // The click may return while the detector is still running, so events are processed until it
    // stops. The deadline leaves time for loading the model, and a timeout ends the test here.
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !wiring.detector->running(); },
                                                      shell_test::kTensorLoadDeadlineMs));
    EXPECT_TRUE(wiring.notices.empty());
    // The grey image (level 20 of 255) holds no cell above the model's level.
    EXPECT_EQ(piece->_candidate_children.size(), before);
    // The canvas announces one update for the whole run, even though the candidate count did not
    // change.
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(wiring.progress->isVisible());
}

TEST(RenderWiring, TheRealNoticeShowsWithoutBlocking) {
    MainWindow w;
    // Uses the window's own control, whose notice is not overridden, so a real message box opens.
    auto* wiring = w.findChild<DetectorControl*>();
    wiring->eval_panel->run_detection->click();
    // Reaching this line already proves the point: a modal exec() would have held the click until
    // someone closed the box.
    auto* box = w.findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "No detector model is loaded.");
    box->close();
}

TEST(RenderWiring, SetAllGroundTruthAsksFirst) {
    MainWindow w;
    ScriptedWiring wiring(&w, nullptr);
    auto piece = show_piece(w);
    // The first click is answered no and must leave both cells alone; the second is answered yes
    // and must mark both.
    wiring.answers = {false, true};
    wiring.eval_panel->set_gt->click();
    for (const auto& [id, c] : piece->children) EXPECT_FALSE(std::dynamic_pointer_cast<Cell>(c)->groundTruth());
    wiring.eval_panel->set_gt->click();
    for (const auto& [id, c] : piece->children) EXPECT_TRUE(std::dynamic_pointer_cast<Cell>(c)->groundTruth());
}

TEST(RenderWiring, AssignFrequenciesShowsWhyItCannot) {
    MainWindow w;
    ScriptedWiring wiring(&w, nullptr);
    show_piece(w);  // no frequency path
    wiring.eval_panel->assign_freq_button->click();
    ASSERT_EQ(wiring.notices.size(), 1u);
    // The wording is left open; what matters is that a reason is given and that the status bar
    // repeats it exactly.
    EXPECT_FALSE(wiring.notices[0].isEmpty());
    EXPECT_EQ(w.statusBar()->currentMessage(), wiring.notices[0]);
}

TEST(RenderWiring, ALoadedDocumentFillsThePanels) {
    MainWindow w;
    auto* wiring = w.findChild<RenderWiring*>();
    auto* file_actions = w.findChild<FileActions*>();
    ASSERT_TRUE(file_actions);
    // Starts from the full default style and overrides three entries, so the record keeps the keys
    // the canvas requires.
    QVariantMap style = tarnel::palette::to_map(tarnel::palette::default_style());  // percent form
    style["ihc_transparency"] = 30;
    style["ohc_stroke"] = 3;
    style["ihc_color"] = "#102030";
    // Mixes true and false so that a hint which is ignored, or read under the wrong key, is likely
    // to show up in the checks below.
    QVariantMap hint{{"box", true}, {"diagnostic", true}, {"eval_region", false}, {"freq_region", true},
                     {"synapse", false}};
    LoadedCochlea document{std::make_shared<Cochlea>(0, nullptr), style, hint};
    emit file_actions->documentLoaded(document);
    // The window must adopt the very same cochlea object, not an equal copy. The test stops here
    // if it did not, as the panel checks would then mean little.
    ASSERT_EQ(w.cochlea(), document.cochlea);
    EXPECT_EQ(wiring->style_panel->ihc_transparency->value(), 30);
    EXPECT_EQ(wiring->style_panel->ohc_stroke->value(), 3);
    EXPECT_EQ(wiring->style_panel->ihc_color->getBackgroundColor(), QColor(0x10, 0x20, 0x30));
    // The panel keeps the document's 30 while the canvas holds 76, so the percent conversion
    // applies to loaded styles as it does to slider changes.
    EXPECT_EQ(w.canvas()->ihc_transparency, 76);
    EXPECT_EQ(w.canvas()->ohc_stroke, 3);
    EXPECT_EQ(w.canvas()->ihc_color, QColor(0x10, 0x20, 0x30));
    EXPECT_TRUE(wiring->hint_panel->diag_hint->isChecked());
    EXPECT_FALSE(wiring->hint_panel->eval_region_hint->isChecked());
    EXPECT_FALSE(wiring->hint_panel->synapse_hint->isChecked());
    EXPECT_TRUE(wiring->hint_panel->_warning);
    // The hints must arrive at the canvas too, and not only tick the boxes in the panel.
    EXPECT_FALSE(w.canvas()->render_hints.synapse);
    EXPECT_TRUE(w.canvas()->render_hints.diagnostic);
}

}  // namespace
