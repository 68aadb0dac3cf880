#include "app/message_space.h"

#include <QSizePolicy>
#include <QStatusBar>
#include <QWidget>

void keep_message_space(QStatusBar* status_bar, int width) {
    auto* space = new QWidget(status_bar);
    space->setObjectName("message_space");
    space->setMinimumWidth(width);
    // A message hides the bar's ordinary widgets; this one keeps its room
    // then, which is where the message is drawn.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setRetainSizeWhenHidden(true);
    space->setSizePolicy(policy);
    status_bar->insertWidget(0, space, 0);
}
