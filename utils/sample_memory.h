#pragma once
// Memory for image samples. Images of hundreds of megabytes spend most of
// their first touch in page faults, so their memory is fresh zeroed pages
// (nothing writes zeros into them first) and asks for huge pages where the
// system offers them (a hint: nothing depends on it). One block is freed with
// std::free, so an image can take over the samples a decoder made.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace tarnel {

// Asks for huge pages over the whole 2 MB pages inside [data, data + size).
inline void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

struct FreeSamples {
    void operator()(std::byte* p) const { std::free(p); }
};
using SampleMemory = std::unique_ptr<std::byte[], FreeSamples>;

// `size` zeroed bytes; std::bad_alloc when there is no room. Large blocks are
// fresh mappings that calloc does not clear by writing, so the first write
// into a page is its only touch.
inline SampleMemory zeroed_samples(std::size_t size) {
    void* p = std::calloc(size ? size : 1, 1);
    if (!p) throw std::bad_alloc();
    if (size >= (std::size_t{4} << 20)) prefer_huge_pages(p, size);
    return SampleMemory(static_cast<std::byte*>(p));
}

}  // namespace tarnel
