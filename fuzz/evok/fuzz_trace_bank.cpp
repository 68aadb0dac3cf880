// The ABR store reader on arbitrary bytes, read twice: as a whole store file,
// and as the data.pkl of an archive whose checksums are right (so the
// mutations reach the unpickler and the entry checks past the CRC-32).
// Either gives entries that hold what the store accepts or raises
// ValueError; nothing else may happen.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "evok/trace_bank_reader.h"
#include "tests/evok/store_bytes.h"
#include "utils/errors.h"

namespace {

void read(std::string_view bytes) {
    try {
        for (const auto& [key, e] : trace_bank_reader::read_store(bytes, "trace_bank.trch")) {
            // A view of the bytes, or rows copied out into memory of the entry's own.
            const bool in_bytes = e.samples.data() >= bytes.data() &&
                                  e.samples.data() + e.samples.size() <= bytes.data() + bytes.size();
            if ((e.copied ? e.samples.data() != e.copied.get() : !in_bytes && !e.samples.empty()) ||
                static_cast<std::int64_t>(e.samples.size()) != e.rows * e.columns * 4)
                std::abort();
            if (static_cast<std::int64_t>(e.levels.size()) != e.rows || e.columns > trace_bank_reader::max_samples)
                std::abort();
            for (std::size_t i = 0; i < e.samples.size() / 4; ++i)
                if (!std::isfinite(e.sample(i))) std::abort();
            for (double l : e.levels)
                if (!std::isfinite(l)) std::abort();
            if (e.filter_params && !(e.filter_params->order >= 1 && e.filter_params->f0 > 0 &&
                                     e.filter_params->f0 < e.filter_params->f1))
                std::abort();
        }
    } catch (const tarnel::ValueError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    read(bytes);
    // Storages "0" to "2" of 15, 8 and 6 values, as the seeds' tensors use them.
    read(store_bytes::store(bytes, {{"0", store_bytes::floats(std::vector<float>(15, 0.5f))},
                                    {"1", store_bytes::floats(std::vector<float>(8, -1.0f))},
                                    {"2", store_bytes::floats(std::vector<float>(6, 2.0f))}}));
    return 0;
}
