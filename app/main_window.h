#pragma once
// The application shell's main window: it owns the cochlea being annotated,
// creates the panels and wires their signals. It holds no subsystem logic.
#include <QMainWindow>
#include <memory>

class Cochlea;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

private:
    std::shared_ptr<Cochlea> _cochlea;
};
