/*
 * Builds the tool panel and keeps one tool button filled at a time by clearing the fills before
 * setting a new one. A click goes through a highlight slot to highlight_self. The keyed route is
 * highlight_subdomain, which stores _selected_group, followed by highlight_button, which looks the
 * tool up in that group; in the other order the key is ignored or applied to the former group.
 * Clicks neither read nor change _selected_group. Darkening a group does not lighten the previous
 * one, so reset_subdomain_style has to come before a change of group.
 */
#include "gui/markup_panel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QSizePolicy>
#include <QSysInfo>
#include <QVBoxLayout>
#include <initializer_list>
#include <vector>

#include "gui/markup_panel/markup_keys.h"
#include "platform/colors.h"
#include "platform/system_margins.h"

using namespace tarnel;

namespace {

// Returns a button without a parent; it gets an owner when group() installs the layout holding it.
// `fixed` pins the size, otherwise BUTTON_SIZE is only a lower limit and the layout may stretch
// the button.
TPushButton* tool_button(const char* label, bool fixed = false, bool warning = false) {
    auto* button = new TPushButton(label);
    if (fixed)
        button->setFixedSize(AnnotateWidget::BUTTON_SIZE);
    else
        button->setMinimumSize(AnnotateWidget::BUTTON_SIZE);
    if (warning) button->setWarningButton(true);
    return button;
}

QGroupBox* group(const char* title, std::initializer_list<QWidget*> widgets, int spacing, Qt::Alignment alignment) {
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout();
    for (QWidget* w : widgets) layout->addWidget(w);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(spacing);
    layout->setAlignment(alignment);
    // Installing the layout makes the box the parent of every widget added above, so they are
    // deleted with it. The box itself gets its parent once the panel's layout is set.
    box->setLayout(layout);
    return box;
}

std::string product_type() { return QSysInfo::productType().toStdString(); }

}  // namespace

AnnotateWidget::AnnotateWidget() : QWidget(nullptr) {
    auto* layout = new QVBoxLayout();
    _selected_group.reset();

    set_move_mode_button = tool_button("MOVE");
    zoom_in_button = tool_button("ZOOM +", true);
    zoom_out_button = tool_button("ZOOM -", true);
    reset_view_button = tool_button("RESET", true);
    // MOVE is the only button of this group with a highlight slot; the ZOOM buttons and RESET
    // never become the filled tool through this class.
    connect(set_move_mode_button, &QPushButton::clicked, this, &AnnotateWidget::highlight_move_mode_button);
    const Qt::Alignment centred = Qt::AlignCenter | Qt::AlignTop;
    move_group = group("Navigate", {set_move_mode_button, zoom_in_button, zoom_out_button, reset_view_button}, 1,
                       centred);

    select_cell = tool_button("SELECT");
    draw_cell = tool_button("DRAW");
    edit_cell = tool_button("EDIT");
    connect(select_cell, &QPushButton::clicked, this, &AnnotateWidget::highlight_select_cell);
    connect(draw_cell, &QPushButton::clicked, this, &AnnotateWidget::highlight_draw_cell);
    connect(edit_cell, &QPushButton::clicked, this, &AnnotateWidget::highlight_edit_cell);
    celltype_combobox = new QComboBox();
    celltype_combobox->addItems({"IHC", "OHC"});
    cell_group = group("Cell", {select_cell, draw_cell, edit_cell, celltype_combobox}, 2, centred);

    select_synapse = tool_button("SELECT");
    draw_synapse = tool_button("DRAW");
    edit_synapse = tool_button("EDIT");
    connect(select_synapse, &QPushButton::clicked, this, &AnnotateWidget::highlight_select_synapse);
    connect(draw_synapse, &QPushButton::clicked, this, &AnnotateWidget::highlight_draw_synapse);
    connect(edit_synapse, &QPushButton::clicked, this, &AnnotateWidget::highlight_edit_synapse);
    synapse_region_group = group("Synapse", {select_synapse, draw_synapse, edit_synapse}, 2, centred);

    draw_eval_region = tool_button("DRAW");
    edit_eval_region = tool_button("EDIT");
    // The two flags mean not fixed in size, but marked as a warning button. No highlight slot is
    // connected, so a click on CLEAR leaves the current tool filled.
    clear_eval_region = tool_button("CLEAR", false, true);
    connect(draw_eval_region, &QPushButton::clicked, this, &AnnotateWidget::highlight_draw_eval_region);
    connect(edit_eval_region, &QPushButton::clicked, this, &AnnotateWidget::highlight_edit_eval_region);
    eval_region_group = group("Eval Region", {draw_eval_region, edit_eval_region, clear_eval_region}, 2, centred);

    draw_freq_region = tool_button("DRAW");
    edit_freq_region = tool_button("EDIT");
    // SWITCH, like CLEAR, gets a border in the group's colour below but no highlight slot.
    switch_freq_region = tool_button("SWITCH");
    clear_freq_region = tool_button("CLEAR", false, true);
    connect(draw_freq_region, &QPushButton::clicked, this, &AnnotateWidget::highlight_draw_freq_region);
    connect(edit_freq_region, &QPushButton::clicked, this, &AnnotateWidget::highlight_edit_freq_region);
    freq_region_group = group("Frequency", {draw_freq_region, edit_freq_region, switch_freq_region, clear_freq_region},
                              2, Qt::AlignRight | Qt::AlignTop);

    layout->addSpacing(10);
    for (QGroupBox* box : {move_group, cell_group, synapse_region_group, eval_region_group, freq_region_group})
        layout->addWidget(box);
    layout->addStretch(10);
    layout->setAlignment(centred);
    // The left and right margins depend on the system: for_system picks one of the two numbers by
    // product type.
    const int side = for_system(product_type(), 12, 15);
    layout->setContentsMargins(side, 10, side, 1);
    setLayout(layout);

    // These steps dereference the buttons and boxes, so they follow their creation. MOVE is filled
    // last because reset_all_button_styles would clear it again. No group is selected yet, so
    // highlight_button does nothing until highlight_subdomain has run.
    _set_all_button_borders();
    reset_subdomain_style();
    reset_all_button_styles();
    highlight_self(set_move_mode_button, colors::GRAY);

    QSizePolicy policy = sizePolicy();
    // A fixed vertical policy holds the panel at its hinted height, so a taller window does not
    // stretch it; the horizontal policy is kept.
    policy.setVerticalPolicy(QSizePolicy::Fixed);
    setSizePolicy(policy);
}

// --- group highlighting by key ------------------------------------------------

void AnnotateWidget::highlight_subdomain(const QString& key) {
    if (!isEnabled()) return;
    const QString style = QString::fromStdString(markup::group_style(true, product_type()));
    // The keys are not the box titles: "Eval" stands for the box titled "Eval Region". They must
    // match those in markup::group_of_key, which parses the stored key again in highlight_button.
    const std::pair<const char*, QGroupBox*> groups[] = {
        {"Cell", cell_group},           {"Eval", eval_region_group}, {"Synapse", synapse_region_group},
        {"Frequency", freq_region_group}, {"Navigate", move_group},
    };
    for (const auto& [group_key, box] : groups) {
        // The keys are distinct, so at most one box matches. With an unknown key the loop changes
        // nothing and the former group stays selected.
        if (key != QLatin1String(group_key)) continue;
        box->setStyleSheet(style);
        box->update();
        // repaint() draws the box at once, without waiting for the event loop.
        box->repaint();
        _selected_group = QString(group_key);
    }
    repaint();
}

// Returns all five boxes to the plain style and forgets the selected group, so highlight_button
// ignores keys until a group is chosen again. Unlike highlight_subdomain it also works on a
// disabled panel, and it leaves the tool fills alone.
void AnnotateWidget::reset_subdomain_style() {
    const QString style = QString::fromStdString(markup::group_style(false, product_type()));
    for (QGroupBox* box : {move_group, cell_group, synapse_region_group, eval_region_group, freq_region_group}) {
        box->setStyleSheet(style);
        box->update();
        box->repaint();
    }
    _selected_group.reset();
    repaint();
}

void AnnotateWidget::highlight_button(const QString& key) {
    if (!_selected_group) return;
    // Clearing comes before the lookup, so a key the group lacks, such as "S" in Eval, leaves no
    // tool filled at all.
    reset_all_button_styles();
    const auto group = markup::group_of_key(_selected_group->toStdString());
    // The stored key comes from the table in highlight_subdomain, so this return is taken only if
    // that table and group_of_key come to differ.
    if (!group) return;
    const auto tool = markup::tool_of(*group, key.toStdString());
    if (!tool) return;
    using markup::Tool;
    // Each tool is paired with its group's colour. The colours repeat those of the click slots at
    // the end of the class, and the two must agree for a key and a click to look the same.
    const std::pair<TPushButton*, QColor> target = [&]() -> std::pair<TPushButton*, QColor> {
        switch (*tool) {
            case Tool::move: return {set_move_mode_button, colors::GRAY};
            case Tool::select_cell: return {select_cell, colors::RED};
            case Tool::draw_cell: return {draw_cell, colors::RED};
            case Tool::edit_cell: return {edit_cell, colors::RED};
            case Tool::draw_eval_region: return {draw_eval_region, colors::ORANGE};
            case Tool::edit_eval_region: return {edit_eval_region, colors::ORANGE};
            case Tool::select_synapse: return {select_synapse, colors::BLUE};
            case Tool::draw_synapse: return {draw_synapse, colors::BLUE};
            case Tool::edit_synapse: return {edit_synapse, colors::BLUE};
            case Tool::draw_freq_region: return {draw_freq_region, colors::GREEN};
            case Tool::edit_freq_region: return {edit_freq_region, colors::GREEN};
        }
        // Reached only by a value outside the enum; the null button is then skipped below.
        return {nullptr, QColor()};
    }();
    if (target.first) target.first->setBackgroundColor(target.second);
}

// --- tool button colours ------------------------------------------------------

std::pair<QString, QString> AnnotateWidget::_get_button_borders(const QColor& color) const {
    // Only red, green and blue go into the border text; an alpha value would be lost.
    const auto [width, colour] = markup::button_borders(color.red(), color.green(), color.blue());
    return {QString::fromStdString(width), QString::fromStdString(colour)};
}

void AnnotateWidget::_set_all_button_borders() {
    // Fourteen buttons in all, the same ones as in _bordered_buttons, so a new tool button belongs
    // in both lists. MOVE has a black border although its fill is grey. The ZOOM buttons and RESET
    // are left out and get no border here.
    const std::pair<QColor, std::vector<TPushButton*>> groups[] = {
        {colors::RED, {select_cell, draw_cell, edit_cell}},
        {colors::ORANGE, {draw_eval_region, edit_eval_region, clear_eval_region}},
        {colors::BLUE, {select_synapse, draw_synapse, edit_synapse}},
        {colors::GREEN, {draw_freq_region, edit_freq_region, switch_freq_region, clear_freq_region}},
        {colors::BLACK, {set_move_mode_button}},
    };
    for (const auto& [color, buttons] : groups) {
        const auto [width, colour] = _get_button_borders(color);
        for (TPushButton* button : buttons) button->setBorder(width, colour);
    }
}

// The order has no meaning, since the list is only looped over. Membership does: a button missing
// here would keep its fill after another tool is chosen.
std::array<TPushButton*, 14> AnnotateWidget::_bordered_buttons() const {
    return {select_cell,      draw_cell,          edit_cell,          draw_eval_region,  edit_eval_region,
            clear_eval_region, select_synapse,    draw_synapse,       edit_synapse,      draw_freq_region,
            edit_freq_region, switch_freq_region, clear_freq_region, set_move_mode_button};
}

void AnnotateWidget::reset_all_button_styles() {
    // Borders are not redone here; they are set once, in the constructor.
    for (TPushButton* button : _bordered_buttons()) button->resetBackgroundColor();
}

// Makes `button` the only filled one among the bordered buttons. It must not be null, and it
// should be one of _bordered_buttons, or the next reset would not clear it. The selected group
// stays as it was.
void AnnotateWidget::highlight_self(TPushButton* button, const QColor& color) {
    reset_all_button_styles();
    button->setBackgroundColor(color);
    button->update();
    button->repaint();
}

// These slots carry the click route, one per tool, each naming its button and its group's colour.
void AnnotateWidget::highlight_move_mode_button() { highlight_self(set_move_mode_button, colors::GRAY); }
void AnnotateWidget::highlight_select_cell() { highlight_self(select_cell, colors::RED); }
void AnnotateWidget::highlight_edit_cell() { highlight_self(edit_cell, colors::RED); }
void AnnotateWidget::highlight_draw_cell() { highlight_self(draw_cell, colors::RED); }
// Clicking here while "Cell" is the selected group fills this button, but Cell stays dark and
// later tool keys still act on Cell until highlight_subdomain is called.
void AnnotateWidget::highlight_draw_eval_region() { highlight_self(draw_eval_region, colors::ORANGE); }
void AnnotateWidget::highlight_edit_eval_region() { highlight_self(edit_eval_region, colors::ORANGE); }
void AnnotateWidget::highlight_select_synapse() { highlight_self(select_synapse, colors::BLUE); }
void AnnotateWidget::highlight_draw_synapse() { highlight_self(draw_synapse, colors::BLUE); }
void AnnotateWidget::highlight_edit_synapse() { highlight_self(edit_synapse, colors::BLUE); }
void AnnotateWidget::highlight_draw_freq_region() { highlight_self(draw_freq_region, colors::GREEN); }
void AnnotateWidget::highlight_edit_freq_region() { highlight_self(edit_freq_region, colors::GREEN); }
