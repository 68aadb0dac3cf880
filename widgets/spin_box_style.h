#pragma once
// The panels' spin boxes: borderless, without margin, on a transparent ground.
#include <QString>

// The style sheet of such a spin box of the kind `selector` names
// ("QSpinBox", "QDoubleSpinBox"), with 3 px of padding for its arrows. The
// ground is a transparent white, not a transparent black: Fusion draws the
// arrow buttons in shades of the ground, and shades of a transparent black
// come out as solid black blocks that hide the arrows.
inline QString transparent_spin_box_style(const QString& selector) {
    return selector + QStringLiteral(
                          "{ padding-right: 3px; /* make room for the arrows */ border-width: 0px; "
                          "background-color: rgba(255,255,255,0); margin: 0px 0px 0px 0px; }");
}
