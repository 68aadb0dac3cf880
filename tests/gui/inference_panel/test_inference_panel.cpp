// The evaluation panel: threshold controls, the model chooser, building from
// the configuration, and the requests the panel makes and answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <deque>
#include <iostream>
#include <sstream>

#include "gui/inference_panel.h"
#include "platform/colors.h"
#include "tests/gui/spin_box_pixels.h"
#include "tests/support/test_application.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"
#include "widgets/tapper.h"

namespace {

using tarnel::test_support::stdout_of;

// Widgets can't be created before a QApplication exists, so it is made in SetUp, which runs ahead
// of the first test.
struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
// GoogleTest takes ownership of the environment and deletes it. The pointer exists only so that
// registration runs during static initialization, before the tests start.
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

// Reads the first argument of each recorded signal, in the order of emission, so a test can
// compare the whole sequence and not just the last position.
std::vector<double> positions(const QSignalSpy& spy) {
    std::vector<double> out;
    for (const auto& args : spy) out.push_back(args.at(0).toDouble());
    return out;
}

TEST(ThresholdControl, StartsFromItsValueWithoutReporting) {
    struct Case {
        double init;
        double spin;
        int slider;
    };
    // Columns are the initial value, the spin box value and the slider position. The position is
    // truncated, not rounded: 0.29 * 100 is 28.999999999999996 in binary floating point, which
    // gives 28. Values outside 0 to 1 are clamped, so 1.5 becomes 1.0 and 100.
    const Case cases[] = {{0.5, 0.5, 50}, {0.29, 0.29, 28}, {1.5, 1.0, 100}, {-2.0, 0.0, 0}};
    for (const Case& c : cases) {
        NamedSliderSpinBox control("CELL THRESHOLD", 0, 1, 0.01, c.init);
        EXPECT_DOUBLE_EQ(control.value(), c.spin) << c.init;
        EXPECT_EQ(control.slider->value(), c.slider) << c.init;
        EXPECT_EQ(control.slider->maximum(), 100);
        EXPECT_EQ(control.slider->tickInterval(), 1);
        EXPECT_EQ(control.findChild<QGroupBox*>()->title(), "CELL THRESHOLD");
    }
    // NaN can't be clamped into the range, so construction itself refuses it.
    EXPECT_THROW(NamedSliderSpinBox("X", 0, 1, 0.01, std::nan("")), tarnel::ValueError);
}

TEST(ThresholdControl, SetValueTakesHundredthsAndReportsEachChange) {
    struct Case {
        double start, set;
        // Slider positions the control is expected to emit, in order; empty when nothing changes.
        std::vector<double> reports;
        double spin;
        int slider;
    };
    // The spin box is set first and drags the slider along, then the slider gets the whole
    // hundredths. For 29 that means 0.29, slider 28, then slider 29, hence two reports. For 0.5
    // the spin box rounds 0.005 to 0.01 and the slider reports 1, then the truncated position 0 is
    // reported and pulls the spin box back to 0.00.
    const Case cases[] = {
        {0.20, 50, {50}, 0.50, 50},
        {0.50, 29, {28, 29}, 0.29, 29},  // the spin box puts the slider one low first
        {0.50, 50, {}, 0.50, 50},
        {0.20, 150, {100}, 1.00, 100},
        {0.20, 1e300, {100}, 1.00, 100},  // clamped before it becomes an int
        {0.20, -1e300, {0}, 0.00, 0},
        {0.50, 0.5, {1, 0}, 0.00, 0},  // a fraction is read as hundredths
    };
    for (const Case& c : cases) {
        NamedSliderSpinBox control("T", 0, 1, 0.01, c.start);
        QSignalSpy spy(&control, &NamedSliderSpinBox::valueChanged);
        control.setValue(c.set);
        EXPECT_EQ(positions(spy), c.reports) << c.start << " " << c.set;
        EXPECT_DOUBLE_EQ(control.value(), c.spin) << c.set;
        EXPECT_EQ(control.slider->value(), c.slider) << c.set;
    }
    // Non-finite input must be rejected before either child is touched: no report goes out, and
    // the spin box and slider keep 0.3 and 30. Infinity is an error, unlike the huge finite values
    // above, which are clamped.
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        NamedSliderSpinBox control("T", 0, 1, 0.01, 0.3);
        QSignalSpy spy(&control, &NamedSliderSpinBox::valueChanged);
        EXPECT_THROW(control.setValue(bad), tarnel::ValueError);
        EXPECT_EQ(spy.count(), 0);
        EXPECT_DOUBLE_EQ(control.value(), 0.3);
        EXPECT_EQ(control.slider->value(), 30);
    }
}

TEST(ThresholdControl, TheSpinBoxArrowsAreDrawnAsArrows) {
    NamedSliderSpinBox control("CELL THRESHOLD", 0, 1, 0.01, 0.5);
    control.resize(200, control.sizeHint().height());
    control.show();
    // The pixels are meaningful only once the window is really on screen, so the test waits for
    // exposure and stops if it never comes.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control, tarnel::testing::kWaitLimitMs));
    const panel_test::ArrowPixels arrows = panel_test::arrow_pixels(*control.spinbox);
    ASSERT_GT(arrows.all, 0);
    EXPECT_GT(arrows.dark, 0);
    // An arrow fills a small part of its area while a solid block would fill nearly all of it, so
    // dark pixels must stay under a third. With 30 pixels in all, 9 dark ones pass and 10 fail.
    EXPECT_LT(arrows.dark * 3, arrows.all) << arrows.dark << " of " << arrows.all;
}

TEST(ThresholdControl, EitherChildFollowsTheOtherAndReportsOnce) {
    NamedSliderSpinBox control("T", 0, 1, 0.01, 0.5);
    QSignalSpy spy(&control, &NamedSliderSpinBox::valueChanged);
    // Starts outside the control's range, so a handler that never ran can't be mistaken for a real
    // value.
    double seen = -1;
    // Reads the value from inside the handler, which checks that the spin box already holds the
    // new number when the signal goes out.
    QObject::connect(&control, &NamedSliderSpinBox::valueChanged, [&] { seen = control.value(); });
    control.spinbox->setValue(0.57);
    // 0.57 * 100 falls just under 57 and truncates to 56. The slider's move must not write 0.56
    // back into the spin box, which keeps the 0.57 that was entered.
    EXPECT_EQ(control.slider->value(), 56);
    EXPECT_EQ(positions(spy), std::vector<double>{56});
    EXPECT_DOUBLE_EQ(seen, 0.57);
    // In this direction the position is exact: 29 gives 0.29, and the spin box's change must not
    // push the slider down to 28 or cause a second report.
    control.slider->setValue(29);
    EXPECT_DOUBLE_EQ(control.value(), 0.29);
    EXPECT_EQ(positions(spy), (std::vector<double>{56, 29}));
    EXPECT_DOUBLE_EQ(seen, 0.29);
}

// The file dialog answers from a script.
class ScriptedChooser : public ModelFileSelector {
public:
    // One entry is used up per opened dialog, and nullopt stands for cancelling. Queue an answer
    // before every click, since the front of an empty deque is undefined.
    std::deque<std::optional<QString>> answers;

protected:
    std::optional<QString> _choose_model_path() override {
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

// How many pixels of the label carry the red stripes' tint.
int reddish_pixels(TextEdit* label) {
    // Only the width is fixed, which makes the drawn area predictable; the height is the label's
    // own and is checked by the tests.
    label->resize(200, label->height());
    const QImage image = label->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Adds one when red exceeds green by more than 20. Red at alpha 60 over white gives
            // (255, 195, 195), and 255 > 215 counts, while greys and black text have equal
            // channels and do not.
            n += c.red() > c.green() + 20;
        }
    return n;
}

TEST(ModelChooser, ShowsTheChosenFileAndKeepsItWhenCancelled) {
    ScriptedChooser chooser;
    QSignalSpy spy(&chooser, &ModelFileSelector::modelFileSelected);
    EXPECT_EQ(chooser.label->toPlainText(), "NOT SET");
    EXPECT_EQ(chooser.label->height(), 30);
    EXPECT_GT(reddish_pixels(chooser.label), 0);
    EXPECT_FALSE(chooser.file_path);

    chooser.answers = {QString("/data/models/detector_a"), std::nullopt, QString("/data/<i>x.mdl")};
    std::ostringstream err;
    // The old buffer is put back right after the click, before any check, because std::cerr must
    // not keep pointing at the local stream once the test returns.
    auto* old = std::cerr.rdbuf(err.rdbuf());
    chooser.button->click();
    std::cerr.rdbuf(old);
    EXPECT_EQ(err.str(), "Validation of model files not implemented\n");
    EXPECT_EQ(chooser.label->toPlainText(), "detector_a");
    EXPECT_TRUE(chooser.label->text_set);
    EXPECT_EQ(chooser.label->height(), 60);
    // The stripes mark an unset label only, so they must be gone once a file is shown.
    EXPECT_EQ(reddish_pixels(chooser.label), 0);
    EXPECT_EQ(chooser.file_path, QString("/data/models/detector_a"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "/data/models/detector_a");

    chooser.button->click();  // cancelled: everything stays
    EXPECT_EQ(chooser.label->toPlainText(), "detector_a");
    EXPECT_EQ(chooser.file_path, QString("/data/models/detector_a"));
    EXPECT_EQ(spy.count(), 1);

    old = std::cerr.rdbuf(err.rdbuf());
    chooser.button->click();  // a markup-like name shows as it is written
    std::cerr.rdbuf(old);
    // If the name were taken as rich text, the <i> would be swallowed as a tag and the label would
    // read x.mdl.
    EXPECT_EQ(chooser.label->toPlainText(), "<i>x.mdl");

    chooser.remove_file();
    EXPECT_EQ(chooser.label->toPlainText(), "NOT SET");
    EXPECT_EQ(chooser.label->height(), 30);
    EXPECT_GT(reddish_pixels(chooser.label), 0);
    // Two accepted choices make two signals; neither the cancelled dialog nor remove_file adds
    // one.
    EXPECT_EQ(spy.count(), 2);
}

// The label as it was striped before the panels shared one stripe painter.
class EarlierStripedLabel : public QTextEdit {
public:
    using QTextEdit::QTextEdit;

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The painter lives in its own block so that it ends before the base class opens
            // another on the same viewport. Painting the stripes first also leaves the text on top
            // of them.
            QPainter painter(viewport());
            const QPen red(QColor(255, 0, 0, 60), 15), white(QColor(255, 255, 255, 255), 15);
            // Each pass draws a red and a white diagonal 20 apart and so advances 40, with the
            // last red one starting at 710. A pen 15 wide covers about 21 pixels horizontally at
            // 45 degrees, so neighbours overlap slightly and the drawing order affects the edge
            // pixels.
            double x = -50;
            for (int i = 0; i < 20; ++i) {
                painter.setPen(red);
                painter.drawLine(QLineF(x, 0, x + 200, 200));
                x += 20;
                painter.setPen(white);
                painter.drawLine(QLineF(x, 0, x + 200, 200));
                x += 20;
            }
        }
        QTextEdit::paintEvent(event);
    }
};

TEST(ModelChooser, TheUnsetLabelKeepsItsStripesPixelForPixel) {
    ModelFileSelector chooser;
    TextEdit label("NOT SET");
    EarlierStripedLabel earlier("NOT SET");
    // The list type is spelled out because the two pointers have different types and would not
    // deduce to a common one. Both labels get identical settings, leaving the stripe painting as
    // the only difference between the images.
    for (QTextEdit* edit : std::initializer_list<QTextEdit*>{&label, &earlier}) {
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignCenter);
        edit->setStyleSheet(chooser.label->styleSheet());
        edit->setFixedSize(260, 30);
    }
    const QImage image = label.grab().toImage();
    EXPECT_EQ(image, earlier.grab().toImage());
    // Two blank labels would also compare equal, so this makes sure that stripes were drawn at
    // all.
    EXPECT_GT(reddish_pixels(&label), 0);
}

TEST(ModelChooser, BaseNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"/data/models/detector_a", "detector_a"}, {"plain.mdl", "plain.mdl"}, {"/data/models/", ""}};
    // The name is what follows the last slash, so a path ending in a slash yields an empty name.
    for (auto [path, name] : cases) EXPECT_EQ(tarnel::inference::base_name(path), name) << path;
}

// Starts from the full defaults because the panel needs more keys than the ones a test varies.
tarnel::config::ConfigTree config_with(bool red, bool green, bool blue, double cell = 0.2, double nms = 0.4) {
    auto cfg = tarnel::config::get_cfg_defaults();
    cfg.set("EVAL.USE_RED", red);
    cfg.set("EVAL.USE_GREEN", green);
    cfg.set("EVAL.USE_BLUE", blue);
    cfg.set("EVAL.CELL_THRESHOLD", tarnel::Number(cell));
    cfg.set("EVAL.NMS_THRESHOLD", tarnel::Number(nms));
    cfg.set("EVAL.LIVE_UPDATE", true);
    return cfg;
}

TEST(EvalPanel, IsBuiltFromTheConfiguration) {
    EvalWidget panel(config_with(true, false, true));
    EXPECT_DOUBLE_EQ(panel.cell_threshold_spinbox->value(), 0.2);
    EXPECT_DOUBLE_EQ(panel.nms_threshold_spinbox->value(), 0.4);
    EXPECT_TRUE(panel.use_red_checkbox->isChecked());
    EXPECT_FALSE(panel.use_green_checkbox->isChecked());
    EXPECT_TRUE(panel.use_blue_checkbox->isChecked());
    EXPECT_TRUE(panel.live_update_checkbox->isChecked());
    EXPECT_FALSE(panel.quick_eval_checkbox->isChecked());
    // The state is the inverse of the checkboxes: with red and blue ticked and green not, only
    // green's entry is true.
    EXPECT_EQ(panel.get_use_channel_state(), (std::array<bool, 3>{false, true, false}));
    // Children of a window that isn't shown report themselves as invisible anyway, so the two
    // checks below mean something only after show().
    panel.show();
    EXPECT_FALSE(panel.live_update_checkbox->isVisible());
    EXPECT_FALSE(panel.quick_eval_checkbox->isVisible());
    EXPECT_TRUE(panel.clear_model_button->warning_button);
    EXPECT_TRUE(panel.set_gt->warning_button);
    EXPECT_FALSE(panel.run_detection->warning_button);
    EXPECT_NE(panel.use_green_checkbox->styleSheet().indexOf("background-color: rgb(78, 175, 74); \n"), -1);
    const QStringList lines = tarnel::inference::channel_style(0, 128, 255).split('\n');
    // The style text is compared by line, including indentation and trailing spaces. Splitting on
    // newlines gives 21 pieces, the last being only the indentation after the final newline.
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines[15], "            background-color: rgb(0, 128, 255); ");
    EXPECT_EQ(lines[20], "        ");
}

TEST(EvalPanel, ConfigurationErrorsNameTheKey) {
    struct Case {
        const char* key;
        tarnel::config::Value value;
        std::string kind;
    };
    const Case cases[] = {{"EVAL.USE_GREEN", std::string("yes"), "TypeError"},
                          {"EVAL.CELL_THRESHOLD", true, "TypeError"},
                          {"EVAL.NMS_THRESHOLD", tarnel::Number(std::nan("")), "ValueError"}};
    for (const Case& c : cases) {
        auto cfg = tarnel::config::get_cfg_defaults();
        cfg.set(c.key, c.value);
        // Stays empty if the constructor throws neither type, which then fails the comparison with
        // the expected kind.
        std::string kind, message;
        try {
            EvalWidget panel(cfg);
        } catch (const tarnel::TypeError& e) {
            kind = "TypeError", message = e.what();
        } catch (const tarnel::ValueError&) {
            kind = "ValueError";
        }
        EXPECT_EQ(kind, c.kind) << c.key;
        // Only type errors are required to carry the key in their message; for the NaN threshold
        // just the exception type is checked.
        if (kind == "TypeError") {
            EXPECT_NE(message.find(c.key), std::string::npos) << message;
        }
    }
    // The channel keys are missing here too, yet the error names the NMS threshold, so the
    // thresholds have to be read before the channel flags.
    tarnel::config::ConfigTree partial;
    partial.set("EVAL.CELL_THRESHOLD", tarnel::Number(0.5));
    EXPECT_EQ(tarnel::test_support::message_of<tarnel::KeyError>([&] { EvalWidget panel(partial); }),
              "EVAL.NMS_THRESHOLD");
}

TEST(EvalPanel, ButtonsPrintTheirLineThenEmit) {
    struct Case {
        // Pointers to members let one loop press a different button, and connect to a different
        // signal, on a fresh panel for each row.
        TPushButton* EvalWidget::*button;
        std::string line;
        void (EvalWidget::*signal)();
    };
    const Case cases[] = {
        {&EvalWidget::choose_defualt_model_button, "emitted default model selected\n", &EvalWidget::defaultModelSelected},
        {&EvalWidget::quick_eval, "emitted run selected \n", &EvalWidget::runSnapshot},
        {&EvalWidget::run_detection, "emitted run full analysis\n", &EvalWidget::runFullAnalysis},
        {&EvalWidget::clear_model_button, "emitted model deleted signal \n", &EvalWidget::modelDeletedSignal},
        {&EvalWidget::assign_freq_button, "", nullptr},
        {&EvalWidget::set_gt, "", nullptr},
    };
    for (const Case& c : cases) {
        EvalWidget panel(tarnel::config::get_cfg_defaults());
        int emitted = 0, all = 0;
        std::string printed_before;
        std::string out;
        // Rows with a null signal are buttons that must print nothing and emit none of the four
        // signals.
        if (c.signal)
            QObject::connect(&panel, c.signal, [&] {
                ++emitted;
                printed_before = "seen";
            });
        // Counts all four signals together; being equal to the expected signal's own count shows
        // that a button doesn't set off one of the others.
        for (auto s : {&EvalWidget::defaultModelSelected, &EvalWidget::runSnapshot, &EvalWidget::runFullAnalysis,
                       &EvalWidget::modelDeletedSignal})
            QObject::connect(&panel, s, [&] { ++all; });
        out = stdout_of([&] { (panel.*c.button)->click(); });
        EXPECT_EQ(out, c.line);
        EXPECT_EQ(emitted, c.signal ? 1 : 0) << c.line;
        EXPECT_EQ(all, emitted) << c.line;
    }
}

TEST(EvalPanel, ThresholdsTravelAsNmsThenCell) {
    EvalWidget panel(config_with(true, true, true, 0.2, 0.4));
    QSignalSpy spy(&panel, &EvalWidget::thresholdSliderChanged);
    // Arguments are cell then NMS, but the reported pair is NMS then cell. The cell value is
    // applied first, so the first report still holds the old NMS value, (0.4, 0.5), and the second
    // is (0.3, 0.5).
    panel.setThresholdValues(50, 30);
    ASSERT_EQ(spy.count(), 2);
    using Pair = std::pair<double, double>;
    EXPECT_EQ(spy.at(0).at(0).value<Pair>(), Pair(0.4, 0.5));
    EXPECT_EQ(spy.at(1).at(0).value<Pair>(), Pair(0.3, 0.5));
    // Repeating the same values changes neither control, so nothing more is reported.
    panel.setThresholdValues(50, 30);
    EXPECT_EQ(spy.count(), 2);
    // 1 means one hundredth here, not the top of the range.
    panel.setThresholdValues(1, 1);
    EXPECT_DOUBLE_EQ(panel.cell_threshold_spinbox->value(), 0.01);
    EXPECT_DOUBLE_EQ(panel.nms_threshold_spinbox->value(), 0.01);
    const int before = spy.count();
    // The valid cell value of 20 must not be applied when the NMS value is bad, so both are
    // checked before either control changes.
    EXPECT_THROW(panel.setThresholdValues(20, std::nan("")), tarnel::ValueError);
    EXPECT_EQ(spy.count(), before);
    EXPECT_DOUBLE_EQ(panel.cell_threshold_spinbox->value(), 0.01);
    // A drag of the cell slider reports the unchanged NMS value beside each position.
    panel.cell_threshold_spinbox->slider->setValue(35);
    EXPECT_EQ(spy.at(spy.count() - 1).at(0).value<Pair>(), Pair(0.01, 0.35));
}

TEST(EvalPanel, ModelChoiceShowingAndDeleting) {
    EvalWidget panel(tarnel::config::get_cfg_defaults());
    QSignalSpy spy(&panel, &EvalWidget::modelFileSelected);
    // Sets the path and emits by hand what a finished dialog would, so the test covers the panel's
    // forwarding without opening one.
    panel.model_select->file_path = QString("/m/chosen.mdl");
    emit panel.model_select->modelFileSelected("/m/chosen.mdl");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "/m/chosen.mdl");
    EXPECT_EQ(panel.get_model_filename(), QString("/m/chosen.mdl"));

    // setModel changes only the displayed name. It emits no selection, leaves the chooser's
    // signals unblocked afterwards, and get_model_filename still returns the file chosen earlier.
    const std::string out = stdout_of([&] { panel.setModel("/elsewhere/shown.mdl"); });
    EXPECT_EQ(out, "SET MODEL TO:  /elsewhere/shown.mdl\n");
    EXPECT_EQ(panel.model_select->label->toPlainText(), "shown.mdl");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(panel.model_select->signalsBlocked());
    EXPECT_EQ(panel.get_model_filename(), QString("/m/chosen.mdl"));

    // Unlike setModel, this resets both the label and the stored path.
    panel.deleteModel();
    EXPECT_EQ(panel.model_select->label->toPlainText(), "NOT SET");
    EXPECT_FALSE(panel.get_model_filename());
}

TEST(EvalPanel, LiveUpdateFollowsClicksOnly) {
    EvalWidget panel(tarnel::config::get_cfg_defaults());
    QSignalSpy spy(&panel, &EvalWidget::liveUpdate);
    panel.live_update_checkbox->click();
    panel.live_update_checkbox->click();
    // The two clicks left the box unticked, so this is a real change of state. It still must not
    // be reported, which keeps changes made by code apart from those made by the user.
    panel.live_update_checkbox->setChecked(true);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
}

}  // namespace
