/*
 * Tests the reading of TIFF, PNG and JPEG files into tensors of shape [channels, rows, columns,
 * planes]. Fixtures write files whose samples follow a formula of page, row, column and sample,
 * and expect_samples recomputes it to check the decoded tensor. Files that cannot be read have to
 * end in ValueError with the reason and, through imread, the file's name. The later tests go below
 * imread to the decoder, with a limit on decoded size, cut and altered bytes, and headers that
 * promise more data than the file holds.
 */
#include <gtest/gtest.h>

#include <ATen/ATen.h>
#include <QTemporaryDir>
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "tests/utils/image_fixtures.h"
#include "utils/errors.h"
#include "utils/image_decoder.h"
#include "utils/io.h"

using fixtures::ImageLayout;
using tarnel::ValueError;

namespace {

// Gives each test its own directory, which QTemporaryDir deletes together with the files when the
// test ends.
class ImreadTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    QTemporaryDir dir;
};

// Every sample of `t` [C, rows, columns, planes] against the fixture formula;
// files of four samples keep only the one at index 2. Lossy files are held to
// a mean error instead.
void expect_samples(const at::Tensor& t, const ImageLayout& layout, double mean_error = 0.0) {
    // One to three samples become as many channels; beyond that a single channel is left.
    const int64_t channels = layout.samples > 3 ? 1 : layout.samples;
    ASSERT_EQ(t.sizes(), (std::vector<int64_t>{channels, layout.rows, layout.cols, layout.pages}));
    const at::Tensor values = t.to(at::kDouble).contiguous();
    // The accessor does not own the data, so values has to stay alive as a named tensor while it
    // is used.
    const auto a = values.accessor<double, 4>();
    double total_error = 0;
    for (int64_t c = 0; c < channels; ++c)
        for (uint32_t r = 0; r < layout.rows; ++r)
            for (uint32_t k = 0; k < layout.cols; ++k)
                for (int p = 0; p < layout.pages; ++p) {
                    const auto sample = uint16_t(layout.samples > 3 ? 2 : c);
                    const double want = fixtures::sample_value(layout, p, r, k, sample);
                    // Zero means exact: the first wrong sample is reported with its position. A
                    // fatal check ends this helper only, not the calling test.
                    if (mean_error == 0.0) {
                        ASSERT_EQ(a[c][r][k][p], want)
                            << "channel " << c << " row " << r << " column " << k << " plane " << p;
                    }
                    total_error += std::abs(a[c][r][k][p] - want);
                }
    EXPECT_LE(total_error / double(values.numel()), mean_error);
}

// 16-bit samples are widened to 32-bit integers, because a signed 16-bit type ends at 32767 and
// the samples can reach 65535.
at::ScalarType type_for(uint16_t bits) { return bits == 8 ? at::kByte : bits == 16 ? at::kInt : at::kFloat; }

}  // namespace

TEST_F(ImreadTest, TiffLayoutsDecodeToChannelsRowsColumnsPlanes) {
    struct Case {
        const char* name;
        ImageLayout layout;
    };
    // Only the named fields differ from ImageLayout's defaults. Seven rows in strips of 3 leave a
    // last strip of 1 row; 20 by 35 pixels in tiles of 16 take 2 by 3 tiles, the last ones filled
    // for only 4 rows or 3 columns.
    const Case cases[] = {
        {"grey stack", {.pages = 3}},
        {"single grey page", {.rows = 7, .cols = 3}},
        {"single colour picture: three channels, one plane", {.samples = 3}},
        {"two samples, 16 bit, widened", {.pages = 2, .samples = 2, .bits = 16}},
        {"four samples keep the third", {.pages = 2, .samples = 4}},
        {"float samples", {.pages = 2, .bits = 32}},
        {"one plane per sample, short last strip", {.rows = 7, .samples = 3, .bits = 16, .separate = true,
                                                     .rows_per_strip = 3}},
        {"tiles with partial edge tiles, LZW", {.rows = 20, .cols = 35, .samples = 3, .tile = 16,
                                                 .compression = COMPRESSION_LZW}},
        {"separate tiled planes of four samples", {.pages = 2, .rows = 17, .cols = 18, .samples = 4,
                                                    .separate = true, .tile = 16}},
        {"deflate stack", {.pages = 4, .rows = 9, .cols = 11, .bits = 16, .compression = COMPRESSION_ADOBE_DEFLATE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("case.tif");
        fixtures::write_tiff(file, c.layout);
        const at::Tensor t = imread(file);
        EXPECT_EQ(t.scalar_type(), type_for(c.layout.bits));
        EXPECT_FALSE(t.is_pinned());
        expect_samples(t, c.layout);
    }
}

TEST_F(ImreadTest, PngAndJpegArePicturesOfOnePlane) {
    struct Case {
        const char* name;
        ImageLayout layout;
        bool jpeg;
    };
    const Case cases[] = {
        {"grey png", {.rows = 4, .cols = 9}, false},
        {"16-bit grey png, widened", {.bits = 16}, false},
        {"colour png", {.samples = 3}, false},
        {"16-bit colour png", {.samples = 3, .bits = 16}, false},
        {"png with alpha keeps the third channel", {.samples = 4}, false},
        {"grey jpeg", {.rows = 16, .cols = 16}, true},
        {"colour jpeg", {.rows = 16, .cols = 24, .samples = 3}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.jpeg ? "case.jpg" : "case.png");
        if (c.jpeg) fixtures::write_jpeg(file, c.layout);
        else fixtures::write_png(file, c.layout);
        const at::Tensor t = imread(file);
        EXPECT_EQ(t.scalar_type(), type_for(c.layout.bits));
        // JPEG is lossy (and this pattern is full of sharp edges); swapped or
        // shifted channels would be off by 59 or more on average.
        expect_samples(t, c.layout, c.jpeg ? 20.0 : 0.0);
    }
}

TEST_F(ImreadTest, CommittedSampleFilesDecode) {
    const char* data = std::getenv("TARNEL_TEST_DATA");
    // Fatal, because building a std::string from a null pointer is undefined.
    ASSERT_NE(data, nullptr);
    const std::string images = std::string(data) + "/images/";
    struct Case {
        const char* file;
        std::vector<int64_t> shape;
        at::ScalarType type;
    };
    // These files are not written by the fixtures during the test, so they can also catch a
    // mistake shared by writer and reader. Only shape and type are compared.
    const Case cases[] = {
        {"grey_stack.tif", {1, 6, 5, 3}, at::kByte},
        {"rgb16_planes.tif", {3, 7, 5, 1}, at::kInt},
        {"rgba_tiles.tif", {1, 20, 35, 2}, at::kByte},
        {"grey16.png", {1, 6, 5, 1}, at::kInt},
        {"rgba.png", {1, 6, 5, 1}, at::kByte},
        {"rgb.jpg", {3, 16, 24, 1}, at::kByte},
    };
    for (const auto& c : cases) {
        const at::Tensor t = imread(images + c.file);
        EXPECT_EQ(t.sizes(), c.shape) << c.file;
        EXPECT_EQ(t.scalar_type(), c.type) << c.file;
    }
}

TEST_F(ImreadTest, PinnedMemoryNeedsACudaDevice) {
    const std::string file = path("grey.tif");
    fixtures::write_tiff(file, {});
    // Both branches are real expectations: the machine decides whether pinning works or has to
    // raise RuntimeError.
    if (at::hasCUDA()) {
        EXPECT_TRUE(imread(file, true).is_pinned());
    } else {
        EXPECT_THROW(imread(file, true), tarnel::RuntimeError);
    }
}

TEST_F(ImreadTest, UnreadableFilesRaiseValueError) {
    const std::string empty = path("empty.tif"), text = path("notes.tif"), ragged = path("ragged.tif"),
                      bilevel = path("bilevel.tif"), wide = path("wide.tif"), many = path("many.tif");
    fixtures::write_bytes(empty, "");
    fixtures::write_bytes(text, "just some text, not an image\n");
    // The default page has another height than 8 rows, so the second page does not match the
    // first.
    fixtures::write_tiff_pages(ragged, {ImageLayout{}, ImageLayout{.rows = 8}});
    // Sample layouts the reader does not take: 1-bit, 32-bit integer, 5 samples.
    fixtures::write_bytes(bilevel, "");
    {
        // Eight 1-bit pixels fill exactly one byte, so the strip is a single byte.
        TIFF* tif = TIFFOpen(bilevel.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        unsigned char row = 0xA5;
        TIFFWriteEncodedStrip(tif, 0, &row, 1);
        TIFFClose(tif);
    }
    fixtures::write_tiff(many, {.samples = 5});
    {
        // Same 32 bits as the accepted float files; the sample format sets it apart.
        TIFF* tif = TIFFOpen(wide.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        uint32_t row[2] = {1, 2};
        TIFFWriteEncodedStrip(tif, 0, row, sizeof row);
        TIFFClose(tif);
    }
    struct Case {
        const char* name;
        std::string file;
        const char* says;
    };
    const Case cases[] = {
        {"missing", path("missing.tif"), "No such file"},
        {"directory", dir.path().toStdString(), "directory"},
        {"empty", empty, "empty"},
        {"not an image", text, "not a TIFF, PNG or JPEG"},
        {"pages of different sizes", ragged, "unlike the first page"},
        {"1-bit samples", bilevel, "not supported"},
        {"32-bit integer samples", wide, "not supported"},
        {"five samples per pixel", many, "5 samples"},
    };
    for (const auto& c : cases) {
        try {
            imread(c.file);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
            // The message has to name the file as well as the reason.
            EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST_F(ImreadTest, RefusesImagesBeyondTheDecodingLimit) {
    const std::string file = path("big.tif");
    fixtures::write_tiff(file, {.pages = 2, .rows = 20, .cols = 20});
    // Two pages of 20 by 20 make 800, so a limit equal to the size is still allowed and 799 is
    // refused.
    EXPECT_NO_THROW(tarnel::decode_image_file(file, 800));
    try {
        tarnel::decode_image_file(file, 799);
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("limit"), std::string::npos) << e.what();
    }
}

// Truncated and corrupted files either decode or raise ValueError: no other
// error, no crash, nothing the sanitizers object to.
TEST_F(ImreadTest, TruncatedAndCorruptedFilesNeverCrash) {
    const std::string tiff = path("stack.tif"), tiles = path("tiles.tif"), png = path("colour.png");
    fixtures::write_tiff(tiff, {.pages = 2, .rows = 5, .cols = 4, .samples = 3, .compression = COMPRESSION_LZW});
    fixtures::write_tiff(tiles, {.rows = 18, .cols = 17, .samples = 2, .bits = 16, .tile = 16,
                                 .compression = COMPRESSION_ADOBE_DEFLATE});
    fixtures::write_png(png, {.rows = 5, .cols = 4, .samples = 3});

    // Tells decoded (true) from refused (false). Only ValueError is caught, so another exception
    // escapes and fails the test. The name is a plain label, so the format has to come from the
    // bytes; the limit of 1 << 20 keeps a damaged header from asking for a huge image.
    auto decode = [](const std::string& bytes) {
        try {
            tarnel::decode_image_data(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size(), "sample",
                                      1 << 20);
            return true;
        } catch (const ValueError&) {
            return false;
        }
    };
    // Fixed seed, so the same damage is done on each run.
    std::mt19937 rng(99);
    for (const std::string& file : {tiff, tiles, png}) {
        SCOPED_TRACE(file);
        const std::string whole = fixtures::read_bytes(file);
        ASSERT_TRUE(decode(whole));
        int refused = 0;
        // Tries each shorter prefix, from no bytes up to one byte missing. Some may still decode,
        // for instance when just trailing data is lost, so only some refusals are required.
        for (size_t n = 0; n < whole.size(); ++n) refused += !decode(whole.substr(0, n));
        EXPECT_GT(refused, 0);
        for (int trial = 0; trial < 300; ++trial) {
            std::string bytes = whole;
            const int flips = 1 + int(rng() % 4);
            // One to four bytes are overwritten; the outcome is ignored because either answer is
            // allowed.
            for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = char(rng());
            decode(bytes);
        }
    }
    // The reader of files sees the same: a file cut in half is refused.
    const std::string whole = fixtures::read_bytes(tiff);
    fixtures::write_bytes(tiff, whole.substr(0, whole.size() / 2));
    EXPECT_THROW(imread(tiff), ValueError);
}

namespace {

// A file that declares `side` × `side` RGB pixels and holds `stored` bytes of them.
void write_claiming_tiff(const std::string& file, uint32_t side, uint16_t compression, size_t stored) {
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // One strip covers the whole image, so strip 0 is all there is to write or patch.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
    const std::string bytes(stored, '\x7f');
    // Written raw: the bytes go in unencoded even when compression names a codec, which lets the
    // header promise more than the strip holds.
    TIFFWriteRawStrip(tif, 0, const_cast<char*>(bytes.data()), static_cast<tmsize_t>(bytes.size()));
    TIFFClose(tif);
}

}  // namespace

// A few hundred bytes that declare gigabytes are refused before anything is
// allocated for them; a strip cut short names itself first.
TEST_F(ImreadTest, FilesBackOnlyWhatTheyHold) {
    // 65536 * 65536 * 3 = 12884901888, which is past 32 bits, so the expected text also shows that
    // the size was computed without wrapping round.
    const struct {
        const char* name;
        uint32_t side;
        uint16_t compression;
        size_t stored;
        std::string says;
    } cases[] = {
        {"65536 squared, uncompressed", 65536, COMPRESSION_NONE, 16, "it declares 12884901888 bytes of samples, more than its "},
        {"65536 squared, deflate", 65536, COMPRESSION_ADOBE_DEFLATE, 16, "it declares 12884901888 bytes of samples"},
    };
    for (const auto& c : cases) {
        const std::string file = path("claim.tif");
        write_claiming_tiff(file, c.side, c.compression, c.stored);
        try {
            tarnel::decode_image_file(file);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // The matching case: 8 * 8 * 3 = 192 bytes declared and stored, so the refusals above are not
    // down to the writer.
    write_claiming_tiff(path("whole.tif"), 8, COMPRESSION_NONE, 8 * 8 * 3);
    EXPECT_NO_THROW(tarnel::decode_image_file(path("whole.tif")));

    // The same file whose strip starts 50 bytes before the end: the file is
    // large enough overall, the strip is not.
    std::string bytes = fixtures::read_bytes(path("whole.tif"));
    // II marks little-endian order, which the two readers below assume.
    ASSERT_EQ(bytes.substr(0, 2), "II");
    // The casts through uint8_t keep bytes above 127 from being sign-extended.
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // A TIFF header holds the position of its first directory at byte 4.
    const size_t ifd = u32(4);
    bool patched = false;
    for (uint32_t i = 0; i < u16(ifd); ++i) {
        // A directory is a 2-byte entry count followed by 12-byte entries, each with its tag first
        // and its value in the last 4 bytes. With one strip the offset itself sits there.
        const size_t entry = ifd + 2 + 12 * size_t(i);
        if (u16(entry) != TIFFTAG_STRIPOFFSETS) continue;
        // Fifty bytes are left from here to the end, while the strip needs 192.
        const uint32_t offset = uint32_t(bytes.size() - 50);
        for (int b = 0; b < 4; ++b) bytes[entry + 8 + b] = char(offset >> (8 * b));
        patched = true;
    }
    // Without this check a file that lacked the tag would go on unchanged.
    ASSERT_TRUE(patched);
    fixtures::write_bytes(path("short.tif"), bytes);
    try {
        tarnel::decode_image_file(path("short.tif"));
        ADD_FAILURE() << "a strip past the end: no error";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("strip 0 is shorter than its declared size"), std::string::npos)
            << e.what();
    }
}
