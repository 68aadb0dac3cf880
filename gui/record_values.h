#pragma once
// Reading values of render records in their map form. Shared by the canvas's
// record conversions and the render style panel, which must agree on what
// counts as a stroke or transparency and on how percent maps onto alpha.
#include <QVariant>
#include <algorithm>
#include <climits>
#include <optional>

#include "utils/rounding.h"

namespace tarnel::records {

// The int a map value stands for: a whole number within int's range, never a
// flag or a text (a document may hold 1 as 1.0).
inline std::optional<int> whole_number(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool || v.typeId() == QMetaType::QString) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !(d >= INT_MIN && d <= INT_MAX) || d != static_cast<int>(d)) return std::nullopt;
    return static_cast<int>(d);
}

// The panel shows transparencies in percent; records and the canvas hold alpha.
inline int percent_to_alpha(int percent) { return static_cast<int>(tarnel::round_half_even(percent / 100.0 * 255.0)); }

// An alpha outside 0..255 counts as its nearest bound.
inline int alpha_to_percent(int alpha) {
    return static_cast<int>(tarnel::round_half_even(std::clamp(alpha, 0, 255) * 100.0 / 255.0));
}

}  // namespace tarnel::records
