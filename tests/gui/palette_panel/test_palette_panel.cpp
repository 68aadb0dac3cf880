// The render style panel and its record, the render records' percent form,
// and the marks both render panels paint.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <deque>

#include "gui/palette_panel.h"
#include "gui/record_values.h"
#include "gui/render_mark.h"
#include "gui/render_records.h"
#include "tests/gui/spin_box_pixels.h"
#include "tests/support/test_application.h"
#include "utils/errors.h"
#include "widgets/tapper.h"

namespace {

// The tests change a RenderStyleWidget through its spin boxes, its colour buttons or a whole
// record, and compare what renderStyleChanged emits with what get_style_dict returns. Transparency
// runs through them all: the controls show percent, emitted records hold alpha, and the key
// cell_transparency marks a record that still holds percent. Further tests cover the QVariantMap
// form that render_style_from_map reads, and the pixels of paint_render_mark. ScriptedStyle stands
// in for the panel wherever one is needed, so a colour click takes a prepared answer.
struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

// The colour dialog answers from a script: a colour, or none for Cancel.
class ScriptedStyle : public RenderStyleWidget {
public:
    // Taken from the front, one per colour click. A test must queue an answer for every click it
    // makes, because front() on an empty deque is undefined.
    std::deque<std::optional<QColor>> answers;
    QColor last_initial;

protected:
    // Replaces the panel's colour question, so no dialog waits for a user. The offered colour is
    // noted first, for the test to check.
    std::optional<QColor> _choose_color(const QColor& initial) override {
        last_initial = initial;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

using tarnel::palette::StyleRecord;

// The record is the signal's single argument read here, taken from emission i, counted from 0.
StyleRecord record(QSignalSpy& spy, int i) { return spy.at(i).at(0).value<StyleRecord>(); }
// std::get throws when the value is held as another type, so reading a number this way also checks
// that it was not stored as text.
int whole(const StyleRecord& r, const std::string& key) { return std::get<int>(r.at(key)); }
std::string text(const StyleRecord& r, const std::string& key) { return std::get<std::string>(r.at(key)); }

TEST(RenderStyle, StartsFromTheDefaultRecordWithoutEmitting) {
    ScriptedStyle panel;
    QSignalSpy spy(&panel, &RenderStyleWidget::renderStyleChanged);
    const StyleRecord style = panel.get_style_dict();
    EXPECT_EQ(style, tarnel::palette::default_style());
    EXPECT_EQ(style, panel._default_style);
    // The default record says #ff00ff without alpha. The button's 128 matches the default 50
    // percent.
    EXPECT_EQ(panel.ihc_color->getBackgroundColor(), QColor(255, 0, 255, 128));
    EXPECT_EQ(panel.ohc_color->getBackgroundColor(), QColor(255, 255, 0, 128));
    EXPECT_EQ(panel.ihc_color->minimumSize(), QSize(15, 15));
    EXPECT_EQ(panel.ohc_color->maximumSize(), QSize(15, 15));
    for (QSpinBox* s : {panel.ihc_stroke, panel.ohc_stroke}) {
        EXPECT_EQ(s->value(), 1);
        EXPECT_EQ(s->maximum(), 10);
    }
    for (QSpinBox* s : {panel.ihc_transparency, panel.ohc_transparency}) {
        EXPECT_EQ(s->value(), 50);
        EXPECT_EQ(s->maximum(), 100);
    }
    EXPECT_EQ(spy.count(), 0);
}

// The spin boxes are borderless on a transparent ground; their arrows must
// still show as arrows, not as black blocks.
TEST(RenderStyle, TheSpinBoxArrowsAreDrawnAsArrows) {
    ScriptedStyle panel;
    panel.resize(300, panel.sizeHint().height());
    panel.show();
    // The arrows can be judged once the window is really on screen, so the test stops here if it
    // never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, tarnel::testing::kWaitLimitMs));
    for (QSpinBox* box : {panel.ihc_transparency, panel.ihc_stroke, panel.ohc_transparency, panel.ohc_stroke}) {
        const panel_test::ArrowPixels arrows = panel_test::arrow_pixels(*box);
        ASSERT_GT(arrows.all, 0);
        EXPECT_GT(arrows.dark, 0);
        // Fewer than a third of the arrow area may be dark: of 60 pixels 19 pass (57 < 60) and 20
        // fail. The check above wants at least one dark pixel, so an arrow that is not drawn fails
        // as well.
        EXPECT_LT(arrows.dark * 3, arrows.all) << arrows.dark << " of " << arrows.all;
    }
}

TEST(RenderStyle, PercentAndAlphaConvertBothWaysForEveryPercent) {
    using tarnel::records::alpha_to_percent;
    using tarnel::records::percent_to_alpha;
    // Halves go to the even neighbour: 10 percent is 25.5 and gives 26, while 30 percent is 76.5
    // and gives 76. Plain rounding up would break the entries for 30 and 70.
    const std::pair<int, int> points[] = {{0, 0},     {10, 26},   {20, 51},   {30, 76},   {40, 102},  {50, 128},
                                          {60, 153},  {70, 178},  {80, 204},  {90, 230},  {100, 255}};
    for (auto [p, a] : points) EXPECT_EQ(percent_to_alpha(p), a) << p;
    for (int p = 0; p <= 100; ++p) {
        // A percent must survive the way to alpha and back, or a spin box would shift when its own
        // record is applied. For example 30 gives 76, and 76 of 255 is 29.8 percent, shown as 30.
        EXPECT_EQ(alpha_to_percent(percent_to_alpha(p)), p) << p;
        if (p > 0) {
            // Strictly rising, so no two percents share an alpha value.
            EXPECT_GT(percent_to_alpha(p), percent_to_alpha(p - 1)) << p;
        }
    }
    // Values outside 0 to 255 are taken as the nearer bound before they become percent.
    EXPECT_EQ(alpha_to_percent(-5), 0);
    EXPECT_EQ(alpha_to_percent(900), 100);
}

TEST(RenderStyle, ASpinBoxChangeEmitsTheThirteenKeyRecordInAlpha) {
    const std::pair<int, int> alphas[] = {{0, 0}, {30, 76}, {50, 128}, {70, 178}, {100, 255}};
    for (auto [percent, alpha] : alphas) {
        ScriptedStyle panel;
        QSignalSpy spy(&panel, &RenderStyleWidget::renderStyleChanged);
        panel.ohc_stroke->setValue(10);
        panel.ihc_transparency->setValue(percent);
        // The stroke change emits once. The transparency starts at 50, and a spin box set to the
        // value it already has signals nothing, so 50 brings no second record.
        ASSERT_EQ(spy.count(), percent == 50 ? 1 : 2);
        // The record as the controls stand, its keys in the order it is built in.
        const StyleRecord r = record(spy, spy.count() - 1);
        // The colour texts carry alpha as their last two digits: hex 80 is the button's 128. The
        // percent passed in is turned to alpha by emitted_style, not by the caller.
        EXPECT_EQ(r, tarnel::palette::emitted_style({"#ff00ff80", "#ffff0080", 1, 10, percent, 50}));
        // Thirteen keys, without cell_transparency. Its absence tells a reader that the
        // transparencies are alpha.
        EXPECT_EQ(r.keys(), (std::vector<std::string>{"ihc_color", "ohc_color", "ohc_stroke", "ihc_stroke",
                                                      "ihc_transparency", "ohc_transparency", "eval_region_color",
                                                      "eval_region_stroke", "eval_region_transparency",
                                                      "basal_point_color", "apex_point_color", "freq_line_color",
                                                      "freq_line_stroke"}));
        EXPECT_EQ(whole(r, "ihc_transparency"), alpha);
        EXPECT_EQ(panel.get_style_dict(), r);
        // Emitting replaces the current record but must leave the stored default as it was.
        EXPECT_EQ(panel._default_style, tarnel::palette::default_style());
        // The canvas takes what the panel emits as it stands.
        EXPECT_EQ(render_style_from_map(tarnel::palette::to_map(r)).ihc_transparency, alpha);
    }
}

TEST(RenderStyle, ApplyingARecordEmitsOncePerChangedSpinBoxInOrder) {
    ScriptedStyle panel;
    QSignalSpy spy(&panel, &RenderStyleWidget::renderStyleChanged);
    StyleRecord given = panel.get_style_dict();
    given.insert_or_assign("ihc_color", "#102030");
    given.insert_or_assign("ohc_color", "#405060");
    given.insert_or_assign("ihc_stroke", 4);
    given.insert_or_assign("ohc_stroke", 6);
    // Four values differ but just the two spin boxes emit. Both transparencies stay at 50 and are
    // silent.
    panel.set_style_dict(given);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(whole(record(spy, 0), "ihc_stroke"), 4);
    // The first record goes out between the two strokes: ihc_stroke is already 4 while ohc_stroke
    // still has its old 1.
    EXPECT_EQ(whole(record(spy, 0), "ohc_stroke"), 1);
    EXPECT_EQ(whole(record(spy, 1), "ohc_stroke"), 6);
    for (int i = 0; i < 2; ++i) {
        // Both colours are in place before the first spin box moves, otherwise the first record
        // would carry an old colour.
        EXPECT_EQ(text(record(spy, i), "ihc_color"), "#102030");
        EXPECT_EQ(text(record(spy, i), "ohc_color"), "#405060");
    }
    // The record kept at the end is the last emitted one, in alpha form, and not the percent
    // record that was given.
    EXPECT_EQ(panel.get_style_dict(), record(spy, 1));
}

TEST(RenderStyle, ARecordThatChangesNoSpinBoxIsKeptWhole) {
    ScriptedStyle panel;
    QSignalSpy spy(&panel, &RenderStyleWidget::renderStyleChanged);
    StyleRecord given = panel.get_style_dict();
    given.insert_or_assign("ihc_color", "#010203");
    given.insert_or_assign("eval_region_color", "#123456");
    panel.set_style_dict(given);
    EXPECT_EQ(spy.count(), 0);
    // With no emission to replace it, the given record is kept as it is, including
    // eval_region_color, for which the panel has no control.
    EXPECT_EQ(panel.get_style_dict(), given);
    EXPECT_EQ(panel.ihc_color->getBackgroundColor(), QColor(1, 2, 3));
    // The next spin box change builds a new record from the controls and fixed values, so the
    // given eval_region_color is lost and #c8c8c8 returns.
    panel.ihc_stroke->setValue(2);
    EXPECT_EQ(text(panel.get_style_dict(), "eval_region_color"), "#c8c8c8");
}

TEST(RenderStyle, TransparenciesShowAsPercentInEitherForm) {
    struct Case {
        bool default_form;
        int ihc, ohc;
        int shown_ihc, shown_ohc;
    };
    const Case cases[] = {
        {true, 30, 70, 30, 70},     // default form: percent as it stands
        {false, 76, 178, 30, 70},   // emitted form: alpha
        {false, 0, 255, 0, 100},    //
        {false, -40, 999, 0, 100},  // alpha beyond its range counts as its bound
        {true, 150, -3, 100, 0},    // percent beyond the spin box is clamped
    };
    for (const Case& c : cases) {
        ScriptedStyle panel;
        StyleRecord given = panel.get_style_dict();
        // Removing this key is all that turns the default form into the emitted one. With it 30
        // means 30 percent; without it 76 means alpha and shows as 30.
        if (!c.default_form) given.erase("cell_transparency");
        given.insert_or_assign("ihc_transparency", c.ihc);
        given.insert_or_assign("ohc_transparency", c.ohc);
        panel.set_style_dict(given);
        EXPECT_EQ(panel.ihc_transparency->value(), c.shown_ihc) << c.ihc;
        EXPECT_EQ(panel.ohc_transparency->value(), c.shown_ohc) << c.ohc;
    }
}

TEST(RenderStyle, ABadRecordChangesNothingAndEmitsNothing) {
    struct Case {
        const char* what;
        // Applied last to an otherwise valid record, to put one case's fault into it.
        std::function<void(StyleRecord&)> spoil;
        // The message is a part the error text must contain; when empty, the text is not checked.
        std::string kind, message;
    };
    const Case cases[] = {
        {"missing strokes", [](StyleRecord& m) { m.erase("ohc_stroke"); m.erase("ihc_transparency"); }, "KeyError",
         "ohc_stroke"},
        {"missing colour", [](StyleRecord& m) { m.erase("ohc_color"); }, "KeyError", "ohc_color"},
        {"text stroke", [](StyleRecord& m) { m.insert_or_assign("ohc_stroke", "3"); }, "TypeError", ""},
        {"unreadable colour", [](StyleRecord& m) { m.insert_or_assign("ohc_color", "yellowish"); }, "ValueError", ""},
        {"colour as number", [](StyleRecord& m) { m.insert_or_assign("ihc_color", 7); }, "ValueError", ""},
    };
    for (const Case& c : cases) {
        ScriptedStyle panel;
        QSignalSpy spy(&panel, &RenderStyleWidget::renderStyleChanged);
        StyleRecord given = panel.get_style_dict();
        // These two changes are valid and come before the fault is added. In the ohc cases, a
        // panel that applied values while still checking would leave black or a stroke of 9
        // behind, which the last checks would notice.
        given.insert_or_assign("ihc_color", "#000000");
        given.insert_or_assign("ihc_stroke", 9);
        c.spoil(given);
        // kind stays empty when nothing is thrown, and then fails the comparison, since all the
        // cases here expect an error.
        std::string kind, message;
        try {
            panel.set_style_dict(given);
        } catch (const tarnel::KeyError& e) {
            kind = "KeyError", message = e.what();
        } catch (const tarnel::TypeError&) {
            kind = "TypeError";
        } catch (const tarnel::ValueError&) {
            kind = "ValueError";
        }
        EXPECT_EQ(kind, c.kind) << c.what;
        if (!c.message.empty()) {
            EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        }
        EXPECT_EQ(spy.count(), 0) << c.what;
        // A refused record must leave the kept record, the spin box and the button as they were.
        EXPECT_EQ(panel.get_style_dict(), panel._default_style) << c.what;
        EXPECT_EQ(panel.ihc_stroke->value(), 1) << c.what;
        EXPECT_EQ(panel.ihc_color->getBackgroundColor(), QColor(255, 0, 255, 128)) << c.what;
    }
}

TEST(RenderStyle, TheColourDialogEmitsOnceWhenAcceptedAndNothingWhenCancelled) {
    ScriptedStyle panel;
    QSignalSpy spy(&panel, &RenderStyleWidget::renderStyleChanged);
    // One answer for each of the three clicks below, in that order.
    panel.answers = {QColor(1, 2, 3), QColor(1, 2, 3), std::nullopt};
    panel.ohc_color->click();
    // The dialog is offered the button's present colour, alpha included.
    EXPECT_EQ(panel.last_initial, QColor(255, 255, 0, 128));
    ASSERT_EQ(spy.count(), 1);
    // An opaque colour is written with six digits, without an alpha part.
    EXPECT_EQ(text(record(spy, 0), "ohc_color"), "#010203");
    panel.ohc_color->click();  // the same colour again still emits
    EXPECT_EQ(spy.count(), 2);
    panel.ihc_color->click();  // cancelled
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(panel.ihc_color->getBackgroundColor(), QColor(255, 0, 255, 128));
    EXPECT_EQ(panel.get_style_dict(), record(spy, 1));
}

TEST(RenderStyle, TheMapFormKeepsTextsAndWholeNumbersAndRefusesOtherValues) {
    using tarnel::palette::style_record_from_map;
    const StyleRecord emitted = tarnel::palette::emitted_style({"#010203", "#040506", 2, 3, 40, 60});
    const QVariantMap map = tarnel::palette::to_map(emitted);
    EXPECT_EQ(map.value("ihc_stroke"), QVariant(2));
    EXPECT_EQ(map.value("ohc_color"), QVariant(QString("#040506")));
    const StyleRecord back = style_record_from_map(map);
    // Compared by size and key rather than as whole records: QVariantMap sorts its keys, so the
    // order of the emitted record is lost on the way, and records with different key orders are
    // unequal.
    EXPECT_EQ(back.size(), emitted.size());
    for (const auto& [key, value] : emitted) EXPECT_EQ(back.at(key), value) << key;
    QVariantMap document = map;
    document["ihc_stroke"] = 2.0;  // a document may hold 2 as 2.0
    EXPECT_EQ(whole(style_record_from_map(document), "ihc_stroke"), 2);
    // Not a whole number, a truth value and a list. QVariant would convert true to 1 on request,
    // so the type itself has to be checked.
    for (const QVariant& bad : {QVariant(12.5), QVariant(true), QVariant(QVariantList{1})}) {
        QVariantMap m = map;
        m["ihc_transparency"] = bad;
        EXPECT_THROW(style_record_from_map(m), tarnel::TypeError) << bad.typeName();
    }
}

TEST(RenderRecords, ADefaultFormStyleHoldsPercent) {
    QVariantMap map = tarnel::palette::to_map(tarnel::palette::default_style());
    map["ihc_transparency"] = 30;
    const RenderStyleDict from_default = render_style_from_map(map);
    // 30 percent becomes 76, and the untouched 50 becomes 128.
    EXPECT_EQ(from_default.ihc_transparency, 76);
    EXPECT_EQ(from_default.ohc_transparency, 128);
    EXPECT_EQ(from_default.ihc_color, "#ff00ff");
    map.remove("cell_transparency");
    // The same 30 is now read as alpha and stays 30, since the key that marked percent is gone.
    EXPECT_EQ(render_style_from_map(map).ihc_transparency, 30);
}

// A bare widget that paints only the mark, so every pixel shows it.
class Marked : public QWidget {
public:
    bool warning = false, error = false;

protected:
    void paintEvent(QPaintEvent*) override { paint_render_mark(*this, warning, error, 255); }
};

TEST(RenderMark, WarningFramesErrorStripesAndPlainPaintsNothing) {
    struct Case {
        bool warning, error;
        bool edge_striped, inside_striped;
    };
    // With both flags set the inside is striped too, so the error's marks are not held back by the
    // warning.
    const Case cases[] = {{false, false, false, false}, {true, false, true, false}, {false, true, true, true},
                          {true, true, true, true}};
    for (const Case& c : cases) {
        Marked w;
        w.resize(120, 60);
        w.warning = c.warning, w.error = c.error;
        QPalette palette = w.palette();
        // A ground that matches neither stripe colour, so a pixel that differs from it was painted
        // by the mark.
        palette.setColor(w.backgroundRole(), QColor(10, 20, 30));
        w.setPalette(palette);
        w.setAutoFillBackground(true);
        const QImage image = w.grab().toImage();
        // Looks along one row from x0 up to but not including x1, and stops at the first pixel
        // that is not background.
        auto striped_column = [&](int x0, int x1, int y) {
            for (int x = x0; x < x1; ++x)
                if (image.pixelColor(x, y) != QColor(10, 20, 30)) return true;
            return false;
        };
        EXPECT_EQ(striped_column(0, 120, 1), c.edge_striped) << c.warning << c.error;
        // Row 30 is half the height, and columns 5 to 114 leave out the frame at both sides. A
        // warning alone must find nothing here.
        EXPECT_EQ(striped_column(5, 115, 30), c.inside_striped) << c.warning << c.error;
        if (c.warning) {
            // Opaque orange and grey only.
            bool orange = false, grey = false;
            // Exact matches are wanted: a blend with the ground would give other values and fail.
            for (int x = 0; x < 120; ++x) {
                const QColor p = image.pixelColor(x, 1);
                orange |= p == QColor(247, 83, 20);
                grey |= p == QColor(200, 200, 200);
            }
            EXPECT_TRUE(orange && grey);
        }
    }
}

}  // namespace
