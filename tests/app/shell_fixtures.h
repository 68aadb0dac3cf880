#pragma once
// A main window whose dialogs answer from a script, and helpers to reach its
// actions and menus.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <deque>
#include <functional>

#include "app/import_wiring.h"
#include "app/main_window.h"
#include "tests/support/test_application.h"

namespace shell_test {

class ScriptedWindow : public MainWindow {
public:
    std::deque<SaveChoice> answers;  // to "Save changes?", one per question
    int questions = 0;
    // Runs while the question is open, before it is answered (a modal box
    // runs the event loop meanwhile).
    std::function<void()> while_asked;
    bool save_succeeds = true;
    int saves = 0;
    QStringList failures;  // "title: message"

    using MainWindow::SaveChoice;

protected:
    SaveChoice _ask_save_changes() override {
        ++questions;
        if (while_asked) while_asked();
        if (answers.empty()) {
            ADD_FAILURE() << "an unexpected question";
            return SaveChoice::cancel;
        }
        const SaveChoice answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool _save_document() override {
        ++saves;
        return save_succeeds;
    }
    void _show_failure(const QString& title, const QString& message) override { failures << title + ": " + message; }
};

// Opens image files as the shell does (on a Worker) and waits until their
// pieces are adopted or their failures reported.
inline void open_images(MainWindow& w, const QStringList& paths) {
    w.openImages(paths);
    auto* wiring = w.findChild<ImportWiring*>();
    ASSERT_TRUE(wiring);
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !wiring->opening(); }));
}

inline QAction* action(MainWindow& w, const QString& text) {
    for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == text) return a;
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
}

inline QStringList menu_texts(MainWindow& w, const QString& title) {
    for (QAction* m : w.menuBar()->actions())
        if (m->menu() && m->text().remove('&') == title) {
            QStringList texts;
            for (QAction* a : m->menu()->actions())
                if (!a->isSeparator()) texts << a->text();
            return texts;
        }
    ADD_FAILURE() << "no menu " << title.toStdString();
    return {};
}

}  // namespace shell_test
