#pragma once
// The shell's side of the render settings and evaluation panels: two docks on
// the right ("Render settings": style above hints; "Evaluation"), their
// changes reaching the canvas and the active piece, the active piece's
// thresholds shown in the evaluation panel, and a loaded document's style and
// layers shown in the render panels.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <utility>

#include "gui/render_panel_rules.h"

class DetectorActions;
class EvalWidget;
class QProgressBar;
class FileActions;
class MainWindow;
class Piece;
class QDockWidget;
class RenderHintWidget;
class RenderStyleWidget;
struct LoadedCochlea;

class RenderWiring : public QObject {
    Q_OBJECT
public:
    // Without file actions a loaded document does not reach the panels.
    RenderWiring(MainWindow* window, FileActions* file_actions);

    RenderStyleWidget* style_panel = nullptr;
    RenderHintWidget* hint_panel = nullptr;
    EvalWidget* eval_panel = nullptr;
    QDockWidget* render_dock = nullptr;
    QDockWidget* eval_dock = nullptr;
    // The detector runs that RUN ANALYSIS, SNAPSHOT and the live square ask for.
    DetectorActions* detector = nullptr;
    QProgressBar* progress = nullptr;  // in the status bar while a run goes on

    // The handlers; each reports a failure as one line and changes nothing more.
    void styleChanged(const tarnel::palette::StyleRecord& style);
    void hintChanged(const QVariantMap& hint);
    void thresholdsChanged(const std::pair<double, double>& thresholds);
    void modelChosen(const std::optional<QString>& path);
    void modelDeleted();
    // No model: a message; otherwise the run (`full`: RUN ANALYSIS, else SNAPSHOT).
    void runRequested(bool full = true);
    void assignFrequencies();
    void setAllGroundTruth();
    void showThresholds(const std::shared_ptr<Piece>& piece);
    void adoptDocument(const LoadedCochlea& document);

protected:
    // Modal dialogs, one member each, so that tests can script them.
    virtual void _show_notice(const QString& title, const QString& text);
    virtual bool _confirm(const QString& title, const QString& text);

private:
    void _status(const QString& text);

    MainWindow* _window;

};
