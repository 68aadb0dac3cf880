// Live evaluation of one square of a piece: its own adjustments and detector
// results, while the piece's own children stay as they are.
#include <iostream>

#include "state/piece.h"
#include "state/piece_candidates.h"
#include "utils/errors.h"
#include "utils/text_form.h"

using tarnel::text::of;

void Piece::enable_live_mode(const tarnel::Coords<4>& area) {
    std::cout << "set area: " << of(area) << std::endl;
    // Gives the previous square its pixels back while live_area still names it.
    reset_live_mode_adjustment();
    live_area = area;
    const tarnel::PixelRect rect = _live_rect();
    _previous_live_image_buffer = _display_block(rect);
    _previous_live_rect = rect;
    _display_channels_before_live = _display_channels;
    live_adjustments = ChannelAdjustmentList(adjustments.begin(), adjustments.end());
    live_mode = true;
    clear_live_mode_children();
    changed();
}

void Piece::disable_live_mode() {
    live_mode = false;
    live_area.reset();
    // Dropped, not written back: live adjustments stay on screen.
    _previous_live_image_buffer.reset();
    _cell_rejection_from_thr();
    clear_live_mode_children();
    changed();
}

void Piece::set_live_children(const std::vector<std::shared_ptr<Cell>>& items) {
    if (items.empty()) return;
    for (const auto& item : items)
        if (!item) throw tarnel::ValueError("child item must not be none!!!");
    clear_live_mode_children();
    for (const auto& item : items) _candidate_live_children.insert_or_assign(item->id, item);
    changed();
    _live_cell_rejection_from_thr();
}

void Piece::clear_live_mode_children() {
    live_children.clear();
    _candidate_live_children.clear();
    _live_candidates->invalidate();
    changed();
}

void Piece::reset_live_mode_adjustment() {
    if (!live_mode || !live_area || !_previous_live_image_buffer) return;
    const tarnel::ImageArray& saved = *_previous_live_image_buffer;
    double sum = 0.0;
    saved.visit([&](const auto* p) {
        for (std::size_t i = 0; i < saved.size(); ++i) sum += static_cast<double>(p[i]);
    });
    std::cout << "Resetting to previous" << std::endl;
    std::cout << of(sum / static_cast<double>(saved.size())) << std::endl;
    // Back where the pixels were taken, all channels, over nothing still to
    // come. A buffer not held was not written since the pixels were taken
    // (a live step holds it): it is as they were.
    if (_display_held) {
        _display_pending.finish_all();
        ++_display_writes;
        _display_image_buffer.put_block(_previous_live_rect.row0, _previous_live_rect.col0, saved);
    }
    // Every channel of the square is back as it was when live mode began.
    _display_channels = _display_channels_before_live;
    _previous_live_image_buffer.reset();
}

void Piece::_live_cell_rejection_from_thr() {
    if (_candidate_live_children.empty()) return;
    const CandidateSnapshot& snap = _live_candidates->current(_candidate_live_children);
    if (snap.cells().empty()) return;
    const std::vector<std::uint8_t>& kept = _live_candidates->kept_at(nms_thr);
    const float thr = static_cast<float>(cell_thr);
    for (std::size_t k = 0; k < snap.cells().size(); ++k) {
        const CandidateSnapshot::Entry& e = snap.entries()[snap.cells()[k]];
        const bool passes = snap.cell_scores()[k] > thr && kept[k];
        if (passes && !live_children.contains(e.key))
            live_children.insert_or_assign(e.key, std::static_pointer_cast<Cell>(e.item));
        else if (!passes && live_children.contains(e.key))
            live_children.erase(e.key);
    }
}
