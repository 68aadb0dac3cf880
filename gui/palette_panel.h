#pragma once
// The render style panel: colour, alpha (in percent) and stroke of inner and
// outer hair cell boxes. Every change emits a fresh style record (alpha 0..255,
// the fixed evaluation-region and frequency-path looks included); the shell
// gives and takes the record around saving and loading.
#include <QColor>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <optional>

class QSpinBox;
class TPushButton;

class RenderStyleWidget : public QWidget {
    Q_OBJECT
public:
    RenderStyleWidget();

    // The record last emitted, or the one last given to set_style_dict, or
    // the default record (transparencies in percent, with "cell_transparency").
    QVariantMap get_style_dict() const { return style_dict; }
    // Checks the six keys the panel shows first (KeyError naming the first
    // missing one, TypeError for a stroke or transparency that is no whole
    // number, ValueError for an unreadable colour); a bad record changes
    // nothing. Then shows the record, which emits once for each spin box that
    // changes.
    void set_style_dict(const QVariantMap& style_dict);
    void update_fields_from_style_dict();

    QVariantMap _default_style;
    QVariantMap style_dict;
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
    void renderStyleChanged(const QVariantMap& style);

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

namespace tarnel::palette {

// The record the panel starts from (14 keys, transparencies in percent).
QVariantMap default_style();
// The style sheets of the panel and of its spin boxes.
QString panel_style(const QString& checked_color);
QString spinbox_style();
// The checks of set_style_dict, in its order; throws as it describes.
void check_style_record(const QVariantMap& record);
// The percent an ALPHA spin box shows for a record's transparency entry: a
// record in the default form (holding "cell_transparency") holds percent.
int shown_percent(const QVariantMap& record, int transparency);

}  // namespace tarnel::palette
