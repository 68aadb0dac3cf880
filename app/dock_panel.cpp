/*
 * Wraps a dock's panel in a new scroll area that owns it, returned without a parent for the caller
 * to place.
 */
#include "app/dock_panel.h"

#include <QFrame>
#include <QScrollArea>

namespace tarnel::shell {

QWidget* scrolling_panel(QWidget* panel, Qt::ScrollBarPolicy horizontal) {
    auto* view = new QScrollArea();
    view->setWidget(panel);
    view->setWidgetResizable(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(horizontal);
    return view;
}

}  // namespace tarnel::shell
