// show_popup in a process that has no application object yet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <iostream>

#include "utils/errors.h"
#include "widgets/notice_dialog.h"

namespace {

TEST(ShowPopupWithoutApplication, CreatesOneApplicationAndKeepsIt) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    auto first = show_popup(QStringLiteral("first"));
    QCoreApplication* created = QCoreApplication::instance();
    ASSERT_NE(qobject_cast<QApplication*>(created), nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isModal());

    // A second call must not make a second application object.
    auto second = show_popup(QStringLiteral("second"));
    EXPECT_EQ(QCoreApplication::instance(), created);
    EXPECT_TRUE(second->isVisible());
    first->accept();
    second->accept();
}

// In a process whose application object is a QCoreApplication: show_popup
// must refuse with a clear error instead of building widgets Qt cannot host.
[[noreturn]] void popup_under_core_application() {
    static int argc = 1;
    static char name[] = "core";
    static char* argv[] = {name, nullptr};
    static auto* core = new QCoreApplication(argc, argv);
    (void)core;
    try {
        show_popup(QStringLiteral("x"));
    } catch (const tarnel::RuntimeError& e) {
        std::cerr << e.what() << std::endl;
        std::_Exit(0);
    }
    std::_Exit(1);
}

TEST(ShowPopupWithoutApplication, RefusesAnApplicationWithoutWidgets) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a child process of its own, which has no application object yet.
    EXPECT_EXIT(popup_under_core_application(), ::testing::ExitedWithCode(0), "needs a QApplication");
}

}  // namespace
