// The HDF5 recording reader on arbitrary file images opened in memory: any
// input either gives experiments or raises one of the system's errors.
#include <cstdint>
#include <string_view>

#include "evok/vault_reader.h"
#include "utils/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view image(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& e : vault_reader::load_image(image, "input.h5"))
            for (const auto& w : e->get_waveforms())
                if (w->data.empty()) std::abort();
    } catch (const tarnel::Error&) {
    }
    return 0;
}
