// The evaluation panel's conversions and texts.
#include "gui/inference_panel.h"

namespace tarnel::inference {

// With no '/' lastIndexOf gives -1, so mid(0) returns the whole text. For "a/b" the index is 1 and
// mid(2) gives "b"; for "a/" nothing is left after it.
QString base_name(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

// Formats the colour first, 255, 0, 0 as "rgb(255, 0, 0)", then puts it into the sheet's single
// %1. That place is in the checked rule only, so an unchecked indicator stays transparent. A
// further percent sign followed by a digit in the sheet would be read by arg as another place
// marker.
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
