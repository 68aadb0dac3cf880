#pragma once
// Colour texts and QColor: the render settings travel as texts ("#rrggbb")
// between the render panels, the canvas and the annotation document.
#include <QColor>
#include <string>
#include <string_view>

#include "platform/color_text.h"

namespace tarnel::colors {

// The tool groups' colours. RED and BLUE are the canvas's apex and basal
// points; GRAY is light enough to keep black text on the move tool.
inline const QColor BLACK{0, 0, 0};
inline const QColor RED{228, 26, 27};
inline const QColor BLUE{55, 126, 184};
inline const QColor GREEN{78, 175, 74};
inline const QColor ORANGE{255, 127, 0};
inline const QColor GRAY{190, 190, 190};

// "#rrggbb" (opaque) or "#rrggbbaa", hexadecimal digits in either case.
// ValueError for any other text.
QColor hex_to_qcolor(std::string_view text);

// "#rrggbb" in lower case for an opaque colour, "#rrggbbaa" otherwise, so
// that hex_to_qcolor gives the same colour back. ValueError for an invalid colour.
std::string qcolor_to_hex(const QColor& color);


}  // namespace tarnel::colors
