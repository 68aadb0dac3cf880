// The window's size is the user's: the first window fits the room its screen
// gives, and showing a large image, zooming into it, switching workbenches
// and opening a document leave its size alone, the canvas filling the room
// beside the docks (a page that needs more room scrolls).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <cmath>

#include "app/abr_workbench.h"
#include "app/file_actions.h"
#include "app/window_room.h"
#include "gui/canvas.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "state/save.h"
#include "tests/app/shell_fixtures.h"
#include "tests/support/test_application.h"
#include "tests/utils/image_fixtures.h"

namespace {

struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

std::string rect_text(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
           std::to_string(r.y());
}

// One notch of the wheel towards the user: one zoom step in.
void wheel_in(PieceViewerWidget* canvas) {
    const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
    QWheelEvent event(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &event);
}

class WindowSize : public ::testing::Test {
protected:
    void SetUp() override {
        // The ABR page opens the store of this run, not the user's.
        qputenv("XDG_DATA_HOME", data_home.path().toUtf8());
    }
    void TearDown() override {
        if (old_home.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", old_home);
    }
    void settle() { tarnel::testing::process_events_until([] { return false; }, 50); }
    void expect_within_its_screen(const QWidget& w, const char* step) {
        const QRect room = w.screen()->availableGeometry();
        EXPECT_TRUE(room.contains(w.frameGeometry()))
            << step << ": " << rect_text(w.frameGeometry()) << " on " << rect_text(room);
    }

    QTemporaryDir dir;
    QTemporaryDir data_home;
    const QByteArray old_home = qgetenv("XDG_DATA_HOME");
};

// A window whose frame would leave the room is shrunk and moved within it;
// one larger than the room by itself was made so on purpose and stays.
TEST(WindowRoom, AFrameLeavingTheRoomIsBroughtWithinIt) {
    const QRect room(0, 0, 800, 600);
    const struct {
        const char* name;
        QRect frame, inner, want;
    } cases[] = {
        {"within", {10, 10, 500, 400}, {12, 30, 496, 378}, {12, 30, 496, 378}},
        {"as wide as the room", {0, 0, 804, 604}, {2, 2, 800, 600}, {2, 2, 796, 596}},
        {"a title bar below the room", {0, 0, 804, 630}, {2, 28, 800, 600}, {2, 28, 796, 570}},
        {"off to the right", {400, 100, 504, 404}, {402, 102, 500, 400}, {298, 102, 500, 400}},
        {"off above", {20, -30, 504, 404}, {22, -28, 500, 400}, {22, 2, 500, 400}},
        {"larger than the room", {0, 0, 1284, 804}, {2, 2, 1280, 800}, {2, 2, 1280, 800}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarnel::shell::fitted_in_room(c.frame, c.inner, room), c.want) << c.name;
    const QRect offset_room(100, 50, 800, 600);  // a panel at the left and at the top
    EXPECT_EQ(tarnel::shell::fitted_in_room({0, 0, 804, 604}, {2, 2, 800, 600}, offset_room),
              QRect(102, 52, 796, 596));
}

// The first size keeps room for the window's frame: a common one while the
// window manager has not framed it yet, else its own.
TEST(WindowRoom, TheFirstSizeKeepsRoomForTheFrame) {
    const QSize wanted(1280, 800);
    const QMargins framed(2, 20, 2, 2);
    const struct {
        const char* name;
        QRect room;
        QMargins frame;
        QSize want;
    } cases[] = {
        {"room to spare, frame not known", {0, 0, 1600, 1000}, {}, {1280, 800}},
        {"ratio 1.5 on 1600 x 1000, frame not known", {0, 0, 1067, 667}, {}, {1059, 633}},
        {"ratio 2 on 1600 x 1000, frame not known", {0, 0, 800, 500}, {}, {792, 466}},
        {"a panel at the left and at the top", {100, 50, 800, 600}, {}, {792, 566}},
        {"ratio 1.5, its own frame", {0, 0, 1067, 667}, framed, {1063, 645}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarnel::shell::first_window_size(wanted, c.room, c.frame), c.want) << c.name;
    EXPECT_EQ(tarnel::shell::kTypicalFrame, QMargins(4, 30, 4, 4));
}

TEST_F(WindowSize, TheFirstWindowFitsTheRoomOfItsScreen) {
    shell_test::ScriptedWindow w;
    const QRect room = w.screen()->availableGeometry();
    EXPECT_LE(w.width(), room.width());
    EXPECT_LE(w.height(), room.height());
    w.show();
    settle();
    expect_within_its_screen(w, "shown");
}

// A window manager frames the window after it first shows. The frame it
// gives (modelled here: offscreen has no window manager) would leave the
// room kept for a common one: the window is brought within the room again,
// its frame included. A move of the user's afterwards is left alone.
TEST_F(WindowSize, TheFramedWindowFitsTheRoomOfItsScreen) {
    struct Framed : shell_test::ScriptedWindow {
        QMargins frame;  // none until the window manager framed it
        Framed() { _frame_margins = [this](const QWidget&) { return frame; }; }
    };
    Framed w;
    const QRect room = w.screen()->availableGeometry();
    EXPECT_TRUE(room.contains(QRect(room.topLeft(), w.size().grownBy(tarnel::shell::kTypicalFrame))))
        << rect_text(w.geometry()) << " on " << rect_text(room);
    w.show();
    settle();
    // As the window manager does: a frame around the window, moved by it.
    // It draws in device pixels (a title bar of 48, borders of 6), wider
    // than the common frame kept free at ratios below 1.6.
    const qreal ratio = w.devicePixelRatioF();
    const auto logical = [ratio](int device) { return static_cast<int>(std::ceil(device / ratio)); };
    const QMargins frame(logical(6), logical(48), logical(6), logical(6));
    w.frame = frame;
    w.move(w.pos() + QPoint(frame.left(), frame.top()));
    settle();
    const QSize least = w.minimumSizeHint().expandedTo(w.minimumSize());
    const QSize free = room.size().shrunkBy(frame);
    if (least.width() <= free.width() && least.height() <= free.height()) {
        EXPECT_TRUE(room.contains(w.geometry().marginsAdded(frame)))
            << rect_text(w.geometry().marginsAdded(frame)) << " on " << rect_text(room);
    } else {
        // A screen with less room than the window needs: its title bar starts within the room.
        EXPECT_TRUE(room.contains(w.geometry().marginsAdded(frame).topLeft()))
            << rect_text(w.geometry().marginsAdded(frame)) << " on " << rect_text(room);
    }
    const QSize framed_size = w.size();
    const QPoint partly_off(room.right() - 200, room.top() + frame.top());
    w.move(partly_off);
    settle();
    EXPECT_EQ(w.pos(), partly_off);
    EXPECT_EQ(w.size(), framed_size);
}

// As a new user met it: a large image shown and zoomed in five notches, the
// ABR page and back, then a document opened. Every step keeps the size.
TEST_F(WindowSize, ALargeImageZoomedInPagesAndDocumentsNeverResizeTheWindow) {
    const QString image = dir.filePath("large.tif");
    fixtures::write_tiff(image.toStdString(), {.rows = 2048, .cols = 2048, .samples = 3, .bits = 8, .rows_per_strip = 64});
    shell_test::ScriptedWindow w;
    w.show();
    settle();
    const QSize size = w.size();
    auto* room = qobject_cast<QScrollArea*>(w.centralWidget());
    ASSERT_TRUE(room);
    const auto expect_size_kept = [&](const char* step) {
        settle();
        EXPECT_EQ(w.size(), size) << step << ": " << w.width() << "x" << w.height();
        expect_within_its_screen(w, step);
        // The canvas fills the room beside the docks, never scrolled in it.
        if (w.canvas()->isVisible()) {
            EXPECT_EQ(w.canvas()->size(), room->viewport()->size())
                << step << ": " << w.canvas()->width() << "x" << w.canvas()->height();
        }
    };

    shell_test::open_images(w, {image});
    ASSERT_TRUE(w.canvas()->active_piece);
    expect_size_kept("the image shown");
    // Five notches at least, and on until the zoomed image is wider than the
    // screen (the canvas is small beside the docks of a small window).
    const double fitted = w.canvas()->scale;
    const auto zoomed_width = [&] { return w.canvas()->pixmap->width() * w.canvas()->scale; };
    for (int notch = 0; notch < 40 && (notch < 5 || zoomed_width() <= 2 * w.screen()->availableGeometry().width());
         ++notch)
        wheel_in(w.canvas());
    ASSERT_GT(w.canvas()->scale, fitted * 3);
    ASSERT_GT(zoomed_width(), 2 * w.screen()->availableGeometry().width());
    expect_size_kept("zoomed in");

    auto* stack = w.findChild<QStackedWidget*>();
    stack->setCurrentWidget(w.findChild<ABRWorkbench*>());
    expect_size_kept("the ABR page");
    stack->setCurrentIndex(0);
    expect_size_kept("back to the annotation");

    auto cochlea = std::make_shared<Cochlea>(1, nullptr);
    cochlea->add_child(std::make_shared<Piece>(tarnel::ImageArray(300, 400, 3, tarnel::DType::uint8),
                                               "/scans/piece.tif", 5, cochlea));
    const QString path = dir.filePath("piece.tarnel");
    save_tarnel_file(path, *cochlea);
    const auto loaded = load_tarnel_file(path);
    ASSERT_TRUE(loaded);
    emit w.findChild<FileActions*>()->documentLoaded(*loaded);
    ASSERT_TRUE(w.canvas()->active_piece);
    expect_size_kept("a document opened");
    EXPECT_TRUE(w.failures.isEmpty()) << w.failures.join('\n').toStdString();
}

}  // namespace
