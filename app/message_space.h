#pragma once
// Room for the status bar's messages. A temporary message is drawn left of
// the first permanent widget, and the footer is one that stretches over the
// whole bar, so without this room no message would ever be seen.
class QStatusBar;

void keep_message_space(QStatusBar* status_bar, int width = 230);
