#pragma once
// The footer's label of image facts and counts. Where it is given less room
// than its text needs, the facts give way (shortened at their end) and the
// counts stay whole; its text is always the whole line, and so is its tool tip.
#include <QLabel>
#include <QString>

namespace tarnel::status_strip {

class FactsLabel : public QLabel {
public:
    FactsLabel();

    // The text becomes facts immediately followed by counts.
    void show_parts(const QString& facts, const QString& counts);
    // What is drawn in the label's present width.
    QString shown_text() const;

    // Room for the counts whole and a shortened mark before them.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _facts;
    QString _counts;
};

}  // namespace tarnel::status_strip
