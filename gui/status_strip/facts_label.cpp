/*
 * Shows a line made of two parts and, when the width runs out, shortens the first so that the
 * second stays readable. show_parts keeps the parts apart and also joins them as the label's text.
 * Each paint then asks shown_text what fits and leaves the drawing to QLabel if nothing was cut.
 */
#include "gui/status_strip/facts_label.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace tarnel::status_strip {

namespace {
// Between the shortened facts and the counts.
const QString kGap = QStringLiteral(" ");
const QString kShortened = QStringLiteral("…");
}  // namespace

FactsLabel::FactsLabel() : QLabel(QString()) {}

void FactsLabel::show_parts(const QString& facts, const QString& counts) {
    _facts = facts;
    _counts = counts;
    setText(facts + counts);
    setToolTip(text());
    updateGeometry();
}

QString FactsLabel::shown_text() const {
    const QFontMetrics metrics = fontMetrics();
    const int room = contentsRect().width();
    if (metrics.horizontalAdvance(text()) <= room) return text();
    // Negative once the gap and the counts alone overfill the label; the facts then get a width of
    // zero, and an empty result is replaced by the mark.
    const int for_facts = room - metrics.horizontalAdvance(kGap + _counts);
    const QString facts = metrics.elidedText(_facts, Qt::ElideRight, std::max(for_facts, 0));
    return (facts.isEmpty() ? kShortened : facts) + kGap + _counts;
}

QSize FactsLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    const int width = metrics.horizontalAdvance(kShortened + kGap + _counts) + margins.left() + margins.right();
    // Capped at the preferred width, which is the smaller one when the facts are narrower than the
    // mark and gap.
    return {std::min(width, QLabel::sizeHint().width()), QLabel::minimumSizeHint().height()};
}

void FactsLabel::paintEvent(QPaintEvent* event) {
    const QString shown = shown_text();
    if (shown == text()) return QLabel::paintEvent(event);
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

}  // namespace tarnel::status_strip
