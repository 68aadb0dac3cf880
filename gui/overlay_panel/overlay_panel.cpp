/*
 * Turns five check boxes into one record of flags and a mark painted behind them. A click, or a
 * record handed to set_hint_dict, ends in emit_render_hint_dict, which reads the boxes, emits the
 * record and asks for a repaint. Building the record also sets _warning and _error, and paintEvent
 * draws from those two, so the mark shows the choice as it was at the last emission.
 */
#include "gui/overlay_panel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QSysInfo>

#include "gui/render_mark.h"

namespace tarnel::overlay {

QString checkbox_style(const QString& checked_color) {
    const int margin = 3;
    const QString margins = QStringLiteral("margin: %1ex, %1ex, 0ex, 0ex;").arg(margin);
    // Both texts go in by one arg call: %1 becomes "margin: 3ex, 3ex, 0ex, 0ex;" in both indicator
    // rules, %2 the colour in the checked rule alone.
    return QStringLiteral(
               "QCheckBox{ font: 10px; }\n"
               "QCheckBox::indicator{ width: 8px; height: 8px; background-color: rgba(255,255,255,0); "
               "border: 1px solid black; border-radius: 0px; %1 }\n"
               "QCheckBox::indicator::checked{ width: 8px; height: 8px; background-color: %2; "
               "border: 1px solid black; border-radius: 0px; %1 }")
        .arg(margins, checked_color);
}

}  // namespace tarnel::overlay

RenderHintWidget::RenderHintWidget() : QWidget() {
    box_hint = _click_and_link(new QCheckBox("BOX"));
    // Linked by hand, without the click, so this box starts unchecked while the other four start
    // checked; hint_state rates that choice Plain.
    diag_hint = new QCheckBox("DIAGNOSTIC");
    connect(diag_hint, &QCheckBox::clicked, this, [this] { emit_render_hint_dict(); });
    eval_region_hint = _click_and_link(new QCheckBox("EVAL REGION"));
    freq_region_hint = _click_and_link(new QCheckBox("FREQ REGION"));
    synapse_hint = _click_and_link(new QCheckBox("SYNAPSE"));

    auto* layout = new QGridLayout();
    layout->addWidget(box_hint, 0, 0);
    layout->addWidget(synapse_hint, 0, 2);
    layout->addWidget(eval_region_hint, 1, 0);
    layout->addWidget(freq_region_hint, 1, 2);
    layout->addWidget(diag_hint, 2, 0);
    layout->setContentsMargins(10, 10, 10, 10);
    _warning = false;
    _error = false;
    _alpha = 255;
    setLayout(layout);
    setFixedHeight(QSysInfo::productType() == QLatin1String("macos") ? 50 : 65);
    QSizePolicy policy = sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Fixed);
    setSizePolicy(policy);
    setStyleSheet(_get_checkbox_style("rgba(114, 254, 0, 255)"));
    // Must come after all five boxes exist, since building the record reads each of them.
    emit_render_hint_dict();
}

QCheckBox* RenderHintWidget::_click_and_link(QCheckBox* w) {
    // Clicked before it is connected, so starting checked emits nothing.
    w->click();
    // Listens to clicked, which setChecked does not emit; set_hint_dict relies on this to change
    // five boxes and still emit once.
    connect(w, &QCheckBox::clicked, this, [this] { emit_render_hint_dict(); });
    return w;
}

QString RenderHintWidget::_get_checkbox_style(const QString& color) const {
    return tarnel::overlay::checkbox_style(color);
}

QVariantMap RenderHintWidget::_construct_render_hint_dict() {
    const bool b = box_hint->checkState() == Qt::Checked, d = diag_hint->checkState() == Qt::Checked,
               e = eval_region_hint->checkState() == Qt::Checked, f = freq_region_hint->checkState() == Qt::Checked,
               s = synapse_hint->checkState() == Qt::Checked;
    QVariantMap record;
    record.insert("box", b);
    record.insert("diagnostic", d);
    record.insert("eval_region", e);
    record.insert("freq_region", f);
    record.insert("synapse", s);
    // The state is a single value, so at most one of the two flags is set.
    const auto state = tarnel::overlay::hint_state(b, d, e, f, s);
    _warning = state == tarnel::overlay::HintState::Warning;
    _error = state == tarnel::overlay::HintState::Error;
    return record;
}

void RenderHintWidget::set_hint_dict(const QVariantMap& hint) {
    const std::pair<const char*, QCheckBox*> boxes[] = {{"box", box_hint},
                                                        {"diagnostic", diag_hint},
                                                        {"eval_region", eval_region_hint},
                                                        {"freq_region", freq_region_hint},
                                                        {"synapse", synapse_hint}};
    for (const auto& [key, box] : boxes) box->setChecked(hint.value(key).toBool());
    emit_render_hint_dict();
}

void RenderHintWidget::emit_render_hint_dict() {
    // Built before the emission, so a receiver already finds _warning and _error matching the
    // record.
    const QVariantMap record = _construct_render_hint_dict();
    emit renderHintChanged(record);
    update();
}

void RenderHintWidget::paintEvent(QPaintEvent* event) {
    // Child widgets are painted after their parent, so the check boxes stay visible on top of the
    // stripes.
    paint_render_mark(*this, _warning, _error, _alpha);
    QWidget::paintEvent(event);
}
