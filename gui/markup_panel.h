#pragma once
// The annotation tool panel: the canvas tools as buttons in five titled
// groups (Navigate, Cell, Synapse, Eval Region, Frequency) and the chooser of
// the next cell's type. Each tool button carries a stripe of its group's
// colour; the active tool is filled with it and the active group shown dark.
// A click only highlights the button: the shell connects the buttons to the
// canvas and tells the panel which group and tool the canvas is in.
#include <QColor>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <utility>

#include "widgets/tapper.h"

class QComboBox;
class QGroupBox;

class AnnotateWidget : public QWidget {
    Q_OBJECT
public:
    AnnotateWidget();

    // Minimum size of every button; fixed size of ZOOM +, ZOOM - and RESET.
    static constexpr QSize BUTTON_SIZE{75, 18};

    QGroupBox* move_group = nullptr;
    QGroupBox* cell_group = nullptr;
    QGroupBox* synapse_region_group = nullptr;
    QGroupBox* eval_region_group = nullptr;
    QGroupBox* freq_region_group = nullptr;

    TPushButton* set_move_mode_button = nullptr;
    TPushButton* zoom_in_button = nullptr;
    TPushButton* zoom_out_button = nullptr;
    TPushButton* reset_view_button = nullptr;
    TPushButton* select_cell = nullptr;
    TPushButton* draw_cell = nullptr;
    TPushButton* edit_cell = nullptr;
    QComboBox* celltype_combobox = nullptr;  // "IHC", "OHC"
    TPushButton* select_synapse = nullptr;
    TPushButton* draw_synapse = nullptr;
    TPushButton* edit_synapse = nullptr;
    TPushButton* draw_eval_region = nullptr;
    TPushButton* edit_eval_region = nullptr;
    TPushButton* clear_eval_region = nullptr;
    TPushButton* draw_freq_region = nullptr;
    TPushButton* edit_freq_region = nullptr;
    TPushButton* switch_freq_region = nullptr;
    TPushButton* clear_freq_region = nullptr;

    // Darkens the group of a group key ("Cell", "Eval", "Synapse",
    // "Frequency", "Navigate") and makes it the selected group. Other keys
    // change no group; a disabled panel changes nothing.
    void highlight_subdomain(const QString& key);
    // Clears every tool highlight, then fills the tool of a tool key ("S",
    // "D", "E", "M") within the selected group; nothing without a selected group.
    void highlight_button(const QString& key);

    // The selected group's key; none until highlight_subdomain, again after a reset.
    const std::optional<QString>& selected_group() const { return _selected_group; }

    std::pair<QString, QString> _get_button_borders(const QColor& color) const;
    void _set_all_button_borders();
    void reset_all_button_styles();
    void highlight_self(TPushButton* button, const QColor& color);

public slots:
    void reset_subdomain_style();

    void highlight_move_mode_button();
    void highlight_select_cell();
    void highlight_edit_cell();
    void highlight_draw_cell();
    void highlight_draw_eval_region();
    void highlight_edit_eval_region();
    void highlight_select_synapse();
    void highlight_draw_synapse();
    void highlight_edit_synapse();
    void highlight_draw_freq_region();
    void highlight_edit_freq_region();

private:
    // The fourteen buttons with a group-coloured (or black) border.
    std::array<TPushButton*, 14> _bordered_buttons() const;

    std::optional<QString> _selected_group;
};
