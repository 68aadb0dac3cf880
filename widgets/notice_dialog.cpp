#include "widgets/notice_dialog.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "utils/errors.h"

TPopupDialog::TPopupDialog(const QString& message) : QDialog(nullptr) {
    setWindowTitle(QStringLiteral("Popup Dialog"));
    auto* layout = new QVBoxLayout;
    auto* label = new QLabel(message);
    layout->addWidget(label);
    setLayout(layout);
}

void TPopupDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    activateWindow();
    raise();
    setModal(true);
}

namespace {

// The process's own command line; the application object keeps references to
// argc and argv, so both live as long as the process.
struct CommandLine {
    int argc = 0;
    std::vector<std::string> words;
    std::vector<char*> argv;

    CommandLine() {
        QFile file(QStringLiteral("/proc/self/cmdline"));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray all = file.readAll();
            for (const QByteArray& word : all.split('\0'))
                if (!word.isEmpty()) words.emplace_back(word.constData(), word.size());
        }
        if (words.empty()) words.emplace_back("tarnel");
        for (std::string& word : words) argv.push_back(word.data());
        argc = static_cast<int>(words.size());
        argv.push_back(nullptr);
    }
};

QApplication& running_application() {
    if (QCoreApplication::instance() == nullptr) {
        // Qt allows one application object per process: this one is made only
        // when none runs, and stays for the rest of the process because the
        // dialogs it serves are handed out.
        static CommandLine command_line;
        static QApplication* created = new QApplication(command_line.argc, command_line.argv.data());
        return *created;
    }
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr) throw tarnel::RuntimeError("show_popup needs a QApplication, but another kind of application object is running");
    return *app;
}

}  // namespace

std::unique_ptr<TPopupDialog> show_popup(const QString& message) {
    QApplication& app = running_application();
    auto dialog = std::make_unique<TPopupDialog>(message);
    dialog->show();
    app.processEvents();
    return dialog;
}

void my_function() {
    auto dialog = show_popup(QStringLiteral("This is a pop-up dialog"));
    dialog->accept();
}
