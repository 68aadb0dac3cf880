// The render hint panel: its record, its three states and its looks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QSignalSpy>

#include "gui/overlay_panel.h"
#include "tests/support/test_application.h"

namespace {

// The tests drive a RenderHintWidget through its checkboxes or through set_hint_dict, then read
// the outcome from the renderHintChanged record, from the _warning and _error flags, and in one
// case from painted pixels. shown() folds the two flags into one value that can be compared with a
// table. The widgets need a running QApplication, which a global test environment sets up before
// the first test. Every test builds its own panel, so no checkbox state passes from one to the
// next.
struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
// The initializer registers the environment before main runs, since googletest wants it registered
// before RUN_ALL_TESTS. Googletest owns the object and deletes it, so nothing here may.
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

enum class Shown { Plain, Warning, Error };

// The two flags must exclude each other. If both are set the test is marked failed but goes on,
// and the error wins.
Shown shown(const RenderHintWidget& w) {
    EXPECT_FALSE(w._warning && w._error);
    return w._error ? Shown::Error : w._warning ? Shown::Warning : Shown::Plain;
}

TEST(RenderHint, StartsPlainWithFourLayersInThreeRows) {
    RenderHintWidget w;
    EXPECT_TRUE(w.box_hint->isChecked());
    EXPECT_FALSE(w.diag_hint->isChecked());
    EXPECT_TRUE(w.eval_region_hint->isChecked());
    EXPECT_TRUE(w.freq_region_hint->isChecked());
    EXPECT_TRUE(w.synapse_hint->isChecked());
    EXPECT_EQ(shown(w), Shown::Plain);
    EXPECT_EQ(w.height(), 65);
    auto* grid = qobject_cast<QGridLayout*>(w.layout());
    ASSERT_TRUE(grid);
    // Pairs are row and column. The second box of a row stands in column 2, not 1.
    const std::pair<QCheckBox*, std::pair<int, int>> places[] = {{w.box_hint, {0, 0}},
                                                                  {w.synapse_hint, {0, 2}},
                                                                  {w.eval_region_hint, {1, 0}},
                                                                  {w.freq_region_hint, {1, 2}},
                                                                  {w.diag_hint, {2, 0}}};
    for (auto [box, at] : places) EXPECT_EQ(grid->itemAtPosition(at.first, at.second)->widget(), box);
}

// Every one of the 32 combinations, reached by a click: the record carries
// the five states and the panel takes the state of the table.
TEST(RenderHint, EveryCombinationEmitsItsRecordAndTakesItsState) {
    for (int bits = 0; bits < 32; ++bits) {
        // Bit 0 is the box layer, then diagnostic, eval region, freq region and synapse. For
        // example 21 = 1 + 4 + 16 checks box, eval region and synapse, which gives two regions,
        // row 1, column 1: Warning.
        const bool b = bits & 1, d = bits & 2, e = bits & 4, f = bits & 8, s = bits & 16;
        const int regions = int(e) + int(f) + int(s);
        // Rows: neither / box only / diagnostic only / both; columns: all three, some, none.
        const Shown table[4][3] = {{Shown::Warning, Shown::Warning, Shown::Error},
                                   {Shown::Plain, Shown::Warning, Shown::Error},
                                   {Shown::Plain, Shown::Warning, Shown::Error},
                                   {Shown::Plain, Shown::Warning, Shown::Warning}};
        // The row index is 0 for neither, 1 for box only, 2 for diagnostic only and 3 for both.
        const Shown expected = table[int(b) + 2 * int(d)][regions == 3 ? 0 : regions > 0 ? 1 : 2];

        RenderHintWidget w;
        QSignalSpy spy(&w, &RenderHintWidget::renderHintChanged);
        w.box_hint->setChecked(b);
        w.diag_hint->setChecked(d);
        w.eval_region_hint->setChecked(e);
        w.freq_region_hint->setChecked(f);
        // Set to the opposite of the wanted value, so that the click below toggles it to s. The
        // click is then a real change in all 32 rounds, even when the other four boxes keep their
        // start values.
        w.synapse_hint->setChecked(!s);
        // Setting boxes from code must stay silent, otherwise the record read below would not be
        // the click's.
        EXPECT_EQ(spy.count(), 0);
        w.synapse_hint->click();
        ASSERT_EQ(spy.count(), 1) << bits;
        const QVariantMap record = spy.at(0).at(0).toMap();
        // QVariantMap sorts its keys, so this alphabetical list also proves that no further key is
        // present.
        EXPECT_EQ(record.keys(), (QStringList{"box", "diagnostic", "eval_region", "freq_region", "synapse"}));
        EXPECT_EQ(record.value("box").toBool(), b) << bits;
        EXPECT_EQ(record.value("diagnostic").toBool(), d) << bits;
        EXPECT_EQ(record.value("eval_region").toBool(), e) << bits;
        EXPECT_EQ(record.value("freq_region").toBool(), f) << bits;
        EXPECT_EQ(record.value("synapse").toBool(), s) << bits;
        EXPECT_EQ(shown(w), expected) << bits;
    }
}

// A record given to the panel checks its boxes and comes back out whole, in
// the state a click would give.
TEST(RenderHint, AGivenRecordChecksTheBoxesAndIsEmitted) {
    const struct {
        QVariantMap hint;
        std::vector<bool> checked;  // box, diagnostic, eval region, freq region, synapse
        Shown state;
    } cases[] = {
        {{{"box", true}, {"diagnostic", false}, {"eval_region", true}, {"freq_region", true}, {"synapse", true}},
         {true, false, true, true, true},
         Shown::Plain},
        {{{"box", false}, {"diagnostic", true}, {"eval_region", false}, {"freq_region", true}, {"synapse", false}},
         {false, true, false, true, false},
         Shown::Warning},
        {{{"box", true}}, {true, false, false, false, false}, Shown::Error},  // missing keys: unchecked
    };
    for (const auto& c : cases) {
        RenderHintWidget w;
        QSignalSpy spy(&w, &RenderHintWidget::renderHintChanged);
        // One record goes out however many boxes change: none in the first case, four in the
        // second.
        w.set_hint_dict(c.hint);
        const std::vector<bool> checked = {w.box_hint->isChecked(), w.diag_hint->isChecked(),
                                           w.eval_region_hint->isChecked(), w.freq_region_hint->isChecked(),
                                           w.synapse_hint->isChecked()};
        EXPECT_EQ(checked, c.checked);
        ASSERT_EQ(spy.count(), 1);
        const QVariantMap record = spy.at(0).at(0).toMap();
        // Same order as the checked vectors above, because one index reads both.
        const QStringList keys = {"box", "diagnostic", "eval_region", "freq_region", "synapse"};
        for (int i = 0; i < keys.size(); ++i) EXPECT_EQ(record.value(keys[i]).toBool(), c.checked[i]) << keys[i].toStdString();
        EXPECT_EQ(shown(w), c.state);
    }
}

TEST(RenderHint, SettingABoxWithoutAClickKeepsTheState) {
    RenderHintWidget w;
    QSignalSpy spy(&w, &RenderHintWidget::renderHintChanged);
    // The click unchecks the synapse layer and leaves box with two regions, hence Warning.
    w.synapse_hint->click();
    EXPECT_EQ(shown(w), Shown::Warning);
    // The boxes now stand as they started, a choice that showed Plain, yet neither the flags nor
    // the emission count move: this path does not work out the state again.
    w.synapse_hint->setChecked(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(shown(w), Shown::Warning);
}

TEST(RenderHint, TheWarningFrameShowsAroundTheBoxes) {
    RenderHintWidget w;
    w.resize(300, 65);
    w.synapse_hint->click();
    const QImage image = w.grab().toImage();
    bool orange = false;
    // Row 1 lies in the frame. The whole row is searched because orange need not fall on a given
    // column.
    for (int x = 0; x < 300; ++x) orange |= image.pixelColor(x, 1) == QColor(247, 83, 20);
    EXPECT_TRUE(orange);
    // Five rows down in the middle column the background is untouched, so a warning does not cover
    // the inside.
    EXPECT_EQ(image.pixelColor(150, 5), w.palette().color(w.backgroundRole()));
}

}  // namespace
