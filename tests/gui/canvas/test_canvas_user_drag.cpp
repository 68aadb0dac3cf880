// The user's drag in MOVE mode, there and back, leaves on screen the frame a
// fresh canvas draws cold for the same view, pixel for pixel, on a piece of
// about 20,000 boxes of a VOC grid.
#include <gtest/gtest.h>

#include "tests/gui/canvas/frame_fixtures.h"

using namespace canvas_test;

namespace {

// The user's drag in MOVE mode, fitted to the window: 200 pixels right and
// 100 down in 20 steps of the pointer, then back the same way, each step
// painted; at the fit and zoomed in three wheel notches.
TEST(CanvasFrames, ADragThereAndBackShowsTheFrameDrawnCold) {
    for (const QSize size : {QSize(700, 650), QSize(1500, 900)}) {
        ShownCanvas shown(user_scene(), size, false);
        Mouse mouse(*shown.canvas);
        for (const bool zoomed : {false, true}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height()
                                            << (zoomed ? ", zoomed in" : ", at the fit") << ", ratio " << shown.ratio());
            shown.canvas->resetImageToViewport();
            if (zoomed)
                for (int notch = 0; notch < 3; ++notch) mouse.wheel(-120);
            shown.settle();
            const QPointF centre(size.width() / 2.0, size.height() / 2.0);
            for (const double way : {1.0, -1.0}) {
                const QPointF from = way > 0 ? centre : centre + QPointF(200, 100);
                mouse.press(from);
                for (int step = 1; step <= 20; ++step) {
                    mouse.move(from + way * QPointF(10, 5) * step);
                    shown.settle();
                }
                mouse.release(from + way * QPointF(200, 100));
            }
            EXPECT_EQ(frame_difference(shown.on_screen(), cold_frame(*shown.canvas)), "");
        }
    }
}

}  // namespace
