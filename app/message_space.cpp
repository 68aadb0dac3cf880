#include "app/message_space.h"

#include <QEvent>
#include <QLabel>
#include <QSizeGrip>
#include <QSizePolicy>
#include <QStatusBar>
#include <QWidget>
#include <algorithm>

#include "widgets/plain_text.h"

namespace {

// Beside the text, the bar's own margins around a message.
constexpr int kMessageMargin = 16;
// Where the bar draws a message: from this far into it to this short of
// its first permanent widget.
constexpr int kMessageInset = 6;
constexpr int kMessageGap = 2;

// The bar clips a message at the first widget right of it; where the message
// is wider than that, this label is laid over the bar's own text and shows
// it shortened in the middle instead, so its start and its end (a file's
// name) stay readable. The whole text is its tool tip.
class ShortenedMessage : public QLabel {
public:
    explicit ShortenedMessage(QStatusBar* bar) : QLabel(bar), _bar(bar) {
        setObjectName("message_shortened");
        setAutoFillBackground(true);
        setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        tarnel::show_as_plain_text(*this);
        hide();
    }

    // Shows the bar's message shortened when it is wider than its room.
    // Showing and placing the label lays the bar out again, which moves the
    // footer and asks here anew: that ask is answered after this one, with
    // the bar as it is then.
    void follow(QWidget* space) {
        if (_following) {
            _again = true;
            return;
        }
        _following = true;
        for (int round = 0; round < 4; ++round) {
            _again = false;
            _place(space);
            if (!_again) break;
        }
        _following = false;
    }

private:
    void _place(QWidget* space) {
        const QString text = _bar->currentMessage();
        const QRect room = _message_room(space);
        const QFontMetrics metrics = _bar->fontMetrics();
        if (text.isEmpty() || room.width() <= 0 || metrics.horizontalAdvance(text) <= room.width()) {
            hide();
            return;
        }
        setText(metrics.elidedText(QString(text).replace('\n', ' '), Qt::ElideMiddle, room.width()));
        setToolTip(tarnel::plain_tool_tip(text));
        setGeometry(room);
        show();
        raise();
    }

    // As the bar finds it: from the inset to the first widget shown right of
    // the space, less the gap.
    QRect _message_room(QWidget* space) const {
        int right = _bar->width() - 2 * kMessageInset;
        for (QWidget* child : _bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child != this && child != space && child->isVisible() && !qobject_cast<QSizeGrip*>(child) &&
                child->x() > space->x())
                right = std::min(right, child->x() - kMessageGap);
        return QRect(kMessageInset, 0, right - kMessageInset, _bar->height());
    }

    QStatusBar* _bar;
    bool _following = false;
    bool _again = false;
};

// Lays the shortened message out again whenever the bar or its widgets move.
class MessageFollower : public QObject {
public:
    MessageFollower(QStatusBar* bar, QWidget* space, ShortenedMessage* shortened)
        : QObject(bar), _space(space), _shortened(shortened) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show || type == QEvent::Hide ||
            type == QEvent::LayoutRequest)
            _shortened->follow(_space);
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* _space;
    ShortenedMessage* _shortened;
};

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
    auto* shortened = new ShortenedMessage(status_bar);
    auto* follower = new MessageFollower(status_bar, space, shortened);
    status_bar->installEventFilter(follower);
    if (footer) footer->installEventFilter(follower);
    QObject::connect(status_bar, &QStatusBar::messageChanged, space,
                     [status_bar, space, footer, width, shortened](const QString& text) {
                         const int needed = status_bar->fontMetrics().horizontalAdvance(text) + kMessageMargin;
                         // Never more than the footer can give: the window
                         // must not grow for a message, and the footer keeps
                         // what it cannot do without (its counts among them).
                         const int spare = status_bar->width() - kMessageMargin -
                                           (footer ? footer->minimumSizeHint().width() : 0);
                         space->setMinimumWidth(std::max(width, std::min(needed, spare)));
                         shortened->follow(space);
                     });
}
