// The metadata form: showing a candidate, reading the form back into the
// current candidate, APPLY TO ALL, and the row change that picks the candidate.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <algorithm>
#include <climits>
#include <iostream>

#include "gui/intake_panel.h"
#include "gui/intake_panel_rules.h"
#include "state/cochlea.h"
#include "utils/qt_guard.h"
#include "utils/text_form.h"
#include "widgets/tapper.h"

namespace {

QString text_of(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

// The size the pixel-size box reads against: the piece's own for a candidate
// that mirrors a piece the cochlea holds, else the candidate's. A box that
// comes back to what it showed of it gives that size back, however it was
// stepped meanwhile.
std::optional<tarnel::Number> own_pixel_size(const ImportCandidateDict& candidate,
                                             const std::shared_ptr<Cochlea>& cochlea) {
    if (candidate.from_piece && cochlea)
        for (const auto& [id, child] : cochlea->children)
            if (const auto piece = std::dynamic_pointer_cast<Piece>(child); piece && piece->filename == candidate.filename)
                return piece->pixel_size_xy;
    return candidate.px_size;
}

// The first item with exactly this text, else item 0.
int index_of(const QComboBox& box, const std::optional<std::string>& text) {
    const int index = text ? box.findText(QString::fromStdString(*text), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
    return index < 0 ? 0 : index;
}

}  // namespace

void ImportImageWidget::_populate_fields_from_candidate(const ImportCandidateDict& candidate) {
    disable_slots();
    px_size_input->read_against(own_pixel_size(candidate, state.lock()));
    px_size_input->setValue(tarnel::intake::pixel_size_shown(candidate.px_size));
    animal_selector->setCurrentIndex(index_of(*animal_selector, candidate.animal));
    // 0 and unset both ask for -1, which the box clamps to its minimum.
    const auto order = candidate.piece_order.value_or(0);
    piece_ordering_input->setValue(order != 0 ? static_cast<int>(std::clamp<std::int64_t>(order, INT_MIN, INT_MAX)) : -1);
    microscopy_selector->setCurrentIndex(index_of(*microscopy_selector, candidate.microscope));
    zoom_selector->setText(text_of(candidate.zoom));
    const StainLabelDict stains = candidate.stains.value_or(StainLabelDict{});
    red_channel_label->setText(text_of(stains.red));
    green_channel_label->setText(text_of(stains.green));
    blue_channel_label->setText(text_of(stains.blue));
    enable_slots();
}

ImportCandidateDict ImportImageWidget::_candidate_from_fields() const {
    ImportCandidateDict record;
    record.stains = StainLabelDict{red_channel_label->text().toStdString(), green_channel_label->text().toStdString(),
                                   blue_channel_label->text().toStdString()};
    // The record the form shows: its pixel size stays unless the box was changed.
    std::optional<tarnel::Number> own = default_candidate.px_size;
    if (candidate_pieces.empty()) {
        record.filename = std::nullopt;
        record.list_item = std::make_shared<QListWidgetItem>();
    } else {
        // Without a valid current row the last candidate is the one edited.
        const int row = piece_name_list->currentRow();
        const auto& current = (row >= 0 && static_cast<std::size_t>(row) < candidate_pieces.size())
                                  ? candidate_pieces[static_cast<std::size_t>(row)]
                                  : candidate_pieces.back();
        record.filename = current.filename;
        record.list_item = current.list_item;
        own = own_pixel_size(current, state.lock());
    }
    record.px_size = tarnel::intake::pixel_size_from_form(px_size_input->value(), own);
    record.animal = animal_selector->currentText().toStdString();
    record.piece_order = piece_ordering_input->value();
    record.microscope = microscopy_selector->currentText().toStdString();
    record.zoom = zoom_selector->text().toStdString();
    record.from_piece = false;
    return record;
}

void ImportImageWidget::onFieldChange() {
    tarnel::guarded("onFieldChange", [&] {
        was_changed->setValue(true);
        ImportCandidateDict record = _candidate_from_fields();
        // The box reads against the edited record's own size, which a
        // replaced size may no longer be.
        const auto read_against = [this](const ImportCandidateDict& edited) {
            px_size_input->read_against(own_pixel_size(edited, state.lock()));
        };
        if (candidate_pieces.empty()) {
            default_candidate = std::move(record);
            read_against(default_candidate);
            return;
        }
        const int row = piece_name_list->currentRow();
        const std::size_t index = (row >= 0 && static_cast<std::size_t>(row) < candidate_pieces.size())
                                      ? static_cast<std::size_t>(row)
                                      : candidate_pieces.size() - 1;
        record.from_piece = candidate_pieces[index].from_piece;
        std::cout << tarnel::text::of(record.from_piece) << std::endl;
        candidate_pieces[index] = std::move(record);
        read_against(candidate_pieces[index]);
    });
}

void ImportImageWidget::onItemChange(int selected) {
    tarnel::guarded("onItemChange", [&] {
        remove_piece_button->setDangerButton(false);
        if (selected < 0 || static_cast<std::size_t>(selected) >= candidate_pieces.size()) return;
        const ImportCandidateDict& candidate = candidate_pieces[static_cast<std::size_t>(selected)];
        if (candidate.from_piece) remove_piece_button->setDangerButton(true);
        _populate_fields_from_candidate(candidate);
    });
}

void ImportImageWidget::assignOptionalMetadataToAll() {
    if (candidate_pieces.empty()) return;
    const StainLabelDict stains{red_channel_label->text().toStdString(), green_channel_label->text().toStdString(),
                                blue_channel_label->text().toStdString()};
    const std::string microscope = microscopy_selector->currentText().toStdString();
    const std::string zoom = zoom_selector->text().toStdString();
    for (ImportCandidateDict& candidate : candidate_pieces) {
        candidate.stains = stains;
        candidate.microscope = microscope;
        candidate.zoom = zoom;
    }
    update();
}
