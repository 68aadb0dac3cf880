/*
 * Tests the training panel from the configuration it is built from to the end of a start, and the
 * typed reads of that configuration. A panel fills its fields when it is constructed, so the tests
 * set keys first and build the panel after. A start calls the model back end off the GUI thread
 * and here ends in a failure message, which a subclass records for comparison. Waiting for that
 * end means running the event loop until starting() turns false.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "gui/learning_panel.h"
#include "platform/config_defaults.h"
#include "tests/support/test_application.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"

namespace {

// Records the failure messages in order instead of showing them, so a start can end without anyone
// there to answer a dialog.
class ScriptedPanel : public TrainWidget {
public:
    using TrainWidget::TrainWidget;
    std::vector<QString> failures;

protected:
    void _show_failure(const QString&, const QString& message) override { failures.push_back(message); }
};

class LearningPanel : public ::testing::Test {
protected:
    // Qt widgets need an application object before the first of them is made.
    void SetUp() override { tarnel::test_support::ensure_application(); }
};

TEST_F(LearningPanel, FieldsComeFromTheConfiguration) {
    struct Case {
        double rate;
        QString rate_text;
        std::int64_t epochs;
        int epochs_shown;
    };
    // The fields round and clamp what the configuration holds. Five decimals turn 0.000123456 into
    // 0.00012 and 0.000003 into 0.00000; a rate of 2.5 is held to 1 and -0.1 to 0. Epochs stay
    // within 0 and 1000000, so 2000000 and -5 end at those limits.
    for (const Case& c : {Case{0.000123456, "0.00012", 2000000, 1000000}, Case{0.000003, "0.00000", -5, 0},
                          Case{2.5, "1.00000", 7, 7}, Case{-0.1, "0.00000", 0, 0}}) {
        auto cfg = tarnel::config::get_cfg_defaults();
        cfg.set("TRAIN.LEARNING_RATE", tarnel::Number(c.rate));
        cfg.set("TRAIN.WEIGHT_DECAY", tarnel::Number(c.rate));
        cfg.set("TRAIN.N_EPOCHS", tarnel::Number(c.epochs));
        TrainWidget panel(cfg);
        EXPECT_EQ(panel.learning_rate_spinbox->text(), c.rate_text) << c.rate;
        EXPECT_EQ(panel.weight_decay_spinbox->text(), c.rate_text) << c.rate;
        EXPECT_EQ(panel.n_epochs_spinbox->value(), c.epochs_shown) << c.epochs;
    }
}

TEST_F(LearningPanel, ChoicesMatchExactly) {
    struct Case {
        std::string optimizer, scheduler;
        QString shown_optimizer;
    };
    // The schedulers "cosine" and "x" are not the name of the entry shown, yet the box still reads
    // cosine_annealing. The lower-case "adamw" ends at AdamW.
    for (const Case& c : {Case{"SGD", "cosine_annealing", "SGD"}, Case{"adamw", "cosine", "AdamW"},
                          Case{"SDGM", "x", "SDGM"}}) {
        auto cfg = tarnel::config::get_cfg_defaults();
        cfg.set("TRAIN.OPTIMIZER", c.optimizer);
        cfg.set("TRAIN.SCHEDULER", c.scheduler);
        cfg.set("TRAIN.MIXED_PRECISION", false);
        TrainWidget panel(cfg);
        EXPECT_EQ(panel.optimizer_combobox->currentText(), c.shown_optimizer);
        EXPECT_EQ(panel.scheduler_combobox->currentText(), "cosine_annealing");
        EXPECT_EQ(panel.train_task_combobox->currentText(), "Cell Detection");
        EXPECT_FALSE(panel.mixed_precision_checkbox->isChecked());
    }
}

TEST_F(LearningPanel, LayoutAndStep) {
    TrainWidget panel(tarnel::config::get_cfg_defaults());
    auto* group = panel.findChild<QGroupBox*>();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), "Hyperparameters");
    auto* form = qobject_cast<QFormLayout*>(group->layout());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->rowCount(), 7);
    // QFormLayout gives null for a cell with no item, and rows count from 0, so 5 is the sixth of
    // the seven.
    EXPECT_EQ(form->itemAt(5, QFormLayout::LabelRole), nullptr);  // the check box row has no label
    EXPECT_EQ(form->itemAt(5, QFormLayout::FieldRole)->widget(), panel.mixed_precision_checkbox);
    EXPECT_EQ(form->itemAt(6, QFormLayout::LabelRole)->widget(), panel.save_path_label);
    EXPECT_EQ(panel.save_path_edit->text(), "trained_model.tarnelmdl");
    panel.learning_rate_spinbox->setValue(0.5);
    panel.learning_rate_spinbox->stepBy(1);
    // One step adds 0.0001, which is finer than the 0.01 a QDoubleSpinBox has by default.
    EXPECT_DOUBLE_EQ(panel.learning_rate_spinbox->value(), 0.5001);
    EXPECT_EQ(panel.start_train->text(), "Start Training");
}

// Clicks Start Training and waits until the start has ended.
bool start(ScriptedPanel& panel) {
    // The click goes through the button, so its connection is tested too. The wait runs the event
    // loop, and its result tells the caller whether the start ended.
    QTest::mouseClick(panel.start_train, Qt::LeftButton);
    return tarnel::testing::process_events_until([&] { return !panel.starting(); });
}

TEST_F(LearningPanel, StartingShowsTheFailureAndKeepsWorking) {
    ScriptedPanel panel(tarnel::config::get_cfg_defaults());
    int models = 0;
    // The back end returns a null module, which is enough to get past making the network; the
    // count shows that each click asked for a new one.
    panel._init_model = [&] {
        ++models;
        return std::shared_ptr<torch::nn::Module>();
    };
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start(panel));
    ASSERT_TRUE(start(panel));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(models, 2);
    ASSERT_EQ(panel.failures.size(), 2u);
    // Each start prints one line, and nothing follows the last colon because the error carries no
    // text of its own.
    EXPECT_EQ(out, "start_training: NotImplementedError: \nstart_training: NotImplementedError: \n");
    EXPECT_THROW(panel.get_updated_train_cfg(), tarnel::NotImplementedError);
    // A failing model back end ends the click before the lists are read.
    panel._init_model = []() -> std::shared_ptr<torch::nn::Module> { throw tarnel::RuntimeError("no memory"); };
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start(panel));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(panel.failures.back(), "no memory");
    // A panel given no model back end says so.
    ScriptedPanel bare(tarnel::config::get_cfg_defaults());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start(bare));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(bare.failures.size(), 1u);
    EXPECT_EQ(bare.failures[0], "No model back end is available to train.");
}

// The network is made off the GUI thread: while the back end keeps it
// waiting the event loop runs, Start Training is off and says why, and
// another click starts nothing more.
TEST_F(LearningPanel, TheNetworkIsMadeWithoutFreezingThePanel) {
    ScriptedPanel panel(tarnel::config::get_cfg_defaults());
    // Both are atomic because the back end runs on another thread while this one reads and writes
    // them.
    std::atomic<bool> release = false;
    std::atomic<int> models = 0;
    panel._init_model = [&] {
        ++models;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::shared_ptr<torch::nn::Module>();
    };
    panel.show();
    QTest::mouseClick(panel.start_train, Qt::LeftButton);
    EXPECT_FALSE(panel.start_train->isEnabled());
    EXPECT_EQ(panel.start_train->text(), "Preparing the network\u2026");
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    // EXPECT rather than ASSERT: leaving the test here would keep the back end in its loop, since
    // release is set further down.
    EXPECT_TRUE(tarnel::testing::process_events_until([&] { return fired; }));
    // Called directly because a disabled button ignores clicks; the method itself must also refuse
    // a second start, which the count of 1 below confirms.
    panel.start_training();
    EXPECT_TRUE(panel.starting());
    EXPECT_TRUE(panel.failures.empty());
    release = true;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !panel.starting(); }));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(models, 1);
    EXPECT_EQ(panel.failures, std::vector<QString>{"Training runs cannot be started from the workbench yet."});
    EXPECT_TRUE(panel.start_train->isEnabled());
    EXPECT_EQ(panel.start_train->text(), "Start Training");
}

TEST_F(LearningPanel, MissingKeyMakesNoPanel) {
    // Each round copies the seven keys except one, so the missing key is the sole reason for the
    // constructor to throw.
    for (const char* key : {"TRAIN.LEARNING_RATE", "TRAIN.SAVE_PATH", "TRAIN.MIXED_PRECISION"}) {
        tarnel::config::ConfigTree cfg;
        const auto defaults = tarnel::config::get_cfg_defaults();
        for (const char* k : {"TRAIN.LEARNING_RATE", "TRAIN.WEIGHT_DECAY", "TRAIN.OPTIMIZER", "TRAIN.SCHEDULER",
                              "TRAIN.N_EPOCHS", "TRAIN.MIXED_PRECISION", "TRAIN.SAVE_PATH"})
            if (std::string(k) != key) cfg.set(k, defaults.at(k));
        try {
            TrainWidget panel(cfg);
            // Reached when the constructor did not throw. FAIL also returns from the test, so the
            // remaining keys are not tried.
            FAIL() << key;
        } catch (const tarnel::KeyError& e) {
            EXPECT_STREQ(e.what(), key);
        }
    }
}

TEST(ConfigDefaults, KindsAreChecked) {
    auto cfg = tarnel::config::get_cfg_defaults();
    EXPECT_DOUBLE_EQ(cfg.number("EVAL.CELL_THRESHOLD"), 0.5);
    EXPECT_TRUE(cfg.flag("EVAL.USE_RED"));
    // A missing key and a value of the wrong kind give different errors. A fractional rate read as
    // an integer is refused, not rounded.
    EXPECT_THROW(cfg.flag("EVAL.MISSING"), tarnel::KeyError);
    EXPECT_THROW(cfg.text("EVAL.USE_RED"), tarnel::TypeError);
    EXPECT_THROW(cfg.integer("TRAIN.LEARNING_RATE"), tarnel::TypeError);
    EXPECT_EQ(cfg.integer("TRAIN.N_EPOCHS"), 500);
}

}  // namespace
