#pragma once
// Room for the status bar's messages. A temporary message is drawn left of
// the first permanent widget, and the footer is one that stretches over the
// whole bar, so without this room no message would ever be seen. A message
// wider than the room takes what it needs, up to what the footer can give
// (it keeps what it cannot do without), until a shorter message (or none)
// shows. A message wider even than that is shown shortened in the middle,
// whole in its tool tip.
class QStatusBar;
class QWidget;

void keep_message_space(QStatusBar* status_bar, QWidget* footer, int width = 230);
