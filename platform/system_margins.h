#pragma once
// Margins and sizes that differ on macOS. `product_type` is the text
// QSysInfo::productType() gives; only exactly "macos" counts as macOS.
#include <string_view>

namespace tarnel {

constexpr int for_system(std::string_view product_type, int on_macos, int elsewhere) {
    return product_type == "macos" ? on_macos : elsewhere;
}

}  // namespace tarnel
