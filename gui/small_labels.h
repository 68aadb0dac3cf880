#pragma once
// The information panels draw every label 10 pixels high.

namespace tarnel {

inline constexpr const char* small_label_style = "QLabel { font: 10px; }";

}  // namespace tarnel
