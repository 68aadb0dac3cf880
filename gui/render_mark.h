#pragma once
// The mark both render panels paint under their controls: a frame of orange
// and grey hazard stripes for a warning, translucent red and white stripes over
// the whole panel for an error.
class QWidget;

// Opens a painter on `widget`, paints the mark that the flags select (nothing
// when neither is set; the warning colours win when both are) and ends it.
// `alpha` is the alpha of the two warning colours.
void paint_render_mark(QWidget& widget, bool warning, bool error, int alpha);
