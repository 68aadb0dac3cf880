/*
 * Builds the card's widgets and keeps their text, visibility and colours in step with the cells it
 * holds. A new selection is filtered down to cells, then shown by populate_info and coloured by
 * update_button_style. The toggle's text doubles as state: a click changes the text first, and
 * both the colour and the type written to the cell are read back from it. The cells are locked
 * afresh for each step, so one deleted in the meantime drops out.
 */
#include "gui/cell_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSizePolicy>
#include <QVBoxLayout>

#include "gui/cell_card/cell_card_texts.h"
#include "gui/small_labels.h"
#include "platform/colors.h"
#include "state/cell.h"
#include "state/piece.h"

namespace {

// The cast yields null for a null item as well as for one of another type, so neither gets into
// the list.
std::vector<std::weak_ptr<Cell>> cells_among(const std::vector<std::shared_ptr<StateItem>>& items) {
    std::vector<std::weak_ptr<Cell>> cells;
    for (const auto& item : items)
        if (auto cell = std::dynamic_pointer_cast<Cell>(item)) cells.push_back(cell);
    return cells;
}

// A cell its piece has let go of may still be alive; writing into it would
// change nothing the user sees.
bool held_by_its_piece(const Cell& cell) {
    const auto parent = cell.get_parent();
    if (!parent) return false;
    const auto it = parent->children.find(cell.id);
    // Comparing the address as well as the id matters: another cell stored under the same id must
    // not make this one count as held.
    return it != parent->children.end() && it->second.get() == &cell;
}

}  // namespace

// Filling active_cell here doesn't update the display: the labels start with the no-cell texts and
// the buttons stay hidden until populate_info runs, as set_active_cell makes it do.
CellSidebarInfoWidget::CellSidebarInfoWidget(const std::shared_ptr<Piece>& piece) : QWidget(nullptr) {
    active_piece = piece;
    if (piece && piece->num_children() > 0) active_cell = cells_among(piece->get_selected_children());

    const QString plain = QString::fromStdString(tarnel::cell_card::plain_button_sheet());
    top_label = new QLabel("NO CELL SELECTED");
    bottom_label = new QLabel("");
    top_label->setStyleSheet(tarnel::small_label_style);
    bottom_label->setStyleSheet(tarnel::small_label_style);

    toggle_type = new QPushButton("NONE");
    // An explicit hide keeps the button out of sight when the card itself is shown; without it Qt
    // would show it along with its parent.
    toggle_type->hide();
    toggle_type->setStyleSheet(plain);
    toggle_type->setFixedWidth(30);

    set_all_ihc = new TPushButton("SET ALL IHC");
    set_all_ihc->hide();
    set_all_ihc->setWarningButton(true);
    set_all_ihc->setStyleSheet(plain);
    set_all_ihc->setFixedWidth(75);

    set_all_ohc = new TPushButton("SET ALL OHC");
    set_all_ohc->setWarningButton(true);
    set_all_ohc->hide();
    set_all_ohc->setStyleSheet(plain);
    set_all_ohc->setFixedWidth(75);

    const Qt::Alignment left_top = Qt::AlignLeft | Qt::AlignTop;
    auto* top_row = new QHBoxLayout();
    top_row->addWidget(top_label, 0, left_top);
    top_row->addWidget(toggle_type, 0, left_top);
    top_row->addStretch(10);
    top_row->setContentsMargins(0, 0, 0, 0);
    top_row->setSpacing(0);

    auto* bottom_row = new QHBoxLayout();
    bottom_row->addWidget(bottom_label, 0, left_top);
    bottom_row->addWidget(set_all_ihc, 0, left_top);
    bottom_row->addWidget(set_all_ohc, 0, left_top);
    bottom_row->addStretch(10);
    bottom_row->setContentsMargins(0, 0, 0, 0);
    bottom_row->setSpacing(2);

    auto* column = new QVBoxLayout();
    column->addLayout(top_row);
    column->addLayout(bottom_row);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);

    QSizePolicy policy = sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Fixed);
    setSizePolicy(policy);
    setFixedHeight(30);
    // Installing the layout makes the card the parent of the labels and buttons, which were
    // created without one, so they are deleted with it.
    setLayout(column);

    // Qt runs these three in the order they are connected. The text must change first, since the
    // next two read it; connected earlier, update_cell_type would write the old type back.
    connect(toggle_type, &QPushButton::clicked, this, &CellSidebarInfoWidget::update_type_button_text);
    connect(toggle_type, &QPushButton::clicked, this, &CellSidebarInfoWidget::update_button_style);
    connect(toggle_type, &QPushButton::clicked, this, &CellSidebarInfoWidget::update_cell_type);
    connect(set_all_ohc, &QPushButton::clicked, this, &CellSidebarInfoWidget::change_all_cells_type_to_ohc);
    connect(set_all_ihc, &QPushButton::clicked, this, &CellSidebarInfoWidget::change_all_cells_type_to_ihc);
    setMinimumWidth(275);
}

// The result can be shorter than active_cell, since expired entries are skipped but not removed.
// The returned pointers keep the cells alive while the caller works on them.
std::vector<std::shared_ptr<Cell>> CellSidebarInfoWidget::_cells() const {
    std::vector<std::shared_ptr<Cell>> cells;
    cells.reserve(active_cell.size());
    for (const auto& held : active_cell)
        if (auto cell = held.lock()) cells.push_back(std::move(cell));
    return cells;
}

// --- the selection ------------------------------------------------------------

void CellSidebarInfoWidget::set_active_piece(const std::shared_ptr<Piece>& piece) {
    active_piece = piece;
    if (piece) set_active_cell(piece->get_selected_children());
}

// The toggle's text is advanced before populate_info, which overwrites it for no cell or a single
// one but leaves it alone for several. Colouring comes last because it depends on the final text.
void CellSidebarInfoWidget::set_active_cell(const std::vector<std::shared_ptr<StateItem>>& cells) {
    active_cell = cells_among(cells);
    update_type_button_text();
    try {
        populate_info();
    } catch (...) {
        // With the list empty, populate_info takes its no-cell branch, which formats no box, so
        // the second call can't fail on the bad box again.
        active_cell.clear();
        populate_info();
        update_button_style();
        QWidget::update();
        throw;
    }
    update_button_style();
    QWidget::update();
}

// A null cell is dropped by the filter and so leads to the no-cell state, as an empty selection
// does.
void CellSidebarInfoWidget::set_active_cell(const std::shared_ptr<StateItem>& cell) {
    set_active_cell(std::vector<std::shared_ptr<StateItem>>{cell});
}

void CellSidebarInfoWidget::set_active_cell() { set_active_cell(std::vector<std::shared_ptr<StateItem>>{}); }

// Chooses among three displays by the number of cells still alive, not the number selected: of two
// selected cells with one since deleted, the other is shown as a single cell. For none or several,
// `bottom` stays empty, which also clears the old box line.
void CellSidebarInfoWidget::populate_info() {
    const auto cells = _cells();
    QString top, bottom;
    if (cells.empty()) {
        top = "NO CELL SELECTED";
        toggle_type->setText("NONE");
        toggle_type->hide();
        set_all_ihc->hide();
        set_all_ohc->hide();
        bottom_label->hide();
    } else if (cells.size() > 1) {
        top = "MULTIPLE CELLS SELECTED";
        bottom_label->hide();
        toggle_type->hide();
        set_all_ihc->show();
        set_all_ohc->show();
    } else {
        const Cell& cell = *cells.front();
        // Both lines are made before anything changes: a bad box changes nothing.
        bottom = QString::fromStdString(tarnel::cell_card::box_line(cell.bbox));
        top = QString::fromStdString(tarnel::cell_card::cell_line(cell.id, cell.score, cell.frequency));
        // Upper case makes the text match the comparisons in update_button_style: a cell whose
        // type is "ohc" shows "OHC" and gets that colour.
        toggle_type->setText(QString::fromStdString(cell.type).toUpper());
        bottom_label->show();
        toggle_type->show();
        set_all_ihc->hide();
        set_all_ohc->hide();
    }
    top_label->setText(top);
    bottom_label->setText(bottom);
    QWidget::update();
}

// --- the type toggle and the buttons ------------------------------------------

void CellSidebarInfoWidget::update_type_button_text() {
    // The next text follows from the current one and the number of live cells. Nothing is written
    // to a cell here; update_cell_type does that later in the same click.
    const std::string next =
        tarnel::cell_card::toggle_after_click(toggle_type->text().toStdString(), _cells().size());
    toggle_type->setText(QString::fromStdString(next));
}

QString CellSidebarInfoWidget::button_style(int r, int g, int b, int a) const {
    return QString::fromStdString(tarnel::cell_card::button_sheet(r, g, b, a));
}

QString CellSidebarInfoWidget::button_style(const QColor& color) const {
    int r = 0, g = 0, b = 0, a = 0;
    color.getRgb(&r, &g, &b, &a);
    return button_style(r, g, b, a);
}

void CellSidebarInfoWidget::update_button_style() {
    const QString text = toggle_type->text();
    // Any text other than these two, such as "NONE", gives opaque white.
    const QColor toggle_color = text == "OHC" ? ohc_color : text == "IHC" ? ihc_color : QColor(255, 255, 255, 255);
    toggle_type->setStyleSheet(button_style(toggle_color));
    set_all_ohc->setStyleSheet(button_style(ohc_color));
    set_all_ihc->setStyleSheet(button_style(ihc_color));
}

// Writes whatever the toggle shows at this point, so the text must already have been advanced.
// Unless exactly one cell is alive and still held by its piece, nothing is written and no signal
// goes out.
void CellSidebarInfoWidget::update_cell_type() {
    const auto cells = _cells();
    if (cells.size() != 1 || !held_by_its_piece(*cells.front())) return;
    cells.front()->type = toggle_type->text().toStdString();
    StateItem::changed();
    emit cellChanged();
}

// Cells their piece has let go of are passed over without stopping the rest. The signal is sent
// once after the loop, so receivers see every write done: with three cells of which one was
// removed, two are written and cellChanged fires once. A cell that already has the type counts as
// written too.
void CellSidebarInfoWidget::_set_all_cells_type(const char* type) {
    bool wrote = false;
    for (const auto& cell : _cells()) {
        if (!held_by_its_piece(*cell)) continue;
        cell->type = type;
        wrote = true;
        StateItem::changed();
    }
    if (wrote) emit cellChanged();
}

void CellSidebarInfoWidget::change_all_cells_type_to_ihc() { _set_all_cells_type("IHC"); }
void CellSidebarInfoWidget::change_all_cells_type_to_ohc() { _set_all_cells_type("OHC"); }

void CellSidebarInfoWidget::setRenderParams(const RenderStyleDict& style_dict) {
    const QColor ihc = tarnel::colors::hex_to_qcolor(style_dict.ihc_color);
    const QColor ohc = tarnel::colors::hex_to_qcolor(style_dict.ohc_color);
    ihc_color = ihc;
    ohc_color = ohc;
    // Restyles the buttons at once, so new colours show without waiting for a click or another
    // selection.
    update_button_style();
}
