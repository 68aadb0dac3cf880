#pragma once
// A set of objects by address in a table of open addressing: a few thousand
// rows or cells asked after by every one of many more, where a node-based
// set would cost a heap visit each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnel {

template <typename T>
class PointerSet {
public:
    // Whether `p` was not in the set yet. Null is never held.
    bool insert(const T* p) {
        if (!p) return false;
        if (2 * (taken_ + 1) > slots_.size()) grow();
        std::size_t i = slot_of(p);
        while (slots_[i] && slots_[i] != p) i = (i + 1) & (slots_.size() - 1);
        if (slots_[i]) return false;
        slots_[i] = p;
        ++taken_;
        return true;
    }
    bool contains(const T* p) const {
        if (slots_.empty() || !p) return false;
        for (std::size_t i = slot_of(p);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == p) return true;
            if (!slots_[i]) return false;
        }
    }
    std::size_t size() const { return taken_; }
    bool empty() const { return taken_ == 0; }

private:
    void grow() {
        std::vector<const T*> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(64, 2 * old.size()), nullptr);
        taken_ = 0;
        for (const T* p : old)
            if (p) insert(p);
    }
    std::size_t slot_of(const T* p) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p) >> 4);
        return static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ULL) >> 32) & (slots_.size() - 1);
    }
    std::vector<const T*> slots_;  // a power of two of them, at most half taken
    std::size_t taken_ = 0;
};

}  // namespace tarnel
