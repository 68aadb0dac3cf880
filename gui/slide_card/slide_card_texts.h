#pragma once
// The piece card's number texts, without widgets.
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::slide_card {

// A byte count in binary units with one decimal: 1536 -> "1.5KB",
// 1048575 -> "1024.0KB", 2^80 -> "1.0YiB"; the sign is kept.
std::string format_bytes(double num, std::string_view suffix = "B");

// "NOTSET" for none or zero, else two decimals: 4.567 -> "4.57".
std::string frequency_text(std::optional<double> khz);

}  // namespace tarnel::slide_card
