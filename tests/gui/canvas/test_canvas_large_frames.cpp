// The frame sequences of test_canvas_frames at microscopy scale, where
// steps take the paths only a large piece takes: the image zoomed 4x past
// the engine's fixed point (filled as its texture, edges in view
// included), thousands of labels piled up
// at the fit over cells of about a screen pixel, threshold steps that judge
// only the candidates between two thresholds, and a display buffer finished
// in the background while the steps go on. A shorter soak (TARNEL_CANVAS_SOAK,
// TARNEL_CANVAS_SEED as there).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <optional>

#include "gui/canvas/engine_reproduced.h"
#include "tests/gui/canvas/frame_fixtures.h"
#include "tests/gui/canvas/frame_steps.h"

using namespace canvas_test;

namespace {

TEST(CanvasLargeFrames, AnySequenceOfStepsShowsTheFrameDrawnCold) {
    {
        // Else the sequences' 4x zooms would not pass the engine's fixed
        // point (four screen pixels an image pixel, in device pixels), where
        // the image is filled as the engine's texture, from its edges where
        // they show.
        const tarnel::paint::ShownImage image = tarnel::paint::ShownImage::of(large_scene().piece);
        QImage device(64, 64, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&device);
        const double zoom = 4.0 * qApp->devicePixelRatio();
        painter.scale(zoom, zoom);
        ASSERT_GT(image.width() * zoom, 0x7fff);
        tarnel::paint::probe_engine();
        if (tarnel::paint::engine_reproduced(tarnel::paint::FastPath::image_texture)) {
            const std::optional<tarnel::paint::ZoomSteps> steps = image.zoom_steps(painter, QPointF(2.5, 2.5));
            ASSERT_TRUE(steps && steps->texture);
            const int first = static_cast<int>(std::floor(2.5 * zoom + 0.5));
            EXPECT_EQ(steps->drawn, QRect(QPoint(first, first), QPoint(63, 63)));
        }
    }
    run_sequences(
        {
            {large_scene(), QSize(320, 240), true, Mode::move, {}},
            {large_scene(), QSize(431, 317), false, Mode::box_drawing, {}},
            // Wide pens, and the selected boxes' handles.
            {large_scene(), QSize(431, 317), true, Mode::box_edit, strokes(3, 2, 2, 1)},
        },
        5, Reference::piece_anew);
}

}  // namespace
