/*
 * Runs the detector commands of DetectorActions on a real cochlea holding one fixture image, with
 * small model files in place of a trained network. The fixture supplies hooks that read its own
 * fields, so a test steers a run by changing a field, then starts it and spins the event loop
 * until the run has ended. Results are read from two sides: the signals caught by spies, and the
 * children and candidates left on the piece. The table test of the message text needs neither
 * window nor run.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <fstream>

#include "app/detector_actions.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/app/detector_fixtures.h"
#include "tests/support/test_application.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"

namespace {

using detector_fixtures::fixture_image;
using detector_fixtures::model_path;

// The spy in reports is created by the tests, not by SetUp, so a test has to set it before its
// first call to messages(), which dereferences it.
class DetectorShell : public ::testing::Test {
protected:
    void SetUp() override {
        tarnel::testing::application<QApplication>();
        cochlea = std::make_shared<Cochlea>(0, nullptr);
        piece = std::make_shared<Piece>(fixture_image(), "fixture.tif", 1, cochlea);
        cochlea->add_child(piece);
        // The hooks capture this and return the fields as they are when called, not as they were
        // in SetUp. That is why leave_out can be changed just before a run. The null parent leaves
        // ownership with the unique_ptr alone.
        actions = std::make_unique<DetectorActions>(
            nullptr, DetectorActions::Hooks{[this] { return cochlea; }, [this] { return piece; },
                                            [this] { return leave_out; },
                                            [] { return std::vector<double>{0, 0, 64, 64}; },
                                            [this](const std::vector<double>& w) { marked = w; },
                                            [this] {
                                                // Thrown from within the hook, so the failure arises
                                                // when a run asks for the detector's steps, not when
                                                // the actions are built.
                                                if (!back_end_missing.empty()) throw tarnel::RuntimeError(back_end_missing);
                                                return tarnel::shell::DetectorEntry{&tarnel::detector::Model::load,
                                                                                    &tarnel::detector::run_tiles};
                                            }});
    }
    // A failed ASSERT here returns from wait() only; the calling test goes on after a timeout.
    void wait() { ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !actions->running(); })); }
    std::vector<QString> messages() {
        std::vector<QString> out;
        for (const auto& args : *reports) out.push_back(args.at(0).toString());
        return out;
    }

    std::shared_ptr<Cochlea> cochlea;
    std::shared_ptr<Piece> piece;
    tarnel::detector::ChannelMask leave_out{};
    std::vector<double> marked;
    std::string back_end_missing;  // when set, the detector's steps cannot be had
    // Declared after the state its hooks read, so it is destroyed before that state; the spy below
    // goes before the object it watches.
    std::unique_ptr<DetectorActions> actions;
    std::unique_ptr<QSignalSpy> reports;
};

TEST_F(DetectorShell, FullAnalysisAddsTheProposalsAsCells) {
    reports = std::make_unique<QSignalSpy>(actions.get(), &DetectorActions::reported);
    QSignalSpy added(actions.get(), &DetectorActions::cellsAdded);
    QSignalSpy progress(actions.get(), &DetectorActions::progress);
    actions->runFullAnalysis();
    // Refused at once: the message is there without the event loop having run.
    EXPECT_EQ(messages().back(), "No detector model is loaded.");
    actions->chooseModel(model_path("grid.tarnelmdl"));
    actions->runFullAnalysis();  // the whole image: one tile of 256 pixels
    wait();
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(1).toInt(), 3);
    ASSERT_EQ(piece->children.size(), 3u);
    std::vector<std::pair<std::vector<double>, std::string>> got;
    // The checks on got[0] to got[2] rely on the order in which children is iterated.
    for (const auto& [id, child] : piece->children) {
        auto cell = std::dynamic_pointer_cast<Cell>(child);
        EXPECT_FALSE(cell->groundTruth());
        EXPECT_TRUE(cell->get_image_adjustments_at_creation().has_value());
        got.emplace_back(std::vector<double>(cell->bbox.begin(), cell->bbox.end()), cell->type);
    }
    EXPECT_EQ(got[0], (std::pair<std::vector<double>, std::string>{{4, 4, 28, 28}, "IHC"}));
    EXPECT_EQ(got[1], (std::pair<std::vector<double>, std::string>{{36, 36, 60, 60}, "OHC"}));
    EXPECT_EQ(got[2], (std::pair<std::vector<double>, std::string>{{100, 68, 124, 92}, "IHC"}));
    EXPECT_GE(progress.count(), 1);
    // A second run: new ids follow the largest one.
    actions->runSnapshot();
    wait();
    // The rectangle from the snapshot hook comes back through the marking hook. It encloses the
    // first two boxes above, which end at 28 and 60; the third starts at 100.
    EXPECT_EQ(marked, (std::vector<double>{0, 0, 64, 64}));
    EXPECT_TRUE(piece->_candidate_children.contains(3));
}

TEST_F(DetectorShell, ChannelMaskAndRemovedPiece) {
    reports = std::make_unique<QSignalSpy>(actions.get(), &DetectorActions::reported);
    actions->chooseModel(model_path("grid.tarnelmdl"));
    leave_out = {true, false, false};  // red left out: only the green cell passes the threshold
    actions->runFullAnalysis();
    wait();
    EXPECT_EQ(piece->children.size(), 1u);
    // A piece taken out of the cochlea during the run gets nothing.
    actions->runFullAnalysis();
    // Removed after the start but before wait() spins the event loop, so the piece is gone by the
    // time the results are handed over.
    cochlea->remove_child(piece->id);
    wait();
    // Still the three candidates of the first run, of which the mask let one become a child; a
    // second delivery would have raised the count.
    EXPECT_EQ(piece->_candidate_children.size(), 3u);
    EXPECT_EQ(messages().back(), "The piece left the cochlea while the detector ran; its results were dropped.");
}

TEST_F(DetectorShell, BrokenModelsChangeNothing) {
    reports = std::make_unique<QSignalSpy>(actions.get(), &DetectorActions::reported);
    QSignalSpy failures(actions.get(), &DetectorActions::failed);
    actions->chooseModel(model_path("grid.tarnelmdl"));
    actions->runFullAnalysis();
    wait();
    // Counts candidates rather than children, so proposals below the threshold would be noticed
    // too.
    const auto before = piece->_candidate_children.size();
    const struct {
        const char* model;
        QString error;
    } cases[] = {
        {"broken.tarnelmdl", "model output: boxes must be finite"},
        {"negative_score.tarnelmdl", "model output: scores must be from 0 to 1"},
        {"raising.tarnelmdl", "tiles of at least 1000 pixels are needed\nthis tile has fewer"},
    };
    for (const auto& c : cases) {
        // Emptied for each case so that the count of 1 below belongs to this model alone.
        failures.clear();
        actions->chooseModel(model_path(c.model));
        actions->runFullAnalysis();
        wait();
        ASSERT_EQ(failures.count(), 1) << c.model;
        EXPECT_EQ(failures.at(0).at(0).toString(), "The model " + model_path(c.model) + " failed: " + c.error);
        EXPECT_EQ(messages().back(), "The detector run failed.");
        EXPECT_EQ(piece->_candidate_children.size(), before) << c.model;
        EXPECT_EQ(actions->chosenModel(), model_path(c.model));  // it loaded: the choice stays
    }
    // A file that is no model: named, and the model that ran before stays chosen.
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.tarnelmdl");
    std::ofstream(junk.toStdString()) << "junk";
    // The loop leaves the last failing model chosen. Running the good one again makes it the model
    // to fall back on when the junk file does not load.
    actions->chooseModel(model_path("grid.tarnelmdl"));
    actions->runFullAnalysis();
    wait();
    actions->chooseModel(junk);
    actions->runFullAnalysis();
    wait();
    EXPECT_TRUE(failures.back().at(0).toString().contains(junk));
    EXPECT_EQ(actions->chosenModel(), model_path("grid.tarnelmdl"));
    // Without the detector's steps (the tensor library missing) the run
    // fails with that message alone, and the chosen model stays chosen.
    back_end_missing = "The tensor library could not be loaded (gone).";
    actions->runFullAnalysis();
    wait();
    // Compared whole, so a "The model ... failed:" prefix as in the cases above would not pass.
    EXPECT_EQ(failures.back().at(0).toString(), "The tensor library could not be loaded (gone).");
    EXPECT_EQ(messages().back(), "The detector run failed.");
    EXPECT_EQ(actions->chosenModel(), model_path("grid.tarnelmdl"));
    back_end_missing.clear();  // tried again at the next run
    // The spy still holds the earlier failures, so success shows as an unchanged count, not as
    // zero.
    const auto failed_before = failures.count();
    actions->runFullAnalysis();
    wait();
    EXPECT_EQ(failures.count(), failed_before);
    EXPECT_TRUE(messages().back().startsWith("The detector proposed")) << messages().back().toStdString();
    actions->forgetModel();
    EXPECT_FALSE(actions->chosenModel());
}

// Covers the wording at its edges: one cell is singular but zero is plural, "was" turns to "were"
// above one dropped proposal, and the second sentence is absent when none was dropped.
TEST(DetectorMessages, ARunSaysHowManyProposalsWereDropped) {
    const struct {
        std::size_t cells, dropped;
        QString text;
    } cases[] = {
        {3, 0, "The detector proposed 3 cells."},
        {1, 0, "The detector proposed 1 cell."},
        {0, 1, "The detector proposed 0 cells. 1 proposal outside the image or without area was dropped."},
        {4, 3, "The detector proposed 4 cells. 3 proposals outside the image or without area were dropped."},
    };
    for (const auto& c : cases) EXPECT_EQ(DetectorActions::proposals_message(c.cells, c.dropped), c.text);
}

TEST_F(DetectorShell, LiveSquaresCoalesce) {
    reports = std::make_unique<QSignalSpy>(actions.get(), &DetectorActions::reported);
    QSignalSpy live(actions.get(), &DetectorActions::liveUpdated);
    actions->chooseModel(model_path("grid.tarnelmdl"));
    // Live mode is switched on for the piece before the first live request.
    piece->enable_live_mode({0, 0, 64, 64});
    actions->runLive({0, 0, 64, 64});
    actions->runLive({64, 0, 128, 64});  // waits
    actions->runLive({64, 32, 128, 96});  // replaces the waiting one
    // Three requests give two updates, as the middle one never runs. Waiting for the count as well
    // as for running() keeps the check from ending between the two runs.
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return live.count() == 2 && !actions->running(); }));
    const auto said = messages();
    EXPECT_EQ(std::count(said.begin(), said.end(), QString("Detecting in the live square…")), 2);
    // The last square holds the red cell at grid (2, 3): one live proposal there.
    ASSERT_EQ(piece->_candidate_live_children.size(), 1u);
    auto cell = std::dynamic_pointer_cast<Cell>(piece->_candidate_live_children.begin()->second);
    // Grid squares are 32 pixels wide with the box inset by 4: column 3 gives 3 * 32 + 4 = 100 to
    // 124, row 2 gives 68 to 92. The replaced square ended at 64 in height and could not have held
    // this box.
    EXPECT_EQ(std::vector<double>(cell->bbox.begin(), cell->bbox.end()), (std::vector<double>{100, 68, 124, 92}));
    // Live proposals stay apart from the piece's cells.
    EXPECT_TRUE(piece->children.empty());
}

}  // namespace
