#pragma once
// The main window's workbenches as pages of its central stacked widget, one
// checkable entry each in the "Workbench" menu. Only the shown page asks for
// room: the annotation docks share the width beside the canvas, not beside
// the widest hidden workbench.
#include <QObject>
#include <QPointer>
#include <QSizePolicy>
#include <QString>
#include <utility>
#include <vector>

class QActionGroup;
class QMainWindow;
class QMenu;
class QStackedWidget;
class QWidget;

class WorkbenchPages : public QObject {
    Q_OBJECT
public:
    // The stack, in a scroll area, becomes the window's central widget with
    // first_page shown.
    WorkbenchPages(QMainWindow* window, QWidget* first_page, const QString& first_title);

    void add_page(const QString& title, QWidget* page);
    QStackedWidget* stack() const { return _stack; }
    QMenu* menu() const { return _menu; }

private:
    void _size_by_shown_page();

    QStackedWidget* _stack;
    std::vector<std::pair<QPointer<QWidget>, QSizePolicy>> _policies;  // each page's own
    QMenu* _menu;
    QActionGroup* _group;
};
