#include "app/workbench_pages.h"

#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QStackedWidget>

WorkbenchPages::WorkbenchPages(QMainWindow* window, QWidget* first_page, const QString& first_title)
    : QObject(window),
      _stack(new QStackedWidget(window)),
      _menu(window->menuBar()->addMenu(tr("Workbench"))),
      _group(new QActionGroup(this)) {
    _group->setExclusive(true);
    // A page that needs more room than the window has scrolls: the window
    // never grows to the shown page's minimum.
    auto* room = new QScrollArea(window);
    room->setFrameShape(QFrame::NoFrame);
    room->setWidgetResizable(true);
    room->setWidget(_stack);
    window->setCentralWidget(room);
    connect(_stack, &QStackedWidget::currentChanged, this, [this] { _size_by_shown_page(); });
    add_page(first_title, first_page);
}

void WorkbenchPages::add_page(const QString& title, QWidget* page) {
    _policies.emplace_back(page, page->sizePolicy());
    const int index = _stack->addWidget(page);
    _size_by_shown_page();
    QAction* action = _menu->addAction(title);
    action->setCheckable(true);
    action->setChecked(index == _stack->currentIndex());
    _group->addAction(action);
    connect(action, &QAction::triggered, _stack, [this, page] { _stack->setCurrentWidget(page); });
}

void WorkbenchPages::_size_by_shown_page() {
    // A stack is as large as its largest page; a hidden page that ignores
    // its size hints asks for nothing.
    for (const auto& [page, policy] : _policies) {
        if (!page) continue;
        if (page == _stack->currentWidget())
            page->setSizePolicy(policy);
        else
            page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
}
