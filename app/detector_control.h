#pragma once
// The evaluation panel's commands, wired by the shell: the model choice,
// RUN ANALYSIS and SNAPSHOT handed to the detector runs (with a progress bar
// in the status bar while one goes on), the live square's runs, ASSIGN FREQ
// and SET ALL GT.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Cochlea;
class DetectorActions;
class EvalWidget;
class PieceViewerWidget;
class QProgressBar;
class QStatusBar;
class QWidget;

class DetectorControl : public QObject {
    Q_OBJECT
public:
    // `window` parents the notices; `status` takes the status lines and the progress bar.
    DetectorControl(QWidget* window, EvalWidget* panel, PieceViewerWidget* canvas, QStatusBar* status,
                    std::function<std::shared_ptr<Cochlea>()> cochlea);

    EvalWidget* eval_panel;            // the panel whose commands these are
    DetectorActions* detector = nullptr;  // the runs that RUN ANALYSIS, SNAPSHOT and the live square ask for
    QProgressBar* progress = nullptr;  // in the status bar while a run goes on

    // The handlers; each reports a failure as one line and changes nothing more.
    void modelChosen(const std::optional<QString>& path);
    void modelDeleted();
    // No model: a message; otherwise the run (`full`: RUN ANALYSIS, else SNAPSHOT).
    void runRequested(bool full = true);
    void assignFrequencies();
    void setAllGroundTruth();

protected:
    // Modal dialogs, one member each, so that tests can script them.
    virtual void _show_notice(const QString& title, const QString& text);
    virtual bool _confirm(const QString& title, const QString& text);

private:
    void _status_line(const QString& text);

    QWidget* _window;
    PieceViewerWidget* _canvas;
    QStatusBar* _status;
    std::function<std::shared_ptr<Cochlea>()> _cochlea;
};
