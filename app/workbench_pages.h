#pragma once
// The main window's workbenches as pages of its central stacked widget, one
// checkable entry each in the "Workbench" menu.
#include <QObject>
#include <QString>

class QActionGroup;
class QMainWindow;
class QMenu;
class QStackedWidget;
class QWidget;

class WorkbenchPages : public QObject {
    Q_OBJECT
public:
    // The stack becomes the window's central widget with first_page shown.
    WorkbenchPages(QMainWindow* window, QWidget* first_page, const QString& first_title);

    void add_page(const QString& title, QWidget* page);
    QStackedWidget* stack() const { return _stack; }
    QMenu* menu() const { return _menu; }

private:
    QStackedWidget* _stack;
    QMenu* _menu;
    QActionGroup* _group;
};
