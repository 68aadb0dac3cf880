#pragma once
// The shell's side of the render settings and evaluation panels: two docks on
// the right ("Render settings": style above hints; "Evaluation"), their
// changes reaching the canvas and the active piece, the active piece's
// thresholds shown in the evaluation panel, and a loaded document's style and
// layers shown in the render panels. The evaluation panel's commands are the
// detector control's.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <utility>

#include "gui/render_records.h"

class Cochlea;
class EvalWidget;
class PieceViewerWidget;
class Piece;
class QDockWidget;
class QMainWindow;
class QMenu;
class RenderHintWidget;
class RenderStyleWidget;
struct LoadedCochlea;

class RenderWiring : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The shell's one place that gives the canvas a render style.
        std::function<void(const RenderStyleDict&)> set_style;
        std::function<std::shared_ptr<Cochlea>()> cochlea;
    };

    // The docks go to the right of `window`, their toggles into `view_menu`.
    RenderWiring(QMainWindow* window, QMenu* view_menu, PieceViewerWidget* canvas, Hooks hooks);

    RenderStyleWidget* style_panel = nullptr;
    RenderHintWidget* hint_panel = nullptr;
    EvalWidget* eval_panel = nullptr;
    QDockWidget* render_dock = nullptr;
    QDockWidget* eval_dock = nullptr;

    // The handlers; each reports a failure as one line and changes nothing more.
    void styleChanged(const QVariantMap& style);
    void hintChanged(const QVariantMap& hint);
    void thresholdsChanged(const std::pair<double, double>& thresholds);
    void showThresholds(const std::shared_ptr<Piece>& piece);
    void adoptDocument(const LoadedCochlea& document);

private:
    PieceViewerWidget* _canvas;
    Hooks _hooks;
};
