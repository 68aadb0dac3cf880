#pragma once
// A minimal message window that comes to the front, takes the focus and
// becomes modal each time it is shown.
#include <QDialog>
#include <QString>
#include <memory>

class QShowEvent;

class TPopupDialog : public QDialog {
    Q_OBJECT
public:
    explicit TPopupDialog(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;
};

// Shows a TPopupDialog without waiting for the user and hands it to the caller.
// The running QApplication is used when there is one; otherwise one is created
// from the process's command line and kept for the rest of the process.
// Throws tarnel::RuntimeError when the running application object has no widgets
// (a QCoreApplication or QGuiApplication).
std::unique_ptr<TPopupDialog> show_popup(const QString& message);

// Shows a pop-up and accepts it at once.
void my_function();
