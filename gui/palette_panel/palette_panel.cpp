/*
 * Keeps a style record and its controls, two colour swatches and four spin boxes, in step. A spin
 * box change or a chosen colour leads to update_style_dict, which builds a new record from the
 * controls, stores it and emits it. In the other direction set_style_dict checks a record, stores
 * it and pushes it into the controls, and a spin box that changes on the way runs the first path
 * again. Emitted records hold alpha from 0 to 255 while the controls and the default record hold
 * percent, so style_dict can be in either unit.
 */
#include "gui/palette_panel.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include "gui/render_mark.h"
#include "platform/colors.h"
#include "widgets/tapper.h"

namespace {

std::string hex_of(const QColor& color) { return tarnel::colors::qcolor_to_hex(color); }

}  // namespace

RenderStyleWidget::RenderStyleWidget() : QWidget() {
    auto* layout = new QGridLayout();
    const QString spin_style = tarnel::palette::spinbox_style();
    _default_style = tarnel::palette::default_style();
    // The start values passed to the controls below repeat this record (magenta, yellow, 50
    // percent, stroke 1) and are not read from it, so a change in default_style has to be made
    // here too.
    style_dict = _default_style;
    _button_side = 15;
    ihc_color = _prepare_button(new TPushButton(QString(), this), QColor(255, 0, 255, 128));
    ihc_transparency = _prepare_spinbox(new QSpinBox(), 0, 100, 50, spin_style);
    ihc_stroke = _prepare_spinbox(new QSpinBox(), 0, 10, 1, spin_style);
    ohc_color = _prepare_button(new TPushButton(QString(), this), QColor(255, 255, 0, 128));
    ohc_transparency = _prepare_spinbox(new QSpinBox(), 0, 100, 50, spin_style);
    ohc_stroke = _prepare_spinbox(new QSpinBox(), 0, 10, 1, spin_style);

    const QString arrow = QString::fromUtf8("\u2192 ");
    layout->addWidget(new QLabel("IHC" + arrow), 0, 0);
    layout->addWidget(ihc_color, 0, 1);
    layout->addWidget(new QLabel("ALPHA" + arrow), 0, 3);
    layout->addWidget(ihc_transparency, 0, 4);
    layout->addWidget(new QLabel("STROKE" + arrow), 0, 6);
    layout->addWidget(ihc_stroke, 0, 7);
    layout->addWidget(new QLabel("OHC" + arrow), 1, 0);
    layout->addWidget(ohc_color, 1, 1);
    layout->addWidget(new QLabel("ALPHA" + arrow), 1, 3);
    layout->addWidget(ohc_transparency, 1, 4);
    layout->addWidget(new QLabel("STROKE" + arrow), 1, 6);
    layout->addWidget(ohc_stroke, 1, 7);
    // Column 8 holds no widget: it takes the spare width and keeps the controls together on the
    // left. Columns 2 and 5 are empty gaps as well.
    layout->setColumnStretch(8, 100);
    layout->setColumnMinimumWidth(2, 5);
    layout->setColumnMinimumWidth(5, 5);
    layout->setHorizontalSpacing(1);
    layout->setVerticalSpacing(10);
    layout->setContentsMargins(0, 1, 0, 1);

    _warning = false;
    _error = false;
    _alpha = 255;
    setLayout(layout);
    setContentsMargins(5, 5, 5, 5);
    QSizePolicy policy = sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Fixed);
    setSizePolicy(policy);
    setStyleSheet(_get_checkbox_style("rgba(114, 254, 0, 255)"));
    connect(ohc_color, &QPushButton::clicked, this, [this] { show_ohc_color_dialog(); });
    connect(ihc_color, &QPushButton::clicked, this, [this] { show_ihc_color_dialog(); });
}

TPushButton* RenderStyleWidget::_prepare_button(TPushButton* w, const QColor& color) {
    w->setBackgroundColor(color);
    w->setFixedWidth(_button_side);
    w->setFixedHeight(_button_side);
    return w;
}

QSpinBox* RenderStyleWidget::_prepare_spinbox(QSpinBox* s, int minimum, int maxmimum, int init_val,
                                              const QString& style) {
    // The range comes before the value because QSpinBox clamps setValue to the range it has at
    // that moment.
    s->setMaximum(maxmimum);
    s->setMinimum(minimum);
    s->setValue(init_val);
    s->setStyleSheet(style);
    // Set before connecting, so preparing emits nothing.
    connect(s, &QSpinBox::valueChanged, this, [this] { update_style_dict(); });
    return s;
}

QString RenderStyleWidget::_get_checkbox_style(const QString& color) const { return tarnel::palette::panel_style(color); }

void RenderStyleWidget::show_ohc_color_dialog() { show_color_dialog(ohc_color); }
void RenderStyleWidget::show_ihc_color_dialog() { show_color_dialog(ihc_color); }

void RenderStyleWidget::show_color_dialog(TPushButton* w) {
    // A cancelled dialog keeps the swatch: an invalid colour could not be emitted.
    const std::optional<QColor> chosen = _choose_color(w->getBackgroundColor());
    if (!chosen) return;
    w->setBackgroundColor(*chosen);
    // Called by hand because only the spin boxes are connected to update_style_dict.
    update_style_dict();
}

// Blocks until the dialog closes. Qt reports a cancelled dialog as an invalid colour, which
// becomes an empty optional here. Being virtual, the choice can be replaced by a subclass without
// opening a dialog.
std::optional<QColor> RenderStyleWidget::_choose_color(const QColor& initial) {
    const QColor color = QColorDialog::getColor(initial);
    if (!color.isValid()) return std::nullopt;
    return color;
}

void RenderStyleWidget::update_style_dict() {
    // Built afresh from the controls: style_dict changes only once it is whole.
    style_dict = tarnel::palette::emitted_style({hex_of(ihc_color->getBackgroundColor()),
                                                 hex_of(ohc_color->getBackgroundColor()), ihc_stroke->value(),
                                                 ohc_stroke->value(), ihc_transparency->value(),
                                                 ohc_transparency->value()});
    // The member is already replaced, so a receiver that calls get_style_dict gets this same
    // record.
    emit renderStyleChanged(style_dict);
}

void RenderStyleWidget::set_style_dict(const tarnel::palette::StyleRecord& record) {
    tarnel::palette::check_style_record(record);
    // The given record stays here only if no spin box changes below. Otherwise update_style_dict
    // replaces it with one built from the controls, with alpha from 0 to 255 and without any extra
    // keys it had.
    style_dict = record;
    update_fields_from_style_dict();
}

void RenderStyleWidget::update_fields_from_style_dict() {
    // Read once: the emissions below replace style_dict.
    const tarnel::palette::StyleControls shown = tarnel::palette::shown_controls(style_dict);
    // The swatches go first: they emit nothing themselves, and the records sent by the spin boxes
    // below read them. Those records are intermediate ones: if the IHC stroke goes from 1 to 3 and
    // the OHC percent from 50 to 80, the first has the new stroke with the old transparency, and
    // the second has both. Values outside a spin box's range are clamped, so a stroke of 12 shows
    // as 10.
    ihc_color->setBackgroundColor(tarnel::colors::hex_to_qcolor(shown.ihc_color));
    ohc_color->setBackgroundColor(tarnel::colors::hex_to_qcolor(shown.ohc_color));
    ihc_stroke->setValue(shown.ihc_stroke);
    ohc_stroke->setValue(shown.ohc_stroke);
    ihc_transparency->setValue(shown.ihc_percent);
    ohc_transparency->setValue(shown.ohc_percent);
    update();
}

void RenderStyleWidget::paintEvent(QPaintEvent* event) {
    _paint_warning();
    QWidget::paintEvent(event);
}

void RenderStyleWidget::_paint_warning() { paint_render_mark(*this, _warning, _error, _alpha); }
