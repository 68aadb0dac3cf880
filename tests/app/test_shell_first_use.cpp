// What a new user meets in the annotation window at its start size: ASSIGN
// FREQ naming the pieces by their files, and the footer's counts beside any
// message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <string>
#include <vector>

#include "app/import_wiring.h"
#include "app/main_window.h"
#include "gui/canvas.h"
#include "gui/inference_panel.h"
#include "gui/status_strip.h"
#include "gui/status_strip/facts_label.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/app/shell_fixtures.h"
#include "tests/support/test_application.h"
#include "widgets/plain_text.h"
#include "widgets/tapper.h"

namespace {

struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

// The window at its start size, shown.
struct Window {
    shell_test::ScriptedWindow w;
    QStatusBar* bar = w.statusBar();
    FooterWidget* footer = w.findChild<FooterWidget*>();

    Window() {
        w.resize(1280, 800);
        w.show();
        QApplication::processEvents();
    }
    std::shared_ptr<Piece> add(const std::string& file, std::int64_t id, std::int64_t rows = 30, std::int64_t cols = 40) {
        auto piece = std::make_shared<Piece>(tarnel::ImageArray(rows, cols, 3, tarnel::DType::uint8), file, id, w.cochlea());
        w.findChild<ImportWiring*>()->addPieces({piece});
        return piece;
    }
    void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
};

// ASSIGN FREQ with six pieces, one without a frequency path and one without
// its order and pixel size: the box and the status line name those pieces by
// their files, with all they lack, and no piece by its internal number.
TEST(ShellFirstUse, AssignFreqNamesThePiecesByTheirFilesAndWhatTheyLack) {
    Window s;
    const char* files[] = {"/data/m3/base.tif", "/data/m3/turn-1.tif", "/data/m3/turn-2.tif",
                           "/data/m3/turn-3.tif", "/data/m3/apex.tif", "/data/m3/hook.tif"};
    std::vector<std::shared_ptr<Piece>> pieces;
    for (std::int64_t i = 0; i < 6; ++i) {
        auto piece = s.add(files[i], -2057224344103126725 + i);
        pieces.push_back(piece);
        piece->set_freq_path(Piece::Path{{0, 0}, {39, 29}});
        if (i == 5) continue;  // the hook: no order, no pixel size
        piece->set_relative_order(i);
        piece->set_xy_pixel_size(tarnel::Number(288));
    }
    pieces[2]->clear_freq_path();
    s.w.findChild<EvalWidget*>()->assign_freq_button->click();
    s.settle();
    const auto boxes = s.w.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->windowTitle(), "ASSIGN FREQ");
    const QString expected =
        "Frequencies cannot be assigned yet.\n"
        "turn-2.tif has no frequency path.\n"
        "hook.tif has no relative order and no pixel size.\n"
        "Every piece needs a frequency path, a relative order of its own and a pixel size.";
    EXPECT_EQ(boxes[0]->text(), expected);
    EXPECT_EQ(s.bar->currentMessage(), expected);
    EXPECT_FALSE(boxes[0]->text().contains("2057224344103")) << boxes[0]->text().toStdString();
    boxes[0]->close();
}

// At the start size the footer's counts stay whole beside any message: none,
// one that fits, and one longer than the room, which is shortened in the
// middle (its start and its file name kept), while the image facts give way.
TEST(ShellFirstUse, TheFooterCountsAndTheMessageAreBothReadable) {
    Window s;
    // A pixel size whose extent is written with many digits makes the facts long.
    auto piece = s.add("dense_4096.tif", 7, 300, 400);
    piece->set_xy_pixel_size(tarnel::Number(0.123456789));
    for (std::int64_t id = 1; id <= 3; ++id)
        piece->add_children(std::vector<StateItem::Ptr>{std::make_shared<Cell>(
            id, piece, 0.9, std::vector<double>{4.0 * id, 2, 4.0 * id + 3, 5}, std::string("OHC"))});
    emit s.w.canvas()->updated_state();
    s.w.canvas()->enableAnnotateCellBoxMode();  // the longest mode text
    auto* facts = dynamic_cast<tarnel::status_strip::FactsLabel*>(s.footer->image_info);
    ASSERT_TRUE(facts);
    const QString counts = "| OHC: 3 IHC: 0 SYNAPSE: 0";
    ASSERT_TRUE(facts->text().endsWith(counts)) << facts->text().toStdString();
    QLabel* shortened = s.bar->findChild<QLabel*>("message_shortened");
    ASSERT_TRUE(shortened);

    const QString long_path = "/home/someone/projects/cochlea-study-2026/mouse-17/models/trained/after-augmentation/"
                              "second-round/detector-final.tarnelmdl";
    const struct {
        const char* name;
        QString message;
        bool shortened;
    } cases[] = {
        {"no message", QString(), false},
        {"a message that fits", "Imported 20000 cells from /data/m3/dense_4096.xml, skipped 0 boxes", false},
        {"a message longer than the room", "Model file chosen: " + long_path, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.message.isEmpty()) s.bar->clearMessage();
        else s.bar->showMessage(c.message);
        s.settle();
        EXPECT_EQ(s.footer->mode_label->text(), "ANNOTATE CELL BBOX MODE");
        // The counts whole, inside the footer, and the position beside them.
        EXPECT_TRUE(facts->shown_text().endsWith(counts)) << facts->shown_text().toStdString();
        EXPECT_LE(facts->geometry().right(), s.footer->mouse_position->geometry().left());
        EXPECT_LE(s.footer->geometry().right(), s.bar->width());
        EXPECT_GE(s.footer->mouse_position->width(), s.footer->mouse_position->sizeHint().width());
        // The message is never drawn under the footer.
        EXPECT_EQ(shortened->isVisible(), c.shortened);
        if (c.message.isEmpty()) continue;
        if (c.shortened) {
            EXPECT_TRUE(shortened->text().startsWith("Model file chosen: /home/")) << shortened->text().toStdString();
            EXPECT_TRUE(shortened->text().endsWith("detector-final.tarnelmdl")) << shortened->text().toStdString();
            EXPECT_LE(shortened->geometry().right(), s.footer->x());
            // Nothing of the bar's own clipped text shows beside it.
            const QImage shot = s.bar->grab().toImage();
            int ink = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = shortened->geometry().right() + 1; x < s.footer->x(); ++x) ink += qGray(shot.pixel(x, y)) < 160;
            EXPECT_EQ(ink, 0);
            EXPECT_LE(shortened->fontMetrics().horizontalAdvance(shortened->text()), shortened->width());
            EXPECT_EQ(shortened->toolTip(), tarnel::plain_tool_tip(c.message));
        } else {
            EXPECT_GE(s.footer->x() - 12, s.bar->fontMetrics().horizontalAdvance(c.message));
        }
    }
}

}  // namespace
