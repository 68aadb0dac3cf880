#pragma once
// The application shell's main window: it owns the cochlea being annotated,
// creates the panels and wires their signals. It holds no subsystem logic.
#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "gui/render_records.h"

class Cochlea;
class QLabel;
class PieceViewerWidget;
class ImageActions;
class CanvasActions;
class FileActions;
struct LoadedCochlea;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens image files as pieces, as "Open image…" does.
    void openImages(const QStringList& paths);

    PieceViewerWidget* canvas() const { return _canvas; }

private:
    // A loaded document replaces the cochlea and brings its render settings.
    void _adopt(const LoadedCochlea& document);

    std::shared_ptr<Cochlea> _cochlea;
    RenderStyleDict _render_style;  // what the canvas was last given
    PieceViewerWidget* _canvas = nullptr;
    FileActions* _file_actions = nullptr;
    ImageActions* _image_actions = nullptr;
    CanvasActions* _canvas_actions = nullptr;
    QLabel* _mode_label = nullptr;  // the canvas's mode, until the footer shows it
};
