// The start of the program and the window's arrangement: the splash screen's
// status line while the window is built, the right-hand docks tabbed so that
// every panel fits 1280 × 800, the docks' room in the window as it starts and
// as it is resized, and the annotation docks and tool bars hidden while
// another workbench shows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTabBar>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "app/abr_workbench.h"
#include "app/dock_room.h"
#include "app/launch_splash.h"
#include "app/main_window.h"
#include "gui/canvas.h"
#include "app/workbench_chrome.h"
#include "gui/status_strip.h"
#include "tests/app/shell_fixtures.h"
#include "tests/app/tensor_load_wait.h"
#include "tests/evok/store_bytes.h"
#include "tests/support/test_application.h"
#include "widgets/launch_banner.h"

namespace {

struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

TEST(ShellStart, TheSplashShowsWhatTheWindowIsBuilding) {
    const QImage picture = tarnel::shell::splash_picture().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_LT(qGray(picture.pixel(picture.width() / 2, picture.height() / 2)), 64);

    TSplashScreen splash(tarnel::shell::splash_picture());
    splash.show();
    QStringList said;
    MainWindow window(nullptr, [&](const QString& text) {
        tarnel::shell::announce(splash, text);
        said << splash.message();
    });
    EXPECT_EQ(said, (QStringList{"Building the annotation panels…", "Building the training panel…", "Wiring the panels…"}));
    window.show();
    splash.finish(&window);
    EXPECT_FALSE(splash.isVisible());
}

// A message is drawn left of the footer, which stretches over the rest of the bar.
TEST(ShellStart, StatusMessagesHaveRoomBesideTheFooter) {
    MainWindow window;
    window.resize(1280, 800);
    window.show();
    QStatusBar* bar = window.statusBar();
    auto* footer = window.findChild<FooterWidget*>();
    ASSERT_TRUE(footer);
    const auto ink_left_of_footer = [&] {
        QApplication::processEvents();
        const QImage shot = bar->grab().toImage();
        int ink = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 6; x < footer->x() - 2; ++x) ink += qGray(shot.pixel(x, y)) < 100;
        return ink;
    };
    EXPECT_GT(ink_left_of_footer(), 20);  // "Ready"
    bar->clearMessage();
    EXPECT_EQ(ink_left_of_footer(), 0);
    bar->showMessage("Reading 1/2: one.tif");
    EXPECT_GE(footer->x(), 230);
    EXPECT_GT(ink_left_of_footer(), 20);
    EXPECT_TRUE(footer->mode_label->isVisible());
    EXPECT_GE(footer->x() + footer->width(), bar->width() - 40);  // the footer keeps the rest
}

class Docks : public ::testing::Test {
protected:
    QDockWidget* dock(const QString& title) {
        for (QDockWidget* d : window.findChildren<QDockWidget*>())
            if (d->windowTitle() == title) return d;
        ADD_FAILURE() << "no dock " << title.toStdString();
        return nullptr;
    }
    void show_page(int index) { window.findChild<QStackedWidget*>()->setCurrentIndex(index); }
    // Whether each dock and tool bar is meant to show (a tabbed dock behind
    // another counts as shown: its tab is there).
    std::map<QString, bool> shown() {
        std::map<QString, bool> out;
        for (QDockWidget* d : window.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
            out[d->windowTitle()] = !d->isHidden();
        for (QToolBar* t : window.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
            out[t->windowTitle()] = !t->isHidden();
        return out;
    }

    // The shown tab bar of the right-hand docks.
    QTabBar* right_bar() {
        for (QTabBar* bar : window.findChildren<QTabBar*>())
            if (bar->isVisible())
                for (int i = 0; i < bar->count(); ++i)
                    if (bar->tabText(i) == "Piece") return bar;
        return nullptr;
    }
    QStringList right_tabs() {
        QStringList out;
        if (QTabBar* bar = right_bar())
            for (int i = 0; i < bar->count(); ++i) out << bar->tabText(i);
        return out;
    }
    QString front_tab() {
        QTabBar* bar = right_bar();
        return bar ? bar->tabText(bar->currentIndex()) : QString();
    }

    MainWindow window;
};

TEST_F(Docks, TheRightDocksShareOneColumnAndEveryPanelFits) {
    const QStringList right = {"Piece", "Image adjustments", "Render settings", "Evaluation"};
    for (const QString& title : right) {
        QDockWidget* d = dock(title);
        ASSERT_TRUE(d);
        EXPECT_EQ(window.dockWidgetArea(d), Qt::RightDockWidgetArea) << title.toStdString();
        EXPECT_TRUE(window.viewMenu()->actions().contains(d->toggleViewAction())) << title.toStdString();
        QList<QDockWidget*> tabs = window.tabifiedDockWidgets(d);
        tabs << d;
        EXPECT_EQ(tabs.size(), right.size()) << title.toStdString();
    }
    for (const char* title : {"Tools", "Outline"})
        EXPECT_TRUE(window.viewMenu()->actions().contains(dock(title)->toggleViewAction()));
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return dock("Piece")->isVisible(); }));
    // Nothing forced the window beyond the size asked for.
    EXPECT_EQ(window.size(), QSize(1280, 800));
    EXPECT_LE(window.minimumSizeHint().width(), 1280);
    EXPECT_LE(window.minimumSizeHint().height(), 800);
    // The tabs in the order made, the piece's in front.
    EXPECT_EQ(right_tabs(), right);
    EXPECT_EQ(front_tab(), "Piece");
    dock("Evaluation")->raise();
    EXPECT_EQ(front_tab(), "Evaluation");
    EXPECT_EQ(window.size(), QSize(1280, 800));
}

// At the start size the outline has half of the left column, every tab title
// shows whole and the canvas keeps the most room; as the window grows, in one
// step or in many small ones as a dragged edge grows it, and shrinks back, the
// dock columns keep their share of its width.
TEST_F(Docks, TheDocksGetTheirRoomAtTheStartSizeAndKeepTheirShareOfALargerWindow) {
    QDockWidget* tools = dock("Tools");
    QDockWidget* outline = dock("Outline");
    QDockWidget* piece = dock("Piece");
    QWidget* canvas = window.canvas();
    window.resize(1280, 800);
    window.show();
    const auto outline_has_half = [&] { return 2 * outline->height() >= tools->height() + outline->height(); };
    EXPECT_TRUE(tarnel::testing::process_events_until(outline_has_half))
        << "tools " << tools->height() << ", outline " << outline->height();
    EXPECT_EQ(window.dockWidgetArea(outline), Qt::LeftDockWidgetArea);
    EXPECT_EQ(outline->x(), tools->x());
    QTabBar* bar = right_bar();
    ASSERT_TRUE(bar);
    for (int i = 0; i < bar->count(); ++i) {
        const QRect tab = bar->tabRect(i);
        EXPECT_GE(tab.width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i))) << bar->tabText(i).toStdString();
        EXPECT_TRUE(bar->rect().contains(tab)) << bar->tabText(i).toStdString();
    }
    const auto canvas_has_most = [&] {
        EXPECT_GT(canvas->width(), tools->width());
        EXPECT_GT(canvas->width(), piece->width());
    };
    canvas_has_most();
    EXPECT_EQ(window.size(), QSize(1280, 800));

    const int left = tools->width(), right = piece->width();
    const auto near = [](int width, double wanted) { return std::abs(width - wanted) <= 2; };
    std::vector<int> dragged;
    for (int width = 1300; width <= 1920; width += 20) dragged.push_back(width);
    // Each row: the window's widths in turn (heights in proportion), the
    // columns' widths at the end against those at the start.
    const std::vector<std::pair<std::vector<int>, double>> steps = {
        {{1920}, 1.5}, {{1280}, 1.0}, {dragged, 1.5}, {{1280}, 1.0}};
    for (const auto& [widths, scale] : steps) {
        for (int width : widths) window.resize(width, width * 800 / 1280);
        SCOPED_TRACE(window.width());
        tarnel::testing::process_events_until(
            [&] { return near(tools->width(), left * scale) && near(piece->width(), right * scale); });
        EXPECT_NEAR(tools->width(), left * scale, 2);
        EXPECT_NEAR(piece->width(), right * scale, 2);
        EXPECT_TRUE(outline_has_half()) << "tools " << tools->height() << ", outline " << outline->height();
        canvas_has_most();
    }
}

// A column the user widened keeps its new share; columns hidden while the
// window changed size take their share when they come back.
TEST_F(Docks, TheColumnsKeepTheShareTheUserGaveThemAndTakeItBackAfterAnotherPage) {
    QDockWidget* tools = dock("Tools");
    QDockWidget* piece = dock("Piece");
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(tarnel::testing::process_events_until(
        [&] { return 2 * dock("Outline")->height() >= tools->height() + dock("Outline")->height(); }));
    window.resizeDocks({tools}, {300}, Qt::Horizontal);  // as a dragged edge does
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return tools->width() == 300; }));
    const int right = piece->width();
    // Waits until the columns have the widths checked (a wait that fails ends at its limit).
    const auto near = [&](int tools_width, double piece_width) {
        return std::abs(tools->width() - tools_width) <= 2 && std::abs(piece->width() - piece_width) <= 2;
    };
    window.resize(1920, 1200);
    tarnel::testing::process_events_until([&] { return near(450, right * 1.5); });
    EXPECT_NEAR(tools->width(), 450, 2);
    EXPECT_NEAR(piece->width(), right * 1.5, 2);

    show_page(1);
    window.resize(1280, 800);
    QApplication::processEvents();
    show_page(0);
    tarnel::testing::process_events_until([&] { return near(300, right); });
    EXPECT_NEAR(tools->width(), 300, 2);
    EXPECT_NEAR(piece->width(), right, 2);
}

TEST(DockRoom, ColumnsKeepTheirShareAndTheChosenDockItsPartOfTheColumn) {
    const std::tuple<double, int, int> shares[] = {{0.2, 1280, 256}, {0.2, 1920, 384}, {0.3148, 1920, 604}, {0, 800, 0}};
    for (auto [share, window, want] : shares) EXPECT_EQ(tarnel::shell::width_of_share(share, window), want) << share;
    // Widened to the titles, up to 35 % of the window, never narrowed.
    const std::tuple<int, int, int, int> titles[] = {
        {373, 403, 1280, 403}, {373, 600, 1280, 448}, {500, 403, 1280, 500}, {300, 403, 800, 300}};
    for (auto [width, need, window, want] : titles)
        EXPECT_EQ(tarnel::shell::width_for_titles(width, need, window), want) << width << " " << need;
    // The first widths leave the canvas 55 % of the window where the docks
    // let them: from the right beyond its titles, then the left down to its
    // least, then the right down to its least.
    using Start = tarnel::shell::ColumnStart;
    const std::tuple<const char*, Start, Start, int, int, std::array<int, 2>> firsts[] = {
        {"room for both", {200, 150}, {300, 60}, 280, 1280, {200, 300}},
        {"the right widened to its titles", {170, 150}, {300, 60}, 403, 1280, {170, 403}},
        {"the left gives way to the titles", {256, 150}, {373, 60}, 403, 1280, {173, 403}},
        {"the right beyond its titles first", {100, 90}, {293, 60}, 250, 792, {100, 256}},
        {"then the left down to its least", {200, 100}, {293, 60}, 220, 792, {136, 220}},
        {"then the titles", {156, 156}, {293, 68}, 350, 792, {156, 200}},
        {"the right down to its least", {300, 300}, {293, 68}, 350, 600, {300, 68}},
        {"no right column", {400, 150}, {0, 0}, 0, 800, {360, 0}},
        {"no left column", {0, 0}, {500, 68}, 350, 800, {0, 360}},
    };
    for (const auto& [name, left, right, titles, window, want] : firsts)
        EXPECT_EQ(tarnel::shell::first_widths(left, right, titles, window), want) << name;
    // The chosen dock takes its share of the column, the others keep their proportions.
    const std::tuple<std::vector<int>, std::size_t, double, std::vector<int>> columns[] = {
        {{605, 113}, 1, 0.5, {359, 359}}, {{606, 113}, 1, 0.5, {359, 360}}, {{600, 100}, 0, 0.5, {350, 350}},
        {{100, 200, 400}, 2, 0.5, {116, 234, 350}}, {{0, 0, 700}, 2, 0.5, {175, 175, 350}},
        {{300, 300}, 1, 0.25, {450, 150}}, {{500}, 0, 0.5, {500}}, {{}, 0, 0.5, {}}, {{300, 300}, 2, 0.5, {300, 300}},
    };
    for (const auto& [heights, index, share, want] : columns)
        EXPECT_EQ(tarnel::shell::split_keeping_share(heights, index, share), want) << heights.size() << " " << index;
}

// Each row: pages shown in turn, the docks closed before, what shows at the end.
TEST_F(Docks, AnotherWorkbenchHidesTheDocksAndToolBarsUntilTheAnnotationComesBack) {
    window.show();
    auto* closed = dock("Render settings");
    closed->close();  // the user closed it: it stays closed
    const std::map<QString, bool> before = shown();
    ASSERT_FALSE(before.at("Render settings"));
    ASSERT_TRUE(before.at("Tools"));
    auto* chrome = window.findChild<WorkbenchChrome*>();
    ASSERT_TRUE(chrome);

    auto* footer = window.findChild<FooterWidget*>();
    show_page(1);  // ABR
    EXPECT_TRUE(chrome->away());
    EXPECT_TRUE(footer->isHidden());
    for (const auto& [title, on] : shown()) EXPECT_FALSE(on) << title.toStdString();
    for (QDockWidget* d : window.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(d->toggleViewAction()->isEnabled()) << d->windowTitle().toStdString();
    for (QToolBar* t : window.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(t->toggleViewAction()->isEnabled()) << t->windowTitle().toStdString();
    show_page(2);  // training: still away, nothing kept anew
    for (const auto& [title, on] : shown()) EXPECT_FALSE(on) << title.toStdString();
    show_page(0);
    EXPECT_FALSE(chrome->away());
    EXPECT_FALSE(footer->isHidden());
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(closed->toggleViewAction()->isEnabled());
    EXPECT_FALSE(closed->toggleViewAction()->isChecked());
    QApplication::processEvents();
    EXPECT_EQ(right_tabs(), (QStringList{"Piece", "Image adjustments", "Evaluation"}));
    EXPECT_EQ(front_tab(), "Piece");
    closed->toggleViewAction()->trigger();
    QApplication::processEvents();
    EXPECT_EQ(right_tabs(), (QStringList{"Piece", "Image adjustments", "Render settings", "Evaluation"}));
}

// The program starts whatever the ABR store holds, and opens the store only
// when the ABR workbench is first shown: then the damaged file is set aside
// and the user is told once, in words, where it went and why.
TEST(ShellStart, ADamagedABRStoreIsSetAsideAndToldOnce) {
    QTemporaryDir data_home;
    const QByteArray old_home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data_home.path().toUtf8());
    const QString folder = QString::fromStdString(ABRWorkbench::default_store_directory());
    ASSERT_TRUE(folder.startsWith(data_home.path())) << folder.toStdString();
    QDir().mkpath(folder);
    const auto damaged = store_bytes::damaged_stores();
    for (const auto* d : {&damaged.front(), &damaged.back()}) {
        QFile f(folder + "/trace_bank.trch");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(d->bytes.data(), static_cast<qint64>(d->bytes.size()));
        f.close();
        shell_test::ScriptedWindow window;
        window.show();
        tarnel::testing::process_events_until([] { return false; }, 50);
        EXPECT_TRUE(window.failures.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(folder + "/trace_bank.trch"));  // not opened yet
        auto* stack = window.findChild<QStackedWidget*>();
        stack->setCurrentWidget(window.findChild<ABRWorkbench*>());
        stack->setCurrentIndex(0);
        stack->setCurrentWidget(window.findChild<ABRWorkbench*>());  // shown again: told no more
        ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !window.failures.isEmpty(); },
                                                          shell_test::kTensorLoadDeadlineMs));
        tarnel::testing::process_events_until([] { return false; }, 50);
        ASSERT_EQ(window.failures.size(), 1);
        EXPECT_TRUE(window.failures[0].startsWith("ABR store: The ABR store could not be read")) << window.failures[0].toStdString();
        EXPECT_TRUE(window.failures[0].contains(folder + "/trace_bank.trch.damaged-")) << window.failures[0].toStdString();
        EXPECT_TRUE(window.failures[0].contains(QString::fromStdString(d->message))) << window.failures[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + "/trace_bank.trch"));
    }
    EXPECT_EQ(QDir(folder).entryList({"trace_bank.trch.damaged-*"}).size(), 2);
    if (old_home.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", old_home);
}

}  // namespace
