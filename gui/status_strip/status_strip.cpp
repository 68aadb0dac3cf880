#include "gui/status_strip.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QSizePolicy>
#include <algorithm>

#include "gui/child_counts.h"
#include "gui/small_labels.h"
#include "gui/status_strip/facts_label.h"
#include "state/piece.h"

namespace ss = tarnel::status_strip;

FooterWidget::FooterWidget(const std::shared_ptr<Piece>& piece) : QWidget(nullptr) {
    _piece = piece;
    setStyleSheet(tarnel::small_label_style);
    // Asked for by family only; where it is not installed Qt picks the nearest.
    const QFont font("Office Code Pro");
    _layout = new QHBoxLayout();
    mouse_position = new QLabel("POSITION: X/Y (0000, 0000)");
    mouse_position->setFont(font);
    _facts_label = new ss::FactsLabel();
    image_info = _facts_label;
    image_info->setFont(font);
    // The image facts give way first where the footer is given less room
    // than it asks for (at the start size, or while a long status message
    // shows); the counts, the mode and the position stay whole.
    mode_label = new QLabel("MOVE MODE");
    mode_label->setStyleSheet("color: red; font: bold");
    mode_label->setFont(font);
    _layout->addWidget(mode_label, 0, Qt::AlignLeft);
    _layout->addWidget(image_info, 0, Qt::AlignLeft);
    _layout->addStretch(1);
    _layout->addWidget(mouse_position, 0, Qt::AlignRight);
    _layout->setContentsMargins(10, 2, 10, 2);
    _layout->setSpacing(10);
    setLayout(_layout);
    setSizePolicy(sizePolicy());
    populate_info_from_piece();
    update_cell_counts();
}

QSize FooterWidget::sizeHint() const { return QSize(100, 20); }

void FooterWidget::setModeLabel(const QString& text) {
    mode_label->setText(text);
    QWidget::update();
}

void FooterWidget::setActivePiece(const std::shared_ptr<Piece>& piece) {
    _piece = piece;
    populate_info_from_piece();
    // Counted again here, so the facts and the counts are of one piece.
    update_cell_counts();
}

const ss::Extremes& FooterWidget::_extremes_of(const std::shared_ptr<Piece>& piece) {
    // Entries of pieces that are gone are dropped first: their addresses may be reused.
    std::erase_if(_extremes, [](const auto& entry) { return entry.first.expired(); });
    for (const auto& [held, extremes] : _extremes)
        if (!held.owner_before(piece) && !piece.owner_before(held)) return extremes;
    _extremes.emplace_back(piece, ss::image_extremes(piece->image));
    return _extremes.back().second;
}

void FooterWidget::populate_info_from_piece() {
    const auto piece = _piece.lock();
    if (piece && !piece->image.empty())
        _image_str = QString::fromStdString(ss::image_facts(piece->image, _extremes_of(piece), piece->pixel_size_xy));
    else
        _image_str = QString::fromStdString(ss::no_image_facts());
    _update_labels();
}

void FooterWidget::update_cell_counts() {
    const auto piece = _piece.lock();
    const tarnel::ChildCounts counts = piece ? tarnel::count_children_kept(piece->children) : tarnel::ChildCounts{};
    _count_str = QString::fromStdString(ss::counts_text(counts));
    _update_labels();
}

void FooterWidget::_update_labels() { _facts_label->show_parts(_image_str, _count_str); }

void FooterWidget::populate_mouse_position(const std::vector<double>& pos) {
    mouse_position->setText(QString::fromStdString(ss::position_text(pos)));
}
