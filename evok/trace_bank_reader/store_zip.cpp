#include "evok/trace_bank_reader/store_zip.h"

#include <zip.h>
#include <zlib.h>

#include <iostream>
#include <memory>

#include "utils/errors.h"

namespace store_zip {
namespace {

using tarnel::ValueError;

std::string libzip_text(zip_error_t* error) {
    const std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

}  // namespace

Archive::Archive(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) throw ValueError("it cannot be read as a zip archive: " + libzip_text(&error));
    // The consistency check compares every local header with the directory.
    std::unique_ptr<zip_t, void (*)(zip_t*)> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error),
                                                     zip_discard);
    if (!archive) {
        zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        // libzip's own words are for developers: "No such file" for a size past the end.
        std::cout << "store archive: libzip: " << libzip_text(&error) << std::endl;
        if (code == ZIP_ER_NOZIP) throw ValueError("not a store file: it is not a zip archive, or its directory is damaged");
        throw ValueError("not a store file: its zip archive is damaged");
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        const auto index = static_cast<zip_uint64_t>(i);
        const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                                    ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
        if (zip_stat_index(archive.get(), index, 0, &st) != 0 || (st.valid & needed) != needed)
            throw ValueError("its zip archive is damaged (record " + std::to_string(i) + " cannot be read)");
        std::string name = st.name;
        const auto refuse = [&](const std::string& what) { throw ValueError("the record " + name + " " + what); };
        if (st.comp_method != ZIP_CM_STORE) refuse("is compressed; a store's records are stored as they are");
        if (st.encryption_method != ZIP_EM_NONE) refuse("is encrypted");
        if (st.size != st.comp_size)
            refuse("declares two sizes (" + std::to_string(st.comp_size) + " bytes stored, " + std::to_string(st.size) +
                   " bytes of content)");
        if (st.size > bytes.size()) refuse("declares " + std::to_string(st.size) + " bytes, more than the file holds");
        if (_records.count(name)) refuse("is there twice");
        _records.emplace(name, Record{index, st.size, st.crc});
        _names.push_back(std::move(name));
    }
    _zip = archive.release();
}

Archive::~Archive() {
    if (_zip) zip_discard(_zip);
}

std::string Archive::read(const std::string& name) const {
    const auto it = _records.find(name);
    if (it == _records.end()) throw ValueError("it has no record " + name);
    const Record& r = it->second;
    const auto damaged = [&] { return ValueError("the record " + name + " is damaged: its checksum does not match"); };
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(_zip, r.index, 0), zip_fclose);
    if (!file) throw ValueError("the record " + name + " cannot be read (" + zip_strerror(_zip) + ")");
    std::string out(static_cast<std::size_t>(r.size), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        const zip_int64_t n = zip_fread(file.get(), out.data() + got, out.size() - got);
        if (n <= 0) {
            if (n < 0 && zip_error_code_zip(zip_file_get_error(file.get())) == ZIP_ER_CRC) throw damaged();
            throw ValueError("the record " + name + " is shorter than it declares");
        }
        got += static_cast<std::size_t>(n);
    }
    // Our own check: whatever libzip does at the end of a record, these
    // bytes are used only when their checksum is the one written.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < out.size();) {
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(out.size() - at, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + at), chunk);
        at += chunk;
    }
    if (static_cast<std::uint32_t>(crc) != r.crc) throw damaged();
    return out;
}

}  // namespace store_zip
