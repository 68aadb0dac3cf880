// The detector's results and failures through the whole window: proposals
// stored as boxes are, inside the image, and runs that fail said in words.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QStatusBar>
#include <string>
#include <vector>

#include "app/detector_actions.h"
#include "app/import_wiring.h"
#include "app/main_window.h"
#include "gui/inference_panel.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/app/detector_fixtures.h"
#include "tests/app/tensor_load_wait.h"
#include "tests/support/test_application.h"
#include "widgets/tapper.h"

namespace {

using detector_fixtures::fixture_image;
using detector_fixtures::model_path;

// The window showing the fixture piece (128 × 96) with a model chosen.
struct Shown {
    MainWindow w;
    EvalWidget* panel = w.findChild<EvalWidget*>();
    DetectorActions* detector = w.findChild<DetectorActions*>();
    std::shared_ptr<Piece> piece = std::make_shared<Piece>(fixture_image(), "fixture.tif", 5, w.cochlea());

    explicit Shown(const char* model) {
        tarnel::testing::application<QApplication>();
        w.findChild<ImportWiring*>()->addPieces({piece});
        emit panel->model_select->modelFileSelected(model_path(model));
    }
    void run() {
        panel->run_detection->click();
        ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !detector->running(); },
                                                          shell_test::kTensorLoadDeadlineMs));
        QApplication::processEvents();
    }
    std::vector<std::pair<std::vector<double>, double>> candidates() const {
        std::vector<std::pair<std::vector<double>, double>> out;
        for (const auto& [id, child] : piece->_candidate_children)
            if (auto cell = std::dynamic_pointer_cast<Cell>(child))
                out.emplace_back(std::vector<double>(cell->bbox.begin(), cell->bbox.end()), cell->score);
        return out;
    }
};

// The model's boxes: in rising order, over the edge, outside, without area.
TEST(ShellDetector, ProposalsAreStoredInRisingOrderInsideTheImage) {
    Shown s("stray.tarnelmdl");
    s.run();
    const std::vector<std::pair<std::vector<double>, double>> expected = {
        {{36, 36, 60, 60}, 0.9},    // as given
        {{4, 4, 28, 28}, 0.8},      // inverted
        {{120, 90, 128, 96}, 0.7},  // over the right and bottom edges
        {{0, 50, 10, 70}, 0.6},     // over the left edge
    };
    const auto got = s.candidates();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, expected[i].first) << i;
        EXPECT_NEAR(got[i].second, expected[i].second, 1e-6) << i;
    }
    EXPECT_EQ(s.w.statusBar()->currentMessage(),
              "The detector proposed 4 cells. 3 proposals outside the image or without area were dropped.");
}

// A run that fails: a warning naming the model file and what was wrong, the
// status line saying the run failed, the piece left as it was, and an error
// of the model's program: its own message of several lines whole in the
// warning, the traceback only in the diagnostic output.
TEST(ShellDetector, AFailedRunNamesTheModelAndWhatWasWrong) {
    const struct {
        const char* model;
        std::string error;
    } cases[] = {
        {"broken.tarnelmdl", "model output: boxes must be finite"},
        {"negative_score.tarnelmdl", "model output: scores must be from 0 to 1"},
        {"raising.tarnelmdl", "tiles of at least 1000 pixels are needed\nthis tile has fewer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Shown s(c.model);
        testing::internal::CaptureStdout();
        s.run();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(s.piece->_candidate_children.empty());
        EXPECT_EQ(s.w.statusBar()->currentMessage(), "The detector run failed.");
        const auto boxes = s.w.findChildren<QMessageBox*>();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0]->icon(), QMessageBox::Warning);
        EXPECT_EQ(boxes[0]->text().toStdString(),
                  "The model " + model_path(c.model).toStdString() + " failed: " + c.error + ".");
        EXPECT_FALSE(boxes[0]->text().contains("Traceback") || boxes[0]->text().contains("<--- HERE"));
        if (std::string(c.model) == "raising.tarnelmdl") {
            EXPECT_NE(out.find("Traceback of TorchScript"), std::string::npos) << out;
            EXPECT_NE(out.find("this tile has fewer"), std::string::npos) << out;
        }
    }
}

}  // namespace
