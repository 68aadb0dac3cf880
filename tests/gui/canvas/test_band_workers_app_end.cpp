// A canvas drawn in bands that outlives the application object: the program
// still ends, with the canvas still there or let go after the application.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QThread>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "gui/canvas.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"

namespace {

// A canvas that counts the threads its evaluation window is drawn on: in
// every band of its layer.
class BandedCanvas : public PieceViewerWidget {
public:
    using PieceViewerWidget::_start_band_workers;
    std::mutex m;
    std::set<std::thread::id> on;

protected:
    void _paint_eval_window() override {
        {
            std::lock_guard lock(m);
            on.insert(std::this_thread::get_id());
        }
        PieceViewerWidget::_paint_eval_window();
    }
};

// Kept to the program's end: the canvas that is never let go.
BandedCanvas* kept = nullptr;

// Builds a canvas, draws it in three bands and ends the application object
// first; the canvas is then let go or kept. Exit code 2: no bands were drawn.
void draw_in_bands_and_end_the_application(bool let_canvas_go) {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    auto app = std::make_unique<QApplication>(argc, argv);
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    std::vector<std::uint8_t> values(200 * 320 * 3, 40);
    auto piece = std::make_shared<Piece>(tarnel::ImageArray::from_values(200, 320, 3, std::move(values)),
                                         "piece.tif", 0, cochlea);
    cochlea->add_child(piece);
    for (int k = 0; k < 12; ++k) {
        const std::vector<double> box{10.0 + 25 * k, 15.0 * k, 24.0 + 25 * k, 15.0 * k + 12};
        piece->add_child(std::make_shared<Cell>(k, piece, 0.9, box, "OHC"));
    }
    auto canvas = std::make_unique<BandedCanvas>();
    canvas->resize(300, 200);
    canvas->setActivePiece(piece);
    canvas->scale = 0.5;
    canvas->setEvalWindow({20, 20, 40, 60});
    canvas->_start_band_workers(3);
    QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    canvas->render(&image);
    if (canvas->on.size() != 3) std::_Exit(2);
    app.reset();
    if (let_canvas_go)
        canvas.reset();
    else
        kept = canvas.release();
}

// A process that does not end is killed, which fails the test.
void end_the_program_after(bool let_canvas_go) {
    alarm(20);
    draw_in_bands_and_end_the_application(let_canvas_go);
    std::exit(0);  // as a return from main()
}

TEST(CanvasAtApplicationEnd, TheProgramEndsWithTheCanvasKeptOrLetGoAfterTheApplication) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(end_the_program_after(false), ::testing::ExitedWithCode(0), "") << "the canvas kept";
    EXPECT_EXIT(end_the_program_after(true), ::testing::ExitedWithCode(0), "") << "the canvas let go";
}

}  // namespace
