// TIFF back-end of the image decoder. Every page must share the first page's
// size and sample layout; pages are stacked as planes.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "utils/image_decoder_backends.h"
#include "utils/text_form.h"

namespace tarnel::decoding {
namespace {

// libtiff reports through callbacks; keep the first error for the message and
// drop warnings (unknown tags and the like are no reason to refuse a file).
struct Diagnostics {
    // Empty means that libtiff has reported no error so far. Nothing clears it, so an error from
    // one page still counts against the pages after it.
    std::string first_error;
};

// The return value 1 tells libtiff that the report is dealt with, so its global handler does not
// run as well. Text beyond 511 characters is cut by vsnprintf.
int on_error(TIFF*, void* user_data, const char* module, const char* fmt, va_list ap) {
    auto* diagnostics = static_cast<Diagnostics*>(user_data);
    if (diagnostics->first_error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        diagnostics->first_error = text;
    }
    return 1;
}

// Returning 1 here too keeps libtiff's default handler from printing the warning.
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// A read-only file over a buffer in memory.
struct MemoryFile {
    const std::byte* data;
    uint64_t size;
    // May lie beyond size after a seek; memory_read then finds nothing to read.
    uint64_t position = 0;
};

// Copies what is left when fewer than count bytes remain: with size 100 and position 90, a request
// for 20 gives 10, and the next one gives 0.
tmsize_t memory_read(thandle_t handle, void* buffer, tmsize_t count) {
    auto* file = static_cast<MemoryFile*>(handle);
    // The position is compared first because size - position below is unsigned and would wrap for
    // a position beyond the end.
    if (count <= 0 || file->position >= file->size) return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), file->size - file->position);
    std::memcpy(buffer, file->data + file->position, n);
    file->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t memory_write(thandle_t, void*, tmsize_t) { return -1; }

// libtiff passes offsets as unsigned 64-bit numbers, so a step backwards arrives wrapped around.
// Read as signed it is negative again: SEEK_END with an offset of 2^64 - 8 on 100 bytes lands on
// 92. A refused seek returns -1 and leaves the position alone.
toff_t memory_seek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const auto delta = static_cast<int64_t>(offset);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<int64_t>(file->position);
    else if (whence == SEEK_END) base = static_cast<int64_t>(file->size);
    else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
    int64_t target;
    if (whence == SEEK_SET) {
        // An absolute offset has no sign to recover, so one beyond the signed range is refused
        // instead of being taken for a negative step.
        if (offset > static_cast<toff_t>(std::numeric_limits<int64_t>::max())) return static_cast<toff_t>(-1);
        target = delta;
    } else if (__builtin_add_overflow(base, delta, &target)) {
        return static_cast<toff_t>(-1);
    }
    // Only a target before the start is refused; one past the end is accepted, as with a file on
    // disk.
    if (target < 0) return static_cast<toff_t>(-1);
    file->position = static_cast<uint64_t>(target);
    return file->position;
}

// Nothing to release: the bytes belong to the Source, and the MemoryFile is a member of the
// reader.
int memory_close(thandle_t) { return 0; }
toff_t memory_size(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
// Returning 0 says that no mapping is to be had, so libtiff fetches the bytes through memory_read.
int memory_map(thandle_t, void**, toff_t*) { return 0; }
void memory_unmap(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// One page's pixel format and the way it is cut into strips or tiles. The initial values hold
// until read_layout fills them from the page's tags.
struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 8, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    bool tiled = false;
    uint32_t chunk_width = 0, chunk_height = 0;  // a tile, or a strip (the full width)

    // Planar arrangement, compression and chunk size are left out on purpose: read_page works from
    // each page's own layout, so pages may differ in them and still decode to equal planes.
    bool same_pixels(const Layout& o) const {
        return width == o.width && height == o.height && samples == o.samples && bits == o.bits &&
               format == o.format;
    }
    std::string describe() const {
        return text::of(width) + "x" + text::of(height) + " with " + text::of(samples) + " samples of " +
               text::of(bits) + " bits";
    }
};

// Reads one file, once: read() opens it, checks what the first page declares, allocates all
// samples and then decodes page after page. libtiff holds pointers to _diagnostics and _memory
// while the file is open, so the object must stay where it is.
class TiffReader {
public:
    TiffReader(const Source& source, uint64_t max_decoded_bytes)
        : _source(source), _max_bytes(max_decoded_bytes) {}

    DecodedImage read() {
        open();
        // Counting follows the chain of directories through the file. A broken chain shows only as
        // a reported error, not in the count, hence the check that follows.
        const tdir_t pages = TIFFNumberOfDirectories(_tif.get());
        check("cannot walk its pages");
        if (pages == 0) fail(_source, "it holds no pages");

        const Layout first = read_layout();
        DecodedImage image;
        image.shape = {static_cast<int64_t>(pages), first.height, first.width, first.samples};
        // 16-bit samples are widened to Int32. The last case means 32-bit floats, as read_layout
        // accepts no other width. The pairs in place() must agree with this choice.
        image.type = first.bits == 8 ? SampleType::UInt8 : first.bits == 16 ? SampleType::Int32 : SampleType::Float32;
        check_backed_by_file(first, pages);
        image.samples = allocate_samples(_source, image.shape, image.type, _max_bytes);
        // Counted in the decoded type, not the stored one: a 16-bit page fills twice its stored
        // bytes.
        const size_t page_bytes =
            size_t(first.height) * first.width * first.samples * sample_bytes(image.type);

        for (tdir_t page = 0; page < pages; ++page) {
            // Opening the file has already made the first page current, so only later pages need a
            // step forward.
            if (page > 0 && !TIFFReadDirectory(_tif.get()))
                fail(_source, failure_or("page " + text::of(page + 1) + " cannot be read"));
            const Layout layout = page == 0 ? first : read_layout();
            // Must come before read_page: every page's place in the block is computed from the
            // first page's size, and a larger page would write past its own plane.
            if (!layout.same_pixels(first))
                fail(_source, "page " + text::of(page + 1) + " is " + layout.describe() + ", unlike the first page (" +
                                  first.describe() + ")");
            read_page(layout, image.samples.get() + size_t(page) * page_bytes);
        }
        return image;
    }

private:
    void open() {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        // The handlers are given at opening rather than set globally, so each reader collects only
        // its own file's errors, including those from opening itself.
        TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &_diagnostics);
        TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, nullptr);
        // libtiff's own buffers (compressed strips, directories) stay within the
        // same bound as the samples.
        const uint64_t single = std::max<uint64_t>(_max_bytes, uint64_t(16) << 20);
        // The limit is never below 16 MB, so a small bound on the samples still leaves libtiff
        // room for its directories. The inner minimum keeps the value within the signed tmsize_t.
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            options, static_cast<tmsize_t>(std::min<uint64_t>(single, std::numeric_limits<tmsize_t>::max())));
        if (_source.in_memory) {
            // Kept in a member because libtiff uses its address for as long as the file is open,
            // well beyond this call.
            _memory = MemoryFile{_source.data, _source.size};
            _tif.reset(TIFFClientOpenExt(_source.name.c_str(), "rm", &_memory, memory_read, memory_write,
                                         memory_seek, memory_close, memory_size, memory_map, memory_unmap,
                                         options));
        } else {
            // Not mapped ("m"): libtiff then reads uncompressed strips from the
            // file straight into the samples, where a mapping would cost a
            // page fault per page of the file and a copy out of it.
            _tif.reset(TIFFOpenExt(_source.name.c_str(), "rm", options));
        }
        // Freed before the test below, since fail leaves the function and would skip it.
        TIFFOpenOptionsFree(options);
        if (!_tif) fail(_source, failure_or("it is not a readable TIFF file"));
    }

    // A file backs only so many samples: uncompressed ones byte for byte,
    // compressed ones up to its codec's largest ratio. Checked before the
    // samples are allocated, so a few hundred bytes cannot claim gigabytes.
    void check_backed_by_file(const Layout& first, tdir_t pages) const {
        TIFF* tif = _tif.get();
        // Asked through libtiff's own size callback, which serves files on disk and buffers in
        // memory alike.
        const uint64_t file_bytes = uint64_t(TIFFGetSizeProc(tif)(TIFFClientdata(tif)));
        uint64_t ratio;
        // Only the first page's codec is known here, so its tighter ratio applies to a file of one
        // page; with more pages the loose 65536 is used. PackBits, for instance, turns two bytes
        // into at most 128, which gives 64.
        switch (first.compression) {
            case COMPRESSION_NONE: ratio = pages == 1 ? 1 : 1 << 16; break;  // later pages may be compressed
            case COMPRESSION_PACKBITS: ratio = pages == 1 ? 64 : 1 << 16; break;
            case COMPRESSION_ADOBE_DEFLATE:
            case COMPRESSION_DEFLATE: ratio = pages == 1 ? 1100 : 1 << 16; break;
            case COMPRESSION_LZW: ratio = pages == 1 ? 4096 : 1 << 16; break;
            default: ratio = 1 << 16; break;  // codecs of larger ratios make no microscopy images
        }
        // Counts samples as stored, before widening: one uncompressed page of 1000 x 1000 pixels
        // with three 8-bit samples needs a file of at least 3,000,000 bytes.
        uint64_t stored = uint64_t(first.bits / 8), backed = 0;
        // An overflowing product is pinned to the largest value and stays there, because no factor
        // is zero: read() and read_layout have refused empty files and pages.
        for (const uint64_t n : {uint64_t(pages), uint64_t(first.height), uint64_t(first.width), uint64_t(first.samples)})
            if (__builtin_mul_overflow(stored, n, &stored)) stored = std::numeric_limits<uint64_t>::max();
        if (__builtin_mul_overflow(file_bytes, ratio, &backed)) backed = std::numeric_limits<uint64_t>::max();
        if (stored > backed)
            fail(_source, "it declares " + text::of(stored) + " bytes of samples, more than its " +
                              text::of(file_bytes) + " bytes can hold");
    }

    // The decoder's reason first, then libtiff's own words when it has any.
    std::string with_detail(const std::string& reason) const {
        return _diagnostics.first_error.empty() ? reason : reason + ": " + _diagnostics.first_error;
    }

    // Unlike with_detail, libtiff's words replace the given reason here instead of following it.
    std::string failure_or(const std::string& otherwise) const {
        return _diagnostics.first_error.empty() ? otherwise : _diagnostics.first_error;
    }

    // For calls whose result does not show a failure: any error recorded so far, even by an
    // earlier call, ends the decoding.
    void check(const std::string& what) const {
        if (!_diagnostics.first_error.empty()) fail(_source, what + ": " + _diagnostics.first_error);
    }

    // Reads the tags of the current page and refuses what read_page cannot handle. It may also
    // switch the JPEG codec to RGB, so it has to run on each page before that page's strips or
    // tiles are read.
    Layout read_layout() {
        TIFF* tif = _tif.get();
        Layout l;
        // Width and height have no default value, so a missing tag is an error; the tags below
        // fall back to libtiff's defaults.
        if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
            fail(_source, "a page has no width or height");
        if (l.width == 0 || l.height == 0) fail(_source, "a page has no pixels");
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
        uint32_t depth = 1;
        TIFFGetFieldDefaulted(tif, TIFFTAG_IMAGEDEPTH, &depth);
        if (depth != 1) fail(_source, "volume pages (image depth " + text::of(depth) + ") are not supported");
        if (l.samples < 1 || l.samples > 4)
            fail(_source, text::of(l.samples) + " samples per pixel; 1 to 4 are supported");
        const bool integer = l.format == SAMPLEFORMAT_UINT || l.format == SAMPLEFORMAT_VOID;
        // The widths let through are whole bytes, which the divisions of bits by 8 elsewhere rely
        // on.
        if (!((integer && (l.bits == 8 || l.bits == 16)) || (l.format == SAMPLEFORMAT_IEEEFP && l.bits == 32)))
            fail(_source, text::of(l.bits) + "-bit samples of format " + text::of(l.format) +
                              " are not supported (8 or 16-bit unsigned, 32-bit float)");
        // Untyped samples are treated as unsigned, so same_pixels accepts a file that mixes the
        // two markings.
        l.format = integer ? SAMPLEFORMAT_UINT : l.format;

        // Photometric has no default in libtiff; without the tag it stays 0, which is not YCbCr.
        uint16_t photometric = 0, compression = COMPRESSION_NONE;
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        l.compression = compression;
        if (photometric == PHOTOMETRIC_YCBCR) {
            if (compression == COMPRESSION_JPEG) {
                // Let the JPEG codec hand out RGB rather than subsampled YCbCr.
                TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            } else {
                // The default for a missing tag is 2 by 2, not the 1 set here, so a page that does
                // not state its subsampling is refused. Subsampled pixels share colour values and
                // would not fit the rows x columns x samples layout that read_page expects.
                uint16_t sub_h = 1, sub_v = 1;
                TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &sub_h, &sub_v);
                if (sub_h != 1 || sub_v != 1) fail(_source, "subsampled YCbCr pages are not supported");
            }
        }

        l.tiled = TIFFIsTiled(tif);
        if (l.tiled) {
            // A tile size of zero would also keep the loops in read_page from ever advancing.
            if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.chunk_width) ||
                !TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.chunk_height) || l.chunk_width == 0 ||
                l.chunk_height == 0)
                fail(_source, "a tiled page has no tile size");
        } else {
            uint32_t rows_per_strip = 0;
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
            if (rows_per_strip == 0) fail(_source, "a page has strips of no rows");
            l.chunk_width = l.width;
            // The default for rows per strip is 2^32 - 1, meaning one strip for the whole page.
            // Limited to the height, a page of 100 rows gets a strip of 100, which is also how
            // libtiff computes the strip size compared in read_page.
            l.chunk_height = std::min(rows_per_strip, l.height);
        }
        check("cannot read a page's layout");
        return l;
    }

    // Decodes every strip or tile of the current page into `page`, laid out as
    // rows × columns × samples.
    void read_page(const Layout& l, std::byte* page) {
        TIFF* tif = _tif.get();
        // With a single sample per pixel both planar arrangements store the same bytes, so such a
        // page takes the simpler path.
        const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.samples > 1;
        const uint32_t planes = separate ? l.samples : 1;
        const uint32_t chunk_samples = separate ? 1 : l.samples;
        // Cannot overflow: a 32-bit width times at most 4 samples of 4 bytes stays below 2^37.
        // Only the product with the height needs a check.
        const uint64_t row_bytes = uint64_t(l.chunk_width) * chunk_samples * (l.bits / 8);
        uint64_t chunk_bytes = 0;
        if (__builtin_mul_overflow(row_bytes, uint64_t(l.chunk_height), &chunk_bytes) || chunk_bytes > _max_bytes)
            fail(_source, "its strips or tiles are too large");
        // libtiff's idea of a chunk must equal the one computed here, because the buffer size, the
        // row stride and the expected byte counts all follow from chunk_bytes.
        const uint64_t expected = l.tiled ? uint64_t(TIFFTileSize64(tif)) : uint64_t(TIFFStripSize64(tif));
        if (expected != chunk_bytes) fail(_source, failure_or("its strips or tiles do not match its pixel layout"));

        // Strips of whole rows of every sample, in the page's own sample type,
        // are read straight into the page: no staging copy.
        const bool direct = !l.tiled && !separate && l.bits != 16;
        std::unique_ptr<std::byte[]> chunk;
        if (!direct) {
            // Left uninitialised, as a chunk is used only after a read has filled all the bytes
            // asked for.
            chunk.reset(new (std::nothrow) std::byte[chunk_bytes]);
            if (!chunk) fail(_source, "its strips or tiles are too large for memory");
        }

        for (uint32_t plane = 0; plane < planes; ++plane) {
            // Steps never pass the image size, so they cannot wrap around.
            for (uint32_t y0 = 0; y0 < l.height; y0 += std::min(l.chunk_height, l.height - y0)) {
                // A strip is as wide as the page, so this loop runs once for strips. For tiles of
                // 64 on a width of 100, x0 takes 0 and 64, and the last step is 36.
                for (uint32_t x0 = 0; x0 < l.width; x0 += std::min(l.chunk_width, l.width - x0)) {
                    const uint32_t rows = std::min(l.chunk_height, l.height - y0);
                    const uint32_t cols = std::min(l.chunk_width, l.width - x0);
                    tmsize_t got;
                    uint64_t want;
                    if (l.tiled) {
                        // Tiles at the right and bottom edges are stored at full size; rows and
                        // cols then limit what is copied out of them.
                        want = chunk_bytes;
                        got = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, uint16_t(plane)),
                                                  chunk.get(), static_cast<tmsize_t>(want));
                    } else {
                        // The last strip holds only the rows that remain: 100 rows in strips of 64
                        // make a second strip of 36.
                        want = row_bytes * rows;
                        std::byte* into = direct ? page + size_t(y0) * row_bytes : chunk.get();
                        got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, uint16_t(plane)), into,
                                                   static_cast<tmsize_t>(want));
                    }
                    // A full count is not enough: an error reported during the read also refuses
                    // the page, even if libtiff delivered all the bytes.
                    if (got < 0 || static_cast<uint64_t>(got) != want || !_diagnostics.first_error.empty())
                        fail(_source, with_detail(std::string(l.tiled ? "tile " : "strip ") +
                                                  text::of(uint64_t(l.tiled ? TIFFComputeTile(tif, x0, y0, 0, uint16_t(plane))
                                                                            : TIFFComputeStrip(tif, y0, uint16_t(plane)))) +
                                                  (l.compression == COMPRESSION_NONE ? " is shorter than its declared size"
                                                                                     : " cannot be decoded")));
                    if (direct) continue;
                    // With separate planes each chunk carries one sample per pixel, and the plane
                    // number says which one; otherwise the chunk holds all samples, starting from
                    // 0.
                    place(l, chunk.get(), row_bytes, rows, cols, chunk_samples, page, y0, x0, separate ? plane : 0);
                }
            }
        }
    }

    // Copies the part of a chunk that lies inside the page, converting From to To. Values are
    // moved with memcpy, so neither buffer has to be aligned for its sample type.
    template <typename From, typename To>
    static void place_as(const Layout& l, const std::byte* chunk, uint64_t row_bytes, uint32_t rows,
                         uint32_t cols, uint32_t chunk_samples, std::byte* page, uint32_t y0, uint32_t x0,
                         uint32_t first_sample) {
        for (uint32_t r = 0; r < rows; ++r) {
            // The stride is the chunk's full row, also where cols is smaller, so the padding of an
            // edge tile is skipped.
            const std::byte* src = chunk + r * row_bytes;
            std::byte* dst = page + ((size_t(y0) + r) * l.width + x0) * l.samples * sizeof(To);
            for (uint32_t c = 0; c < cols; ++c) {
                for (uint32_t k = 0; k < chunk_samples; ++k) {
                    From value;
                    std::memcpy(&value, src + (size_t(c) * chunk_samples + k) * sizeof(From), sizeof value);
                    const To widened = static_cast<To>(value);
                    // Steps over whole pixels of the page: for pixel 5 of three samples, plane 2
                    // alone writes sample 5 * 3 + 2 = 17, while an interleaved chunk writes 15, 16
                    // and 17.
                    std::memcpy(dst + (size_t(c) * l.samples + first_sample + k) * sizeof(To), &widened,
                                sizeof widened);
                }
            }
        }
    }

    static void place(const Layout& l, const std::byte* chunk, uint64_t row_bytes, uint32_t rows, uint32_t cols,
                      uint32_t chunk_samples, std::byte* page, uint32_t y0, uint32_t x0, uint32_t first_sample) {
        switch (l.bits) {
            case 8:
                return place_as<uint8_t, uint8_t>(l, chunk, row_bytes, rows, cols, chunk_samples, page, y0, x0,
                                                  first_sample);
            case 16:
                return place_as<uint16_t, int32_t>(l, chunk, row_bytes, rows, cols, chunk_samples, page, y0, x0,
                                                   first_sample);
            // Only 32-bit floats reach this case, since read_layout refuses every other width.
            default:
                return place_as<float, float>(l, chunk, row_bytes, rows, cols, chunk_samples, page, y0, x0,
                                              first_sample);
        }
    }

    // Held by reference, so the source must outlive the reader.
    const Source& _source;
    uint64_t _max_bytes;
    Diagnostics _diagnostics;
    MemoryFile _memory{nullptr, 0};
    // Declared last and therefore destroyed first: closing the file can still call back into
    // _memory and _diagnostics.
    TiffHandle _tif;
};

}  // namespace

// The reader lives only for this statement, so the file is closed again before the caller gets the
// image, and also when decoding throws.
DecodedImage decode_tiff(const Source& source, uint64_t max_decoded_bytes) {
    return TiffReader(source, max_decoded_bytes).read();
}

}  // namespace tarnel::decoding
