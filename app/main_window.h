#pragma once
// The application shell's main window: it owns the cochlea being annotated,
// creates the panels and wires their signals. It holds no subsystem logic.
#include <QMainWindow>
#include <QStringList>
#include <memory>

class Cochlea;
class QLabel;
class PieceViewerWidget;
class ImageActions;
class CanvasActions;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens image files as pieces, as "Open image…" does.
    void openImages(const QStringList& paths);

    PieceViewerWidget* canvas() const { return _canvas; }

private:
    std::shared_ptr<Cochlea> _cochlea;
    PieceViewerWidget* _canvas = nullptr;
    ImageActions* _image_actions = nullptr;
    CanvasActions* _canvas_actions = nullptr;
    QLabel* _mode_label = nullptr;  // the canvas's mode, until the footer shows it
};
