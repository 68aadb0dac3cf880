// The VOC box reader on arbitrary files: any input either gives boxes or
// raises one of the system's errors; nothing else may happen.
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

#include "lib/markup_intake.h"
#include "utils/errors.h"

namespace {
QString input_path() {
    static QTemporaryDir dir;
    return dir.filePath("input.xml");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QFile file(input_path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    try {
        const auto [boxes, labels] = data_from_xml(input_path());
        if (boxes.size() != labels.size()) std::abort();
    } catch (const tarnel::Error&) {
    }
    return 0;
}
