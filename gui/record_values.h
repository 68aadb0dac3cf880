#pragma once
// Reading values of render records in their map form. Shared by the canvas's
// record conversions and the render style panel, which must agree on what
// counts as a stroke or transparency and on how percent maps onto alpha.
#include <QVariant>
#include <climits>
#include <optional>

#include "gui/alpha_percent.h"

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

}  // namespace tarnel::records
