// The pop-up dialog in a process that already runs a QApplication.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "tests/support/test_application.h"
#include "widgets/notice_dialog.h"

namespace {

// Checks a message dialog by building it directly and through show_popup, then reading back its
// title, label, layout, visibility and modality. The suite set-up comes first, because Qt cannot
// build a widget without a QApplication. Two helpers reduce a dialog's state to one value that the
// tests can assert on.
class PopupDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }

    // findChildren searches all descendants, so null means either no label or more than one.
    static QLabel* label_of(QDialog& dialog) {
        const auto labels = dialog.findChildren<QLabel*>();
        return labels.size() == 1 ? labels.front() : nullptr;
    }

    // The checks short-circuit: a hidden or non-modal dialog fails at once, and just a visible
    // modal one waits for activation, up to kWaitLimitMs.
    static bool shown_in_front(QDialog& dialog) {
        return dialog.isVisible() && dialog.isModal() && QTest::qWaitForWindowActive(&dialog, tarnel::testing::kWaitLimitMs);
    }
};

TEST_F(PopupDialog, ShowsOneLabelUnderItsTitle) {
    for (const QString& message : {QString(), QStringLiteral("Model saved")}) {
        TPopupDialog dialog(message);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Popup Dialog"));
        EXPECT_EQ(dialog.parent(), nullptr);
        ASSERT_NE(label_of(dialog), nullptr);
        EXPECT_EQ(label_of(dialog)->text(), message);
        EXPECT_NE(qobject_cast<QVBoxLayout*>(dialog.layout()), nullptr);
        // Building the dialog must not show it or make it modal; both come with show().
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.isModal());
    }
}

TEST_F(PopupDialog, EveryShowBringsItToTheFrontModal) {
    TPopupDialog dialog(QStringLiteral("hello"));
    dialog.show();
    EXPECT_TRUE(shown_in_front(dialog));
    // reject() hides the dialog, so the next show() has to make it modal and active all over
    // again.
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
    dialog.show();
    EXPECT_TRUE(shown_in_front(dialog));
    dialog.accept();
}

TEST_F(PopupDialog, ShowPopupReusesTheRunningApplication) {
    QCoreApplication* running = QCoreApplication::instance();
    auto dialog = show_popup(QStringLiteral("done"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), running);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(label_of(*dialog)->text(), QStringLiteral("done"));
    dialog->accept();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(PopupDialog, DemonstrationAcceptsItsPopupAtOnce) {
    my_function();
    // my_function() hands back no dialog, so the top-level widgets are searched. A popup that was
    // destroyed passes just like a hidden one.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TPopupDialog*>(w) && w->isVisible());
}

}  // namespace
