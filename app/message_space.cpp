#include "app/message_space.h"

#include <QSizePolicy>
#include <QStatusBar>
#include <QWidget>
#include <algorithm>

namespace {

// Beside the text, the bar's own margins around a message.
constexpr int kMessageMargin = 16;

}  // namespace

void keep_message_space(QStatusBar* status_bar, QWidget* footer, int width) {
    auto* space = new QWidget(status_bar);
    space->setObjectName("message_space");
    space->setMinimumWidth(width);
    // A message hides the bar's ordinary widgets; this one keeps its room
    // then, which is where the message is drawn.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setRetainSizeWhenHidden(true);
    space->setSizePolicy(policy);
    status_bar->insertWidget(0, space, 0);
    QObject::connect(status_bar, &QStatusBar::messageChanged, space,
                     [status_bar, space, footer, width](const QString& text) {
                         const int needed = status_bar->fontMetrics().horizontalAdvance(text) + kMessageMargin;
                         // Never more than the footer can give: the window
                         // must not grow for a message.
                         const int spare = status_bar->width() - kMessageMargin -
                                           (footer ? footer->minimumSizeHint().width() : 0);
                         space->setMinimumWidth(std::max(width, std::min(needed, spare)));
                     });
}
