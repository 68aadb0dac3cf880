/*
 * A push button whose look comes from a style sheet rebuilt from its colours, border, enabled
 * state and two marking flags. The setters store their value first and then call _set_style, which
 * reads all of that state. For a marked button the sheet's background is fully transparent, and
 * paintEvent draws stripes and a white face before the base class adds border and text.
 */
#include "widgets/tapper.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QSizePolicy>

TPushButton::TPushButton(QWidget* parent) : QPushButton(parent) { _init(); }

TPushButton::TPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) { _init(); }

void TPushButton::_init() {
    // Preferred, not QPushButton's Fixed height: layouts may stretch the button.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _set_style();
}

// The other flag is cleared whatever val is, so at most one marking is active and
// setWarningButton(false) also ends a danger marking. Returns the button itself so that calls can
// be chained.
TPushButton* TPushButton::setWarningButton(bool val) {
    danger_button = false;
    warning_button = val;
    _set_style();
    return this;
}

TPushButton* TPushButton::setDangerButton(bool val) {
    warning_button = false;
    danger_button = val;
    _set_style();
    return this;
}

// Only red, green and blue of the colour reach the sheet; its alpha is ignored, since _set_style
// picks 0 or 255 itself.
void TPushButton::setBackgroundColor(const QColor& color) {
    background_color = color;
    _set_style();
}

QColor TPushButton::getBackgroundColor() const { return background_color; }

void TPushButton::resetBackgroundColor() {
    background_color = _default_background_color;
    _set_style();
}

// Both texts go into the sheet unchanged, so they must be valid style-sheet values, such as "2px"
// and "black".
void TPushButton::setBorder(const QString& width, const QString& color) {
    border_color = color;
    border_width = width;
    _set_style();
}

void TPushButton::setDisabled(bool disabled) {
    // The state has to change before the sheet is rebuilt, because _set_style picks the text
    // colour from isEnabled().
    QWidget::setDisabled(disabled);
    _set_style();
}

bool TPushButton::is_black_text_visible(int r, int g, int b) {
    // The weights add up to 1, so luma stays within 0 to 255. Grey (200, 200, 200) gives 200 and
    // black text; pure red gives about 76 and white text.
    const double luma = r * 0.299 + g * 0.587 + b * 0.114;
    return luma > 186;
}

void TPushButton::_set_style() {
    // The marked variants show the stripes painted below the style-sheet face.
    const int alpha = (warning_button || danger_button) ? 0 : 255;
    const int r = background_color.red();
    const int g = background_color.green();
    const int b = background_color.blue();
    const QString text_color = is_black_text_visible(r, g, b) ? QStringLiteral("black") : QStringLiteral("white");
    const QString face = QStringLiteral("rgba(%1, %2, %3, %4)").arg(r).arg(g).arg(b).arg(alpha);
    const QString shown_text_color = isEnabled() ? text_color : QStringLiteral("rgba(0,0,0,100)");

    const QString outer(24, QLatin1Char(' '));
    const QString inner(28, QLatin1Char(' '));
    QString sheet = QStringLiteral("\n");
    const auto line = [&](const QString& indent, const QString& content) { sheet += indent + content + QLatin1Char('\n'); };
    // Qt matches this selector against the meta-object class name, so renaming the class means
    // changing it here and in the pressed rule.
    line(outer, QStringLiteral("TPushButton {"));
    line(inner, QStringLiteral("background-color: %1;").arg(face));
    line(inner, QStringLiteral("border-style: outset;"));
    line(inner, QStringLiteral("border-width: %1;").arg(border_width));
    line(inner, QStringLiteral("border-color: %1;").arg(border_color));
    line(inner, QStringLiteral("font: bold;"));
    line(inner, QStringLiteral("color: %1;").arg(shown_text_color));
    line(inner, QStringLiteral("margin: 0px;"));
    line(inner, QStringLiteral("}"));
    line(outer, QStringLiteral("TPushButton:pressed {"));
    // Uses the same alpha as the normal face, so a marked button keeps its stripes visible while
    // pressed.
    line(inner, QStringLiteral("background-color: rgba(200,200,200,%1);").arg(alpha));
    line(inner, QStringLiteral("border-style: outset;"));
    line(inner, QStringLiteral("border-width: 2px;"));
    line(inner, QStringLiteral("border-color: black;"));
    line(inner, QStringLiteral("margin: 0px;"));
    line(inner, QStringLiteral("padding: 2px;"));
    line(inner, QStringLiteral("}"));
    sheet += outer;

    // The same sheet again would only repolish the button: the cards set
    // their buttons' colours on every refresh, as after each threshold step.
    if (sheet != styleSheet()) setStyleSheet(sheet);
    // Needed even when the sheet is unchanged: switching from warning to danger leaves the alpha
    // at 0 and the text of the sheet the same, yet the stripes must be repainted.
    update();
}

void TPushButton::paintEvent(QPaintEvent* event) {
    // Stripes and white face first; the base painting puts the style-sheet
    // border and the text on top of them.
    _paint_warning();
    _paint_danger();
    QPushButton::paintEvent(event);
}

void TPushButton::_paint_warning() {
    if (!warning_button) return;
    _paint_marked_face(QColor(240, 200, 43, 255), QColor(0, 0, 0, 255));
}

void TPushButton::_paint_danger() {
    if (!danger_button) return;
    _paint_marked_face(QColor(255, 0, 0, 255), QColor(255, 255, 255, 255));
}

void TPushButton::_paint_marked_face(const QColor& first, const QColor& second) {
    // The painter ends on return, before the base painting opens its own.
    QPainter painter(this);
    paint_warning_stripes(painter, first, second);

    QPen face_pen;
    face_pen.setColor(QColor(255, 255, 255, 255));
    face_pen.setWidth(0);
    painter.setPen(face_pen);

    const int w = width();
    const int h = height();
    QPainterPath path;
    // Leaves a 3 px frame of stripes on each side: a 100 by 30 button gets a white face of 94 by
    // 24.
    path.addRect(QRectF(3, 3, w - 6, h - 6));
    painter.fillPath(path, QColor(255, 255, 255));
    painter.drawPath(path);
}
