// What the start-up benchmark waits for: one line after the window's first
// paint, then the application's loop ends, even when the paint came before
// the loop ran (as while the splash screen waits for the window).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "app/first_paint.h"
#include "tests/support/test_application.h"

namespace {

TEST(FirstPaint, OneLineAfterTheFirstPaintThenTheLoopEnds) {
    tarnel::testing::application<QApplication>();
    for (const bool painted_before_the_loop : {true, false}) {
        QWidget window;
        window.resize(200, 100);
        tarnel::shell::quit_after_first_paint(&window);
        testing::internal::CaptureStdout();
        window.show();
        if (painted_before_the_loop) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, tarnel::testing::kWaitLimitMs));
            QApplication::processEvents();
        }
        QTimer guard;  // never fires when it works
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(tarnel::testing::kWaitLimitMs);
        const int code = QApplication::exec();
        window.update();
        QApplication::processEvents();  // later paints say nothing
        EXPECT_EQ(code, 0) << painted_before_the_loop;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "first paint\n") << painted_before_the_loop;
    }
}

}  // namespace
