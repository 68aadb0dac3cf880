#include "gui/slide_card/slide_card_texts.h"

#include <cmath>

#include "utils/text_form.h"

namespace tarnel::slide_card {

std::string format_bytes(double num, std::string_view suffix) {
    for (const char* unit : {"", "K", "M", "G", "T", "P", "E", "Z"}) {
        if (std::fabs(num) < 1024.0) {
            // "%3.1f": one decimal always makes three characters or more.
            return text::fixed(num, 1) + unit + std::string(suffix);
        }
        num /= 1024.0;
    }
    return text::fixed(num, 1) + "Yi" + std::string(suffix);
}

std::string frequency_text(std::optional<double> khz) {
    if (!khz || *khz == 0.0) return "NOTSET";
    return text::fixed(*khz, 2);  // "%02.2f": two decimals always exceed the width
}

}  // namespace tarnel::slide_card
