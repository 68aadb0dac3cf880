#include "platform/flat_path.h"

#include <algorithm>
#include <atomic>

#include "utils/text_form.h"

namespace tarnel::frequency {

std::uint64_t FlatPath::fresh_stamp() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void FlatPath::reverse() {
    std::reverse(points_.begin(), points_.end());
    stamp_ = stamp_for(points_);
}

std::string of(const FlatPath& path) {
    std::string out = "[";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) out += ", ";
        out += "[" + text::of(path[i][0]) + ", " + text::of(path[i][1]) + "]";
    }
    return out + "]";
}

}  // namespace tarnel::frequency
