#pragma once
// The part of a piece's display buffer that adjustment steps have not
// recomputed yet. A step recomputes the pixels it is asked for first (those
// shown) at once; the rest of the buffer follows on the display thread, tile
// by tile, and whoever reads a part of the buffer before then recomputes the
// tiles of that part itself. A tile is claimed by one thread at a time (an
// atomic per tile), so no two threads write the same pixels and a reader
// never meets a tile half written.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/imaging.h"
#include "utils/image_array.h"

namespace tarnel {

class DisplayCompletion {
public:
    // Told of each part of a channel recomputed, on the thread that
    // recomputed it (several at once); must not throw.
    using Adjusted = std::function<void(std::int64_t channel, const PixelRect& pixels)>;
    static constexpr std::int64_t kTileRows = 64, kTileCols = 256;

    // Over `display`, recomputed from `image`, of the same shape and element
    // type; both outlive it and are not replaced while a tile waits.
    DisplayCompletion(const ImageArray& image, ImageArray& display);
    // Takes every tile back from the display thread, waiting for the one it writes.
    ~DisplayCompletion();
    DisplayCompletion(const DisplayCompletion&) = delete;
    DisplayCompletion& operator=(const DisplayCompletion&) = delete;

    // Channel `channel` (0–2, of the image) of every pixel becomes `transfer`
    // of the image's: the tiles meeting `first` now, side by side on this
    // thread and idle drawing threads (tarnel::side_by_side), told to
    // `adjusted`; the rest later. The other channels keep what they wait for.
    // IndexError for a channel outside 0–2 or the image's, ValueError for a
    // transfer of another element type; nothing changes then.
    void adjust(std::int64_t channel, std::shared_ptr<const imaging::ChannelTransfer> transfer,
                const PixelRect& first, const Adjusted& adjusted = {});
    // Every tile meeting `rect` up to date, now.
    void finish(const PixelRect& rect);
    void finish_all();
    // No tile waits.
    bool finished() const;

    struct Tiles;

private:
    void finish(const PixelRect& rect, const Adjusted& adjusted);

    const ImageArray& image_;
    ImageArray& display_;
    std::shared_ptr<Tiles> tiles_;  // none until the first step
};

// Starts the display thread, which recomputes waiting tiles in the
// background, one piece's tiles at a time in the order they were handed
// over. Called where a piece is made (never in a frame: a thread made there
// may wait for a library being loaded); a later call does nothing.
void start_display_thread();

}  // namespace tarnel
