// No frame of the canvas waits for the tensor library while it loads. While
// the system's loader maps a library no thread can be made in the process
// (glibc holds the lock a new thread's storage needs), so a frame that made
// threads for its work would freeze the window for the seconds of the load.
// Here the load is held inside the loader (tests/support/held_load.h) while
// the window shows an image, pans, zooms and steps its brightness: every
// frame finishes while it is held. A frame that made a thread would wait
// until a guard lets the loader go, a minute later, and the test fails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/first_paint.h"
#include "app/import_wiring.h"
#include "app/tensor_entry.h"
#include "gui/canvas.h"
#include "gui/canvas/engine_reproduced.h"
#include "gui/tone_panel.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/app/shell_fixtures.h"
#include "tests/app/tensor_load_wait.h"
#include "tests/support/held_load.h"
#include "tests/support/test_application.h"
#include "tests/support/widget_events.h"
#include "utils/parallel_rows.h"

namespace {

tarnel::ImageArray gradient(std::int64_t rows, std::int64_t cols) {
    tarnel::ImageArray image(rows, cols, 3, tarnel::DType::uint8);
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < cols; ++c)
            for (std::int64_t ch = 0; ch < 3; ++ch) image.set(r, c, ch, static_cast<double>((r * (ch + 1) + c) % 256));
    return image;
}

TEST(FramesDuringLoad, TheCanvasPaintsWhileTheLoaderIsHeld) {
    tarnel::testing::application<QApplication>();
    QTemporaryDir data_home;
    qputenv("XDG_DATA_HOME", data_home.path().toUtf8());
    // The canvas's own drawing of the image is taken from the first frame,
    // and its rows are split however small the image.
    tarnel::paint::probe_engine();
    ASSERT_TRUE(tarnel::paint::engine_reproduced(tarnel::paint::FastPath::image_stepping));
    const tarnel::ForceRowParts split(4);

    // The library loads as the program loads it, behind the first paint; its
    // loader holds inside a library loaded first.
    tarnel::shell::hold_tensor_load_with([] { tarnel::testing::load_held_library(); });
    shell_test::ScriptedWindow window;
    auto piece = std::make_shared<Piece>(gradient(600, 800), "gradient.tif", 5, window.cochlea());
    tarnel::testing::HeldLoadGuard guard;
    tarnel::shell::load_tensors_after_first_paint(&window);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(tarnel::testing::process_events_until([] { return tarnel::testing::held_load_reached(0); }));

    // The image opened, panned, zoomed out and in, and its brightness stepped.
    window.findChild<ImportWiring*>()->addPieces({piece});
    PieceViewerWidget& canvas = *window.canvas();
    ASSERT_EQ(canvas.active_piece, piece);
    canvas.repaint();
    using tarnel::testing::send_mouse;
    using tarnel::testing::send_wheel;
    const QPointF centre(canvas.width() / 2.0, canvas.height() / 2.0);
    send_mouse(canvas, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    for (const double dx : {50.0, 0.0}) {
        send_mouse(canvas, QEvent::MouseMove, centre + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton);
        canvas.repaint();
    }
    send_mouse(canvas, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    const double fit = canvas.scale;
    for (const int delta : {120, -120, -120}) {
        send_wheel(canvas, centre, delta);
        canvas.repaint();
    }
    EXPECT_NE(canvas.scale, fit);
    auto* tone = window.findChild<ImageAdjustmentWidget*>();
    ASSERT_TRUE(tone);
    tone->live_update->click();
    const auto shown_before = canvas.pixmap->toImage();
    for (const auto key : {Qt::Key_Right, Qt::Key_Right}) {
        QTest::keyClick(tone->brightness_slider->slider, key);
        canvas.repaint();
    }
    EXPECT_NE(canvas.pixmap->toImage(), shown_before);  // the step reached the canvas
    EXPECT_TRUE(tarnel::testing::held_load_reached(0));
    EXPECT_FALSE(tarnel::shell::tensor_entry_loaded());
    guard.stand_down();
    EXPECT_FALSE(guard.fired()) << "a frame waited for the loader";

    // Let go, the library loads as ever.
    tarnel::testing::release_held_load();
    EXPECT_TRUE(tarnel::testing::process_events_until([] { return tarnel::shell::tensor_entry_loaded(); },
                                                      shell_test::kTensorLoadDeadlineMs));
    EXPECT_TRUE(window.failures.isEmpty()) << window.failures.join("\n").toStdString();
}

}  // namespace
