// The style record in map form and the panel's style sheets.
#include "gui/palette_panel.h"
#include "gui/record_values.h"
#include "utils/errors.h"
#include "widgets/spin_box_style.h"

namespace tarnel::palette {

QString spinbox_style() { return transparent_spin_box_style(QStringLiteral("QSpinBox")); }

QString panel_style(const QString& checked_color) {
    return QStringLiteral(
               "QLabel { font: 10px;}\n"
               "QCheckBox{ font: bold 8px; }\n"
               "QCheckBox::indicator{ width: 8px; height: 8px; background-color: rgba(255,255,255,0); "
               "border: 1px solid black; border-radius: 0px; margin: 3px, 3px, 0px, 0px; }\n"
               "QCheckBox::indicator::checked{ width: 8px; height: 8px; background-color: %1; "
               "border: 1px solid black; border-radius: 0px; margin: 3px, 3px, 0px, 0px; }")
        .arg(checked_color);
}

// QVariantMap iterates in sorted key order, so a record that has passed through a map comes back
// with apex_point_color ahead of ihc_color, whatever order it was built in.
StyleRecord style_record_from_map(const QVariantMap& map) {
    StyleRecord record;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const std::string key = it.key().toStdString();
        // Asks for the stored type, not whether it converts to text, since a QVariant holding a
        // number converts too. A text such as "12" therefore stays text.
        if (it.value().typeId() == QMetaType::QString)
            record.insert_or_assign(key, it.value().toString().toStdString());
        else if (const auto n = tarnel::records::whole_number(it.value()))
            record.insert_or_assign(key, *n);
        else
            throw tarnel::TypeError(key + " must be a colour text or a whole number");
    }
    return record;
}

// The insertion order of the record is lost here, as the map sorts its keys. A value is either an
// int or a string, so whatever is not an int can be read as a string.
QVariantMap to_map(const StyleRecord& record) {
    QVariantMap map;
    for (const auto& [key, value] : record)
        map.insert(QString::fromStdString(key),
                   std::holds_alternative<int>(value) ? QVariant(std::get<int>(value))
                                                      : QVariant(QString::fromStdString(std::get<std::string>(value))));
    return map;
}

}  // namespace tarnel::palette
