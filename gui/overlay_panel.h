#pragma once
// The render hint panel: five check boxes choose which annotation layers the
// canvas draws. Every click emits the whole hint record; an unusual choice is
// marked with the warning frame, a choice that shows almost nothing with the
// error stripes.
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include "gui/render_panel_rules.h"

class QCheckBox;

namespace tarnel::overlay {

QString checkbox_style(const QString& checked_color);

}  // namespace tarnel::overlay

class RenderHintWidget : public QWidget {
    Q_OBJECT
public:
    // Emits the first record before it returns (no receiver can hear it).
    RenderHintWidget();

    QCheckBox* box_hint = nullptr;
    QCheckBox* diag_hint = nullptr;
    QCheckBox* eval_region_hint = nullptr;
    QCheckBox* freq_region_hint = nullptr;
    QCheckBox* synapse_hint = nullptr;
    bool _warning = false;
    bool _error = false;
    int _alpha = 255;

signals:
    void renderHintChanged(const QVariantMap& hint);

public slots:
    void emit_render_hint_dict();
    // Checks the five boxes as the record says ("box", "diagnostic",
    // "eval_region", "freq_region", "synapse"; a key it lacks is unchecked),
    // then emits the record as a click would.
    void set_hint_dict(const QVariantMap& hint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantMap _construct_render_hint_dict();
    QCheckBox* _click_and_link(QCheckBox* w);
    QString _get_checkbox_style(const QString& color) const;
};
