#include "app/workbench_pages.h"

#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>

WorkbenchPages::WorkbenchPages(QMainWindow* window, QWidget* first_page, const QString& first_title)
    : QObject(window),
      _stack(new QStackedWidget(window)),
      _menu(window->menuBar()->addMenu(tr("Workbench"))),
      _group(new QActionGroup(this)) {
    _group->setExclusive(true);
    window->setCentralWidget(_stack);
    add_page(first_title, first_page);
}

void WorkbenchPages::add_page(const QString& title, QWidget* page) {
    const int index = _stack->addWidget(page);
    QAction* action = _menu->addAction(title);
    action->setCheckable(true);
    action->setChecked(index == _stack->currentIndex());
    _group->addAction(action);
    connect(action, &QAction::triggered, _stack, [this, page] { _stack->setCurrentWidget(page); });
}
