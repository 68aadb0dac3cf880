// Both QMV readers on arbitrary bytes: any input either gives a recording or
// raises one of the system's errors; nothing else may happen.
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string_view>

#include "evok/trace_reader.h"
#include "utils/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto list = trace_reader::parse_abr_text(bytes, "ABR-1-input.txt");
        if (list.size() != 1) std::abort();
        const auto& waves = list[0]->get_waveforms();
        for (const auto& w : waves)
            if (w->data.size() != waves[0]->data.size()) std::abort();
    } catch (const tarnel::Error&) {
    }
    // The older reader prints its verdict; keep the fuzzer's output readable.
    std::ostringstream quiet;
    auto* old = std::cout.rdbuf(quiet.rdbuf());
    try {
        const trace_reader::old_Parser parser("ABR-1-input.txt", bytes);
        if (parser._data.size() != parser._levels.size()) std::abort();
    } catch (const tarnel::Error&) {
    }
    std::cout.rdbuf(old);
    return 0;
}
