// The style record in its map forms: the default record, the checks of a
// record given to the panel, and the panel's style sheets.
#include <QColor>

#include "gui/palette_panel.h"
#include "gui/record_values.h"
#include "platform/colors.h"
#include "utils/errors.h"
#include "widgets/spin_box_style.h"

namespace tarnel::palette {

QVariantMap default_style() {
    using tarnel::colors::qcolor_to_hex;
    QVariantMap style;
    style.insert("ihc_color", "#ff00ff");
    style.insert("ohc_color", "#ffff00");
    style.insert("cell_transparency", 50);
    style.insert("eval_region_color", "#c8c8c8");
    style.insert("eval_region_stroke", 1);
    style.insert("eval_region_transparency", 100);
    style.insert("ihc_stroke", 1);
    style.insert("ohc_stroke", 1);
    style.insert("ihc_transparency", 50);
    style.insert("ohc_transparency", 50);
    style.insert("basal_point_color", QString::fromStdString(qcolor_to_hex(QColor(55, 126, 184))));
    style.insert("apex_point_color", QString::fromStdString(qcolor_to_hex(QColor(228, 26, 27))));
    style.insert("freq_line_stroke", 2);
    style.insert("freq_line_color", QString::fromStdString(qcolor_to_hex(QColor(255, 255, 255, 255))));
    return style;
}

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

void check_style_record(const QVariantMap& record) {
    static const char* const keys[] = {"ihc_color", "ohc_color", "ihc_stroke", "ohc_stroke", "ihc_transparency",
                                       "ohc_transparency"};
    for (const char* key : keys)
        if (!record.contains(key)) throw tarnel::KeyError(key);
    for (const char* key : {"ihc_stroke", "ohc_stroke", "ihc_transparency", "ohc_transparency"})
        if (!tarnel::records::whole_number(record.value(key)))
            throw tarnel::TypeError(std::string(key) + " must be a whole number");
    for (const char* key : {"ihc_color", "ohc_color"}) {
        const QVariant& v = record.value(key);
        if (v.typeId() != QMetaType::QString) throw tarnel::ValueError(std::string(key) + " must be a colour text");
        tarnel::colors::hex_to_qcolor(v.toString().toStdString());
    }
}

int shown_percent(const QVariantMap& record, int transparency) {
    if (record.contains(QStringLiteral("cell_transparency"))) return transparency;
    return tarnel::records::alpha_to_percent(transparency);
}

}  // namespace tarnel::palette
