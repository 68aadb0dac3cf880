#include "state/display_completion.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "utils/errors.h"
#include "utils/parallel_rows.h"
#include "utils/text_form.h"

namespace tarnel {

// One set of waiting tiles: each with the channels it waits for, each channel
// with its transfer. A newer step makes a new set out of what is left of
// this one, which is then retired: every tile of a retired set is claimed or
// written, and the display thread leaves it.
struct DisplayCompletion::Tiles {
    enum State : std::uint8_t { waiting, claimed, written };

    Tiles(const ImageArray& image, ImageArray& display)
        : image(&image),
          display(&display),
          across((image.cols() + kTileCols - 1) / kTileCols),
          down((image.rows() + kTileRows - 1) / kTileRows),
          channels(static_cast<std::size_t>(across * down), 0),
          state(std::make_unique<std::atomic<std::uint8_t>[]>(channels.size())) {}

    std::size_t count() const { return channels.size(); }
    PixelRect rect_of(std::size_t k) const {
        const auto r = static_cast<std::int64_t>(k) / across, c = static_cast<std::int64_t>(k) % across;
        return {r * kTileRows, std::min(image->rows(), (r + 1) * kTileRows), c * kTileCols,
                std::min(image->cols(), (c + 1) * kTileCols)};
    }
    // The tiles meeting `rect`, in order.
    template <typename F>
    void each_meeting(const PixelRect& wanted, F&& f) const {
        const PixelRect rect = image->clip(wanted);
        if (rect.empty()) return;
        for (std::int64_t r = rect.row0 / kTileRows; r <= (rect.row1 - 1) / kTileRows; ++r)
            for (std::int64_t c = rect.col0 / kTileCols; c <= (rect.col1 - 1) / kTileCols; ++c)
                f(static_cast<std::size_t>(r * across + c));
    }
    // Made ready to be claimed, once the channels are set and before any other thread sees the set.
    void open() {
        for (std::size_t k = 0; k < count(); ++k) {
            state[k].store(channels[k] ? waiting : written, std::memory_order_relaxed);
            if (channels[k]) ++left;
        }
    }
    bool claim(std::size_t k) {
        std::uint8_t expected = waiting;
        return state[k].compare_exchange_strong(expected, claimed, std::memory_order_acquire);
    }
    // Writes the claimed tiles [k0, k1), neighbours along one row of tiles
    // that wait for the same channels, as one rectangle: its rows stream
    // through the cache whole. Cannot fail: the channel and the element type
    // were checked when the transfer was given.
    void write(std::size_t k0, std::size_t k1, const Adjusted& adjusted) noexcept {
        PixelRect rect = rect_of(k0);
        rect.col1 = rect_of(k1 - 1).col1;
        for (std::int64_t c = 0; c < 3; ++c)
            if (channels[k0] & (1u << c)) {
                transfers[static_cast<std::size_t>(c)]->apply(*image, *display, c, rect);
                if (adjusted) adjusted(c, rect);
            }
        left.fetch_sub(k1 - k0, std::memory_order_release);
        for (std::size_t k = k0; k < k1; ++k) {
            state[k].store(written, std::memory_order_release);
            state[k].notify_all();
        }
    }
    // Whether tile k joins a run of tiles that begins at k0.
    bool runs_on(std::size_t k0, std::size_t k) const {
        return k < count() && static_cast<std::int64_t>(k) % across != 0 && channels[k] == channels[k0];
    }
    // Until a tile claimed elsewhere is written.
    void wait_for(std::size_t k) const {
        for (std::uint8_t s; (s = state[k].load(std::memory_order_acquire)) == claimed;)
            state[k].wait(s, std::memory_order_acquire);
    }
    // The display thread's share: every tile nobody claimed, in order, until the set is retired.
    void write_waiting() {
        constexpr std::size_t kLongestRun = 16;
        for (std::size_t k = 0; k < count() && !retired.load(std::memory_order_relaxed);) {
            if (!claim(k)) {
                ++k;
                continue;
            }
            std::size_t end = k + 1;
            while (end - k < kLongestRun && runs_on(k, end) && claim(end)) ++end;
            write(k, end, {});
            k = end;
        }
    }

    const ImageArray* image;
    ImageArray* display;
    std::int64_t across, down;  // tiles in a row and in a column
    std::array<std::shared_ptr<const imaging::ChannelTransfer>, 3> transfers;
    std::vector<std::uint8_t> channels;  // a tile's channels to write, bit c: channel c
    std::unique_ptr<std::atomic<std::uint8_t>[]> state;
    std::atomic<std::size_t> left{0};  // tiles not written
    std::atomic<bool> retired{false};
};

namespace {

// The one thread that writes waiting tiles in the background.
class DisplayThread {
public:
    DisplayThread() : thread_([this] { run(); }) {}
    ~DisplayThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void take(std::shared_ptr<DisplayCompletion::Tiles> tiles) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(tiles));
        }
        wake_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::shared_ptr<DisplayCompletion::Tiles> tiles;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                tiles = std::move(queue_.front());
                queue_.pop_front();
            }
            tiles->write_waiting();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<DisplayCompletion::Tiles>> queue_;
    bool stop_ = false;
    std::thread thread_;
};

DisplayThread& display_thread() {
    static DisplayThread thread;
    return thread;
}

// Takes every tile of `tiles` back: those still waiting are claimed (and
// handed to `keep`), those being written are waited for.
template <typename F>
void retire(DisplayCompletion::Tiles& tiles, F&& keep) {
    tiles.retired.store(true, std::memory_order_relaxed);
    for (std::size_t k = 0; k < tiles.count(); ++k) {
        if (tiles.claim(k))
            keep(k);
        else
            tiles.wait_for(k);
    }
}

}  // namespace

void start_display_thread() { display_thread(); }

DisplayCompletion::DisplayCompletion(const ImageArray& image, ImageArray& display) : image_(image), display_(display) {}

DisplayCompletion::~DisplayCompletion() {
    if (tiles_) retire(*tiles_, [](std::size_t) {});
}

void DisplayCompletion::adjust(std::int64_t channel, std::shared_ptr<const imaging::ChannelTransfer> transfer,
                               const PixelRect& first, const Adjusted& adjusted) {
    if (channel < 0 || channel >= 3 || channel >= image_.channels())
        throw IndexError("channel " + text::of(channel) + " cannot be adjusted in an image of " +
                         text::of(image_.channels()) + " channels");
    if (!transfer || transfer->dtype() != image_.dtype())
        throw ValueError("the transfer was made for another element type");
    auto next = std::make_shared<Tiles>(image_, display_);
    if (tiles_) {
        next->transfers = tiles_->transfers;
        retire(*tiles_, [&](std::size_t k) { next->channels[k] = tiles_->channels[k]; });
    }
    next->transfers[static_cast<std::size_t>(channel)] = std::move(transfer);
    for (std::uint8_t& c : next->channels) c |= static_cast<std::uint8_t>(1u << channel);
    next->open();
    tiles_ = std::move(next);
    finish(first, adjusted);
    if (!finished()) display_thread().take(tiles_);
}

void DisplayCompletion::finish(const PixelRect& rect) { finish(rect, {}); }

void DisplayCompletion::finish_all() {
    if (!finished()) finish({0, image_.rows(), 0, image_.cols()});
}

bool DisplayCompletion::finished() const { return !tiles_ || tiles_->left.load(std::memory_order_acquire) == 0; }

void DisplayCompletion::finish(const PixelRect& rect, const Adjusted& adjusted) {
    if (finished()) return;
    Tiles& tiles = *tiles_;
    // Runs of neighbouring tiles claimed here, [first, end).
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    tiles.each_meeting(rect, [&](std::size_t k) {
        if (!tiles.claim(k)) return;
        if (!runs.empty() && runs.back().second == k && tiles.runs_on(runs.back().first, k))
            runs.back().second = k + 1;
        else
            runs.emplace_back(k, k + 1);
    });
    side_by_side(runs.size(), [&](std::size_t i) { tiles.write(runs[i].first, runs[i].second, adjusted); });
    // Those the display thread is writing.
    tiles.each_meeting(rect, [&](std::size_t k) { tiles.wait_for(k); });
}

}  // namespace tarnel
