#pragma once
// The cell card: two lines about the selected cell of the active piece (id,
// score, frequency, type, box) with a toggle that switches its type between
// OHC and IHC, or, with several cells selected, two buttons that give all of
// them one type. The card holds the piece and the cells weakly: a removed
// piece or cell counts as absent, and the card writes only into cells that
// their piece still holds. Every type it writes is reported by cellChanged.
#include <QColor>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "gui/render_records.h"
#include "widgets/tapper.h"

class Cell;
class Piece;
class QLabel;
class QPushButton;
class StateItem;

class CellSidebarInfoWidget : public QWidget {
    Q_OBJECT
public:
    // Takes the piece's selected cells (not yet shown) when the piece has children.
    explicit CellSidebarInfoWidget(const std::shared_ptr<Piece>& active_piece = nullptr);

    std::weak_ptr<Piece> active_piece;
    std::vector<std::weak_ptr<Cell>> active_cell;  // the cells shown, in selection order
    QColor ohc_color{255, 255, 0, 128};
    QColor ihc_color{255, 0, 255, 128};

    QLabel* top_label = nullptr;
    QLabel* bottom_label = nullptr;
    QPushButton* toggle_type = nullptr;  // restyled on every change: a plain push button
    TPushButton* set_all_ihc = nullptr;
    TPushButton* set_all_ohc = nullptr;

    // The toggle's receivers, in the order a click runs them.
    void update_type_button_text();
    void update_button_style();
    void update_cell_type();
    void change_all_cells_type_to_ihc();
    void change_all_cells_type_to_ohc();

    // Stores the piece; a present one shows its selection, none keeps the display.
    void set_active_piece(const std::shared_ptr<Piece>& piece);
    // Shows the cells among the items (synapses are dropped). A shown cell
    // with a bad box raises ValueError after the card has gone to the
    // no-cell state, so what it shows and what it would write agree.
    void set_active_cell(const std::vector<std::shared_ptr<StateItem>>& cells);
    void set_active_cell(const std::shared_ptr<StateItem>& cell);
    void set_active_cell();
    // The two lines and the buttons shown for the cells held.
    void populate_info();

public slots:
    // Both colours are read before either is stored: a bad colour text raises
    // ValueError and changes nothing.
    void setRenderParams(const RenderStyleDict& style_dict);

signals:
    void cellChanged();

private:
    QString button_style(int r, int g, int b, int a) const;
    QString button_style(const QColor& color) const;
    // The held cells that still exist, in order.
    std::vector<std::shared_ptr<Cell>> _cells() const;
    void _set_all_cells_type(const char* type);
};
