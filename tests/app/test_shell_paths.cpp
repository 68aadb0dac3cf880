// The evaluation panel's requests through the whole window with the test
// model: RUN ANALYSIS (whole image, evaluation region, channels left out),
// SNAPSHOT, the live square, the model removed or not installed, and a piece
// removed during a run. Each row checks the cells that arrive and what the
// outline, the footer and the piece card show of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QStatusBar>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/detector_actions.h"
#include "app/detector_control.h"
#include "app/import_wiring.h"
#include "app/main_window.h"
#include "app/outline_wiring.h"
#include "app/render_wiring.h"
#include "gui/canvas.h"
#include "gui/inference_panel.h"
#include "gui/outline_entry.h"
#include "gui/slide_card.h"
#include "gui/slide_outline.h"
#include "gui/status_strip.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/app/detector_fixtures.h"
#include "tests/app/tensor_load_wait.h"
#include "tests/support/test_application.h"
#include "widgets/tapper.h"

namespace {

// Drives the whole window through the widgets a user presses and judges each request by its result
// on the piece. Each row of one table gets a new Shown, which adds the fixture piece and selects
// the grid model; the row's action then clicks or emits, and settle waits for the detector to
// stop. Only after that are the piece's accepted and live cells, the status line, the outline and
// the counts compared with the row. Rows share no window or piece, only the one application
// object.
struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
// Registered during static initialization, so the application exists before a test builds its
// first widget; googletest owns and deletes the environment.
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

using detector_fixtures::fixture_image;
using detector_fixtures::model_path;

struct Found {
    std::string type;
    std::vector<double> box;
    // Compares boxes exactly and, through the vectors, in order, so a row must list its cells in
    // the order the piece's map yields them.
    bool operator==(const Found&) const = default;
};
// Googletest finds this by argument-dependent lookup and prints readable cells when a comparison
// fails.
void PrintTo(const Found& f, std::ostream* os) {
    *os << f.type << " [";
    for (double v : f.box) *os << v << " ";
    *os << "]";
}

template <typename Map>
std::vector<Found> found_in(const Map& cells) {
    std::vector<Found> out;
    for (const auto& [id, child] : cells) {
        auto cell = std::dynamic_pointer_cast<Cell>(child);
        // EXPECT, not ASSERT, because ASSERT cannot return from a function with a result; a child
        // that is no Cell is reported here and skipped below.
        EXPECT_TRUE(cell && !cell->groundTruth());
        EXPECT_NEAR(child->score, 2.0 / 3.0, 1e-6);
        if (cell) out.push_back(Found{cell->type, std::vector<double>(cell->bbox.begin(), cell->bbox.end())});
    }
    return out;
}

// The window showing the fixture piece, added the way the import panel adds pieces.
struct Shown {
    // Must stay the first member: the initializers below run in declaration order and all lead
    // back to the window.
    MainWindow w;
    DetectorControl* wiring = w.findChild<DetectorControl*>();
    EvalWidget* panel = wiring->eval_panel;
    PieceViewerWidget* canvas = w.canvas();
    std::shared_ptr<Piece> piece = std::make_shared<Piece>(fixture_image(), "fixture.tif", 5, w.cochlea());

    Shown() {
        w.findChild<ImportWiring*>()->addPieces({piece});
        emit panel->model_select->modelFileSelected(model_path("grid.tarnelmdl"));
    }
    // A timeout ends only this method, so the caller's checks still run. The extra processEvents
    // handles what is still queued once the detector has stopped.
    void settle() {
        ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !wiring->detector->running(); },
                                                          shell_test::kTensorLoadDeadlineMs));
        QApplication::processEvents();
    }
    QString footer_counts() {
        const QString info = w.findChild<FooterWidget*>()->image_info->text();
        return info.mid(info.indexOf("OHC:"));
    }
};

// Needed because an empty status in a row already means that the line is not checked.
const QString kNoMessage = "(none)";  // a status line that must be gone
const Found ihc_a{"IHC", {4, 4, 28, 28}}, ohc{"OHC", {36, 36, 60, 60}}, ihc_b{"IHC", {100, 68, 124, 92}};

TEST(ShellPaths, TheEvaluationPanelsRequestsBringTheirCells) {
    struct Case {
        const char* name;
        std::function<void(Shown&)> act;
        std::vector<Found> children;
        std::vector<Found> live;
        QString status;  // the last status line, when it matters
    };
    const Case cases[] = {
        {"RUN ANALYSIS over the whole image", [](Shown& s) { s.panel->run_detection->click(); },
         {ihc_a, ohc, ihc_b}, {}, "The detector proposed 3 cells."},
        {"RUN ANALYSIS over the evaluation region",
         [](Shown& s) {
             // Taken as x, y, width and height, this spans 64 to 128 across and 32 to 96 down:
             // ihc_b (100 to 124, 68 to 92) lies inside, the other two outside.
             s.piece->set_eval_region_boxes({{64, 32, 64, 64}});
             s.panel->run_detection->click();
         },
         {ihc_b}, {}, "The detector proposed 1 cell."},
        {"RUN ANALYSIS with red left out",
         [](Shown& s) {
             // The status counts proposals before the threshold, hence 3 there but one accepted
             // cell.
             s.panel->use_red_checkbox->click();
             s.panel->run_detection->click();
         },
         {ohc}, {}, "The detector proposed 3 cells."},  // two below the cell threshold
        {"SNAPSHOT of the visible window",
         [](Shown& s) {
             s.canvas->resize(128, 96);
             s.canvas->zoomToScreen();
             s.panel->quick_eval->click();
         },
         {ihc_a, ohc, ihc_b}, {}, {}},
        {"the live square, the newest one waiting",
         [](Shown& s) {
             s.canvas->enableLiveEvalmode();  // the canvas's first square holds the whole image
             // Sent right after the first square, so ihc_a and ohc would show up if the older,
             // wider request had the last word.
             emit s.canvas->liveUpdateRegionChanged({64, 32, 128, 96});
         },
         {}, {ihc_b}, kNoMessage},
        {"a removed model never runs",
         [](Shown& s) {
             s.panel->clear_model_button->click();
             s.panel->run_detection->click();
         },
         {}, {}, "No detector model is loaded."},
        {"no default model ships",
         [](Shown& s) {
             s.panel->clear_model_button->click();
             s.panel->choose_defualt_model_button->click();
             s.panel->quick_eval->click();
         },
         {}, {}, "No detector model is loaded."},
        {"the default leaves the chosen model as it was",
         [](Shown& s) {
             s.panel->choose_defualt_model_button->click();
             // Checked at once, since the run that follows replaces the message.
             EXPECT_EQ(s.w.statusBar()->currentMessage(), "No default model is installed");
             s.panel->run_detection->click();
         },
         {ihc_a, ohc, ihc_b}, {}, "The detector proposed 3 cells."},
        {"a piece removed during the run",
         [](Shown& s) {
             s.panel->run_detection->click();
             // No events are processed between the click and the removal. The row's own shared
             // pointer keeps the piece alive, so its empty children can still be read.
             s.w.removePiece(s.piece);
         },
         {}, {}, "The piece left the cochlea while the detector ran; its results were dropped."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Shown s;
        k.act(s);
        s.settle();
        EXPECT_EQ(found_in(s.piece->children), k.children);
        EXPECT_EQ(found_in(s.piece->live_children), k.live);
        if (k.status == kNoMessage) {
            EXPECT_EQ(s.w.statusBar()->currentMessage(), QString());
        } else if (!k.status.isEmpty()) {
            EXPECT_EQ(s.w.statusBar()->currentMessage(), k.status);
        }
        // False for the removed piece, which has no outline entry or counts to compare.
        if (s.w.cochlea()->children.contains(s.piece->id)) {
            // The outline lists the accepted cells under the piece, and the counts follow.
            ASSERT_TRUE(s.piece->tree_item);
            // Live cells are not listed: the live square's row expects 0 entries although it has
            // one live cell.
            EXPECT_EQ(s.piece->tree_item->childCount(), static_cast<int>(k.children.size()));
            const auto ihc = std::count_if(k.children.begin(), k.children.end(), [](auto& f) { return f.type == "IHC"; });
            // Holds while rows use only these two types; the whole image gives 3 - 2 = 1.
            const auto ohc_count = static_cast<long>(k.children.size()) - ihc;
            EXPECT_EQ(s.footer_counts(), QString("OHC: %1 IHC: %2 SYNAPSE: 0").arg(ohc_count).arg(ihc));
            // The card pads to four digits, so 2 reads "IHC: 0002", unlike the footer's plain 2.
            EXPECT_EQ(s.w.findChild<PieceSidebarInfoWidget*>()->ihc_label->text(),
                      QString("IHC: %1").arg(ihc, 4, 10, QChar('0')));
        }
    }
}

}  // namespace
