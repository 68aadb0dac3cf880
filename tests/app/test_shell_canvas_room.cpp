// The canvas's room in the first window: whatever the screen's room and its
// device pixel ratio, the dock columns' first widths follow the window's
// width, so the canvas between them keeps most of it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QScreen>
#include <sstream>

#include "app/main_window.h"
#include "gui/canvas.h"
#include "tests/support/test_application.h"

namespace {

struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

QDockWidget* dock(MainWindow& window, const QString& title) {
    for (QDockWidget* d : window.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
        if (d->windowTitle() == title) return d;
    ADD_FAILURE() << "no dock " << title.toStdString();
    return nullptr;
}

TEST(CanvasRoom, TheFirstWindowGivesTheCanvasMostOfItsWidth) {
    MainWindow window;
    window.show();
    QDockWidget* tools = dock(window, "Tools");
    QDockWidget* outline = dock(window, "Outline");
    QDockWidget* piece = dock(window, "Piece");
    ASSERT_TRUE(tools && outline && piece);
    // The columns get their first room once the window has laid them out;
    // the outline taking half of its column tells that it has.
    ASSERT_TRUE(tarnel::testing::process_events_until(
        [&] { return 2 * outline->height() >= tools->height() + outline->height(); }));
    tarnel::testing::process_events_until([] { return false; }, 50);

    const QWidget* canvas = window.canvas();
    std::ostringstream widths;
    widths << "ratio " << window.devicePixelRatioF() << ", room " << window.screen()->availableGeometry().width()
           << ": window " << window.width() << ", tools " << tools->width() << ", piece " << piece->width()
           << ", canvas " << canvas->width();
    EXPECT_GT(2 * canvas->width(), window.width()) << widths.str();
    // The docks are still there to use, beside it.
    EXPECT_TRUE(tools->isVisible() && piece->isVisible()) << widths.str();
    EXPECT_LT(tools->geometry().right(), canvas->mapTo(&window, QPoint(0, 0)).x()) << widths.str();
    EXPECT_GT(piece->x(), canvas->mapTo(&window, QPoint(canvas->width(), 0)).x()) << widths.str();
}

}  // namespace
