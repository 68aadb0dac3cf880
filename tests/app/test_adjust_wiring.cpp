// The shell shows the image adjustment panel in its dock, hands the panel's
// records to the shown piece and binds the panel to each piece it shows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QMenu>
#include <QScrollArea>
#include <QTemporaryDir>
#include <numeric>

#include "app/main_window.h"
#include "tests/app/shell_fixtures.h"
#include "gui/canvas.h"
#include "gui/levels_chart.h"
#include "gui/tone_panel.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/support/test_application.h"
#include "tests/support/test_support.h"
#include "tests/utils/image_fixtures.h"
#include "widgets/tapper.h"

namespace {

class AdjustWiring : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }

    // Opens one image file per layout in the window.
    void open(MainWindow& w, const std::vector<fixtures::ImageLayout>& layouts) {
        QStringList paths;
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            paths << dir.filePath(QString("image%1.tif").arg(i));
            fixtures::write_tiff(paths.back().toStdString(), layouts[i]);
        }
        shell_test::open_images(w, paths);
    }

    static ImageAdjustmentWidget* panel(MainWindow& w) { return w.findChild<ImageAdjustmentWidget*>(); }
    static void drag(SliderWithLabel* s, int v) { s->slider->setValue(v); }
    // Channel c of every pixel of the canvas's pixmap.
    static std::vector<int> shown_levels(MainWindow& w, int c) {
        const QImage image = w.canvas()->pixmap->toImage();
        std::vector<int> out;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                out.push_back(c == 0 ? p.red() : c == 1 ? p.green() : p.blue());
            }
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(AdjustWiring, TheRightDockHoldsThePanelWithItsToggle) {
    MainWindow w;
    auto* dock = w.findChild<QDockWidget*>("imageAdjustmentsDock");
    ASSERT_TRUE(dock);
    EXPECT_EQ(dock->windowTitle(), "Image adjustments");
    EXPECT_EQ(w.dockWidgetArea(dock), Qt::RightDockWidgetArea);
    auto* view = qobject_cast<QScrollArea*>(dock->widget());  // the panel scrolls in a narrow dock
    ASSERT_TRUE(view);
    EXPECT_TRUE(qobject_cast<ImageAdjustmentWidget*>(view->widget()));
    EXPECT_TRUE(w.viewMenu()->actions().contains(dock->toggleViewAction()));
}

TEST_F(AdjustWiring, ARangeOnA16BitImageStretchesTheShownChannel) {
    MainWindow w;
    open(w, {{.rows = 40, .cols = 30, .samples = 3, .bits = 16}});
    const std::vector<int> before = shown_levels(w, 0), green_before = shown_levels(w, 1);
    auto* p = panel(w);
    p->live_update->click();
    drag(p->max_slider, 192);
    drag(p->min_slider, 64);
    const std::vector<int> after = shown_levels(w, 0);
    int low = 0, high = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] <= 64) {
            EXPECT_EQ(after[i], 0) << i;
            ++low;
        }
        if (before[i] >= 192) {
            EXPECT_EQ(after[i], 255) << i;
            ++high;
        }
    }
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 0);
    EXPECT_EQ(shown_levels(w, 1), green_before);  // only red changed
    EXPECT_EQ(w.canvas()->active_piece->adjustments[0], p->red);
}

// A piece whose image has channel 0 alone (files are read as three channels;
// documents and the import panel can hold one).
std::shared_ptr<Piece> grey_piece(MainWindow& w) {
    std::vector<std::uint8_t> v(20 * 10);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i);
    auto piece = std::make_shared<Piece>(tarnel::ImageArray::from_values(20, 10, 1, std::move(v)), "grey.tif", 5,
                                         w.cochlea());
    w.cochlea()->add_child(piece);
    return piece;
}

TEST_F(AdjustWiring, ResetAllOnAGreyImageShowsRedsChange) {
    MainWindow w;
    auto piece = grey_piece(w);
    w.showPiece(piece);
    auto* p = panel(w);
    std::vector<int> identity(200);
    std::iota(identity.begin(), identity.end(), 0);  // contrast 0.0, brightness 0: levels as read
    drag(p->brightness_slider, 100);
    p->apply_adjust_button->click();
    ASSERT_NE(shown_levels(w, 0), identity);
    const std::string out = tarnel::test_support::stdout_of([&] { p->reset_all_button->click(); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(shown_levels(w, 0), identity);
    EXPECT_EQ(piece->adjustments[0], p->red);
    EXPECT_NE(piece->adjustments[1], p->green);
}

TEST_F(AdjustWiring, ShowingAPieceHandsOverPendingChangesThenBindsTheNewOne) {
    MainWindow w;
    open(w, {{.rows = 20, .cols = 10, .samples = 3, .bits = 8}, {.rows = 12, .cols = 8, .samples = 3, .bits = 8}});
    auto* p = panel(w);
    auto second = w.canvas()->active_piece;
    EXPECT_EQ(p->get_current_adjustments(), second->adjustments);
    ASSERT_TRUE(p->levels_chart->values);

    auto* chooser = w.findChild<QComboBox*>();
    chooser->setCurrentIndex(0);
    emit chooser->activated(0);
    auto rgb = w.canvas()->active_piece;
    ASSERT_NE(rgb, second);
    EXPECT_EQ(p->get_current_adjustments(), rgb->adjustments);
    EXPECT_EQ(p->levels_chart->values->size(), 3u);
    EXPECT_EQ(p->contrast_slider->value(), 1);

    // A change still pending reaches the piece it was made on, as it goes.
    const QImage shown = rgb->get_image_buffer_as_qimage().copy();
    drag(p->brightness_slider, 60);
    EXPECT_EQ(rgb->get_image_buffer_as_qimage(), shown);
    chooser->setCurrentIndex(1);
    emit chooser->activated(1);
    EXPECT_NE(rgb->get_image_buffer_as_qimage(), shown);
    EXPECT_EQ(rgb->adjustments[0]->brightness.as_double(), 60);
    EXPECT_EQ(p->get_current_adjustments(), second->adjustments);
    EXPECT_TRUE(p->modified_color_channels.empty());

    // A grey piece shows one histogram.
    auto grey = grey_piece(w);
    w.showPiece(grey);
    EXPECT_EQ(p->levels_chart->values->size(), 1u);

    // No piece: the panel is reset and holds no histogram.
    w.showPiece(nullptr);
    EXPECT_FALSE(p->levels_chart->values);
    EXPECT_EQ(p->levels_chart->right, (std::array<double, 3>{255, 255, 255}));
    EXPECT_NE(p->red, grey->adjustments[0]);
}

}  // namespace
