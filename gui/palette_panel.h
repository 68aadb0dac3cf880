#pragma once
// The render style panel: colour, alpha (in percent) and stroke of inner and
// outer hair cell boxes. Every change emits a fresh style record (alpha 0..255,
// the fixed evaluation-region and frequency-path looks included); the shell
// gives and takes the record around saving and loading. The record keeps its
// keys in the order the panel builds them (gui/render_panel_rules.h).
#include <QColor>
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <optional>

#include "gui/render_panel_rules.h"

class QSpinBox;
class TPushButton;

class RenderStyleWidget : public QWidget {
    Q_OBJECT
public:
    RenderStyleWidget();

    // The record last emitted, or the one last given to set_style_dict, or
    // the default record (transparencies in percent, with "cell_transparency").
    tarnel::palette::StyleRecord get_style_dict() const { return style_dict; }
    // Checks the six keys the panel shows first (KeyError naming the first
    // missing one, TypeError for a stroke or transparency that is no whole
    // number, ValueError for an unreadable colour); a bad record changes
    // nothing. Then shows the record, which emits once for each spin box that
    // changes.
    void set_style_dict(const tarnel::palette::StyleRecord& style_dict);
    void update_fields_from_style_dict();

    tarnel::palette::StyleRecord _default_style;
    tarnel::palette::StyleRecord style_dict;
    int _button_side = 15;
    TPushButton* ihc_color = nullptr;
    QSpinBox* ihc_transparency = nullptr;
    QSpinBox* ihc_stroke = nullptr;
    TPushButton* ohc_color = nullptr;
    QSpinBox* ohc_transparency = nullptr;
    QSpinBox* ohc_stroke = nullptr;
    bool _warning = false;
    bool _error = false;
    int _alpha = 255;

signals:
    void renderStyleChanged(const tarnel::palette::StyleRecord& style);

public slots:
    void show_ohc_color_dialog();
    void show_ihc_color_dialog();
    void show_color_dialog(TPushButton* w);
    // Builds the record from the controls, keeps it and emits it.
    void update_style_dict();

protected:
    void paintEvent(QPaintEvent* event) override;
    // The colour dialog; none when it was cancelled.
    virtual std::optional<QColor> _choose_color(const QColor& initial);

private:
    TPushButton* _prepare_button(TPushButton* w, const QColor& color);
    QSpinBox* _prepare_spinbox(QSpinBox* s, int minimum, int maxmimum, int init_val, const QString& style);
    QString _get_checkbox_style(const QString& color) const;
    void _paint_warning();
};

Q_DECLARE_METATYPE(tarnel::palette::StyleRecord)

namespace tarnel::palette {

// The style sheets of the panel and of its spin boxes.
QString panel_style(const QString& checked_color);
QString spinbox_style();
// A record in map form (a loaded document's "style_hint") and back. Texts and
// whole numbers are kept (keys in the map's order); TypeError naming the key
// for a value of any other kind.
StyleRecord style_record_from_map(const QVariantMap& map);
QVariantMap to_map(const StyleRecord& record);

}  // namespace tarnel::palette
