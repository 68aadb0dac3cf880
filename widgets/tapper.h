#pragma once
// The push button of every panel. Its whole look is one style sheet that the
// button writes for itself; the warning and danger variants make that face
// transparent and paint hazard stripes around a white face underneath.
#include <QColor>
#include <QPushButton>
#include <QString>

#include "widgets/warning_stripes.h"

class TPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit TPushButton(QWidget* parent = nullptr);
    explicit TPushButton(const QString& text, QWidget* parent = nullptr);

    // Each setter restyles at once, every time it is called.
    TPushButton* setWarningButton(bool val);
    TPushButton* setDangerButton(bool val);
    void setBackgroundColor(const QColor& color);
    QColor getBackgroundColor() const;
    void resetBackgroundColor();
    void setBorder(const QString& width, const QString& color);

    // Black text on a face of this colour, else white.
    static bool is_black_text_visible(int r, int g, int b);

    // Never both true; change them through the setters so the look follows.
    bool warning_button = false;
    bool danger_button = false;
    const QColor _default_background_color = QColor(255, 255, 255);
    QColor background_color = QColor(255, 255, 255);
    QString border_width = QStringLiteral("1px");
    QString border_color = QStringLiteral("black");

public slots:
    // Hides QWidget::setDisabled so that the text colour follows the new state;
    // a change of the enabled state by any other way keeps the last style.
    void setDisabled(bool disabled);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _init();
    void _set_style();
    void _paint_warning();
    void _paint_danger();
    void _paint_marked_face(const QColor& first, const QColor& second);
};
