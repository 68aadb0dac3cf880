// The annotation loader on arbitrary text: any input either loads or raises
// one of the system's errors; nothing else may happen (no crash, no sanitizer
// report, no other exception).
#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "state/load.h"
#include "utils/errors.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        cochlea_from_json(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const tarnel::Error&) {
    }
    return 0;
}
