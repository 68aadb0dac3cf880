// The evaluation panel's conversions and texts.
#include <algorithm>
#include <cmath>

#include "gui/inference_panel.h"
#include "utils/errors.h"

namespace tarnel::inference {

int slider_position(double hundredths, int lo, int hi) {
    if (!std::isfinite(hundredths)) throw tarnel::ValueError("threshold must be a finite number");
    // Clamped before the conversion: truncating a value beyond int is undefined.
    return static_cast<int>(std::trunc(std::clamp(hundredths, static_cast<double>(lo), static_cast<double>(hi))));
}

QString base_name(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

QString channel_style(int red, int green, int blue) {
    const QString color = QStringLiteral("rgb(%1, %2, %3)").arg(red).arg(green).arg(blue);
    return QStringLiteral(
               "\n"
               "        QCheckBox{\n"
               "            font: 12px; \n"
               "        }\n"
               "        QCheckBox::indicator{\n"
               "            width: 10px;\n"
               "            height: 10px;\n"
               "            background-color: rgba(0,0,0,0); \n"
               "            border: 1px solid black;\n"
               "            border-radius: 0px;\n"
               "            margin: 3px, 3px, 0px, 0px;\n"
               "        }\n"
               "        QCheckBox::indicator::checked{\n"
               "            width: 10px;\n"
               "            height: 10px;\n"
               "            background-color: %1; \n"
               "            border: 1px solid black;\n"
               "            border-radius: 0px;\n"
               "            margin: 3px, 3px, 0px, 0px;\n"
               "            }\n"
               "        ")
        .arg(color);
}

}  // namespace tarnel::inference
