// The live evaluation square: grabbing, dragging within the image's bounds,
// and the report at the release.
#include <gtest/gtest.h>

#include <QImage>

#include "gui/canvas/rgb32_image.h"
#include "tests/gui/canvas/mouse_fixtures.h"

using namespace canvas_test;

namespace {

using W = PieceViewerWidget;
using Square = std::vector<double>;

// Members are built in declaration order: the canvas needs p.piece and the mouse needs the canvas,
// so reordering them breaks the fixture.
struct LiveCanvas {
    PieceOnCochlea p;
    W c;
    Mouse m{c};
    LiveCanvas(std::int64_t rows, std::int64_t cols, std::optional<tarnel::Number> pixel_size = std::nullopt)
        : p(rows, cols), c(p.piece) {
        p.piece->set_xy_pixel_size(pixel_size);
        c.enableLiveEvalmode();
    }
};

TEST(CanvasMouseLive, APressOnTheSquaresEdgeGrabsItAndOnePixelOutsideDoesNot) {
    for (QPointF at : {QPointF(0, 0), QPointF(255, 100), QPointF(100, 255)}) {
        LiveCanvas t(300, 300);
        t.m.press(at);
        EXPECT_EQ(t.c.past_live_eval_mouse_pos, at);
        EXPECT_TRUE(t.c.pixmap);  // the plain display is shown again
    }
    // (256, 100) and (100, 256) still lie on the 300 by 300 image, so they miss because of the
    // square and not the image's edge.
    for (QPointF at : {QPointF(-1, 0), QPointF(256, 100), QPointF(100, 256)}) {
        LiveCanvas t(300, 300);
        t.m.press(at);
        EXPECT_FALSE(t.c.past_live_eval_mouse_pos);
        EXPECT_FALSE(t.c.pixmap);
    }
}

// Each coordinate is shifted and then held in a range of its own, so the width can change at a
// bound: ten to the left takes x0 from -10 back to 0 and x1 from 245 up to 254.
TEST(CanvasMouseLive, ADragMovesEachCoordinateWithinItsBound) {
    struct Case {
        const char* name;
        std::int64_t size;
        std::optional<tarnel::Number> pixel_size;
        Square start;
        QPointF by;
        Square expected;
    };
    const Square initial{0, 0, 255, 255};
    // At 144.5 the far corner's lower bound is 509, so 255 + 10 = 265 is raised to it. On the
    // image of 100 the lower bound of 254 wins over the last pixel, 99.
    for (const Case& k : {
             Case{"ten to the left", 1000, std::nullopt, initial, {-10, 0}, {0, 0, 254, 255}},
             Case{"far to the right", 1000, tarnel::Number(289), initial, {5000, 0}, {746, 0, 999, 255}},
             Case{"back to the right", 1000, std::nullopt, {0, 0, 254, 255}, {5, 0}, {5, 0, 259, 255}},
             Case{"a larger square at 144.5", 2000, tarnel::Number(144.5), initial, {10, 10}, {10, 10, 509, 509}},
             Case{"an image narrower than the square", 100, std::nullopt, initial, {3, 4}, {0, 0, 254, 254}},
             Case{"a smaller square at 578", 1000, tarnel::Number(578.0), initial, {0.5, 0}, {0.5, 0, 255.5, 255}},
         }) {
        SCOPED_TRACE(k.name);
        LiveCanvas t(k.size, k.size, k.pixel_size);
        t.c.live_eval_square = k.start;
        SignalLog log(t.c);
        // This point lies inside each start square, though just past the last pixel of the 100 by
        // 100 image: the grab tests the square alone.
        t.m.press(QPointF(100, 100));
        t.m.move(QPointF(100, 100) + k.by);
        EXPECT_EQ(t.c.live_eval_square, k.expected);
        EXPECT_EQ(lines_except(log), (Lines{"updated_state"}));  // nothing while dragging
        t.m.release(QPointF(100, 100) + k.by);
        EXPECT_EQ(lines_except(log), (Lines{"updated_state", "liveUpdateRegionChanged(" + tarnel::text::of(k.expected) + ")",
                                            "updated_state"}));
        EXPECT_FALSE(t.c.past_live_eval_mouse_pos);
    }
}

TEST(CanvasMouseLive, ThePointerIsTheNewReferenceEvenWhereABoundHeld) {
    LiveCanvas t(1000, 1000);
    t.m.press(QPointF(10, 10));
    t.m.move(QPointF(0, 10));  // x0 held at 0, x1 at 254
    EXPECT_EQ(t.c.live_eval_square, (Square{0, 0, 254, 255}));
    // Measured from the press at x = 10 this would still be five to the left, and x0 would stay at
    // 0.
    t.m.move(QPointF(5, 10));  // five to the right from where the pointer is now
    EXPECT_EQ(t.c.live_eval_square, (Square{5, 0, 259, 255}));
}

TEST(CanvasMouseLive, TwoButtonsHoldTheSquareAndEitherReleaseEndsTheDrag) {
    LiveCanvas t(1000, 1000);
    SignalLog log(t.c);
    t.m.press(QPointF(100, 100));
    t.m.press(QPointF(100, 100), Qt::RightButton);
    t.m.move(QPointF(300, 300));
    EXPECT_EQ(t.c.live_eval_square, (Square{0, 0, 255, 255}));
    // The pointer is 200 pixels from the grab by now, yet the square is reported where it was:
    // ending the drag adds no last step.
    t.m.release(QPointF(300, 300), Qt::RightButton);
    EXPECT_FALSE(t.c.past_live_eval_mouse_pos);
    EXPECT_EQ(lines_except(log), (Lines{"updated_state", "liveUpdateRegionChanged([0.0, 0.0, 255.0, 255.0])",
                                        "updated_state"}));
}

TEST(CanvasMouseLive, ADoubleClickInsideReportsTheSquareOnce) {
    LiveCanvas t(300, 300);
    SignalLog log(t.c);
    // A double click brings two releases; the second must find nothing grabbed, or the square
    // would be reported twice.
    t.m.double_click(QPointF(50, 50));
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "liveUpdateRegionChanged([0.0, 0.0, 255.0, 255.0])"), 1);
}

TEST(CanvasMouseLive, TheReleaseShowsWhatTheLiveEvaluationDrewIntoTheDisplay) {
    LiveCanvas t(300, 300);
    // The lambda runs inside the emit, so the display has changed before the release handler goes
    // on. A pixmap made before the signal would show the old picture.
    QObject::connect(&t.c, &W::liveUpdateRegionChanged, [&](const std::vector<double>& square) {
        // The shell's live evaluation changes the piece's display meanwhile:
        // live mode over the square, and a live step writes there.
        t.p.piece->enable_live_mode(std::vector<tarnel::Number>(square.begin(), square.end()));
        auto step = ChannelAdjustment::piece_default(1);
        step->brightness = tarnel::Number(std::int64_t{90});
        t.p.piece->apply_adjustment(step);
    });
    // Pixel (0, 0) lies in the square. Without this sample the equality below would also hold if
    // the step had drawn nothing.
    const QColor before = tarnel::rgb32_of(t.p.piece->get_image_buffer_as_qimage()).pixelColor(0, 0);
    t.m.click(QPointF(50, 50));
    ASSERT_TRUE(t.c.pixmap);
    EXPECT_EQ(t.c.pixmap->toImage(), tarnel::rgb32_of(t.p.piece->get_image_buffer_as_qimage()));
    EXPECT_NE(t.c.pixmap->toImage().pixelColor(0, 0), before);
}

TEST(CanvasMouseLive, APixelSizeWithoutASquareIsReportedAndTheSquareStays) {
    LiveCanvas t(1000, 1000);
    // Set after live mode is on, so the press still grabs and the error first shows in the move.
    t.p.piece->pixel_size_xy = tarnel::Number(0);  // as a loaded document may hold it
    StdoutCatcher out;
    t.m.press(QPointF(10, 10));
    t.m.move(QPointF(20, 20));
    EXPECT_NE(out.text().find("mouseMoveEvent: live square: ValueError: pixel size must be a positive number, not 0"),
              std::string::npos)
        << out.text();
    // The error comes before any coordinate is stored; a normal step of ten would have given {10,
    // 10, 265, 265}.
    EXPECT_EQ(t.c.live_eval_square, (Square{0, 0, 255, 255}));
}

}  // namespace
