// Numbers in saved documents: each one read is the double nearest to its
// text, each one written the shortest text that reads back to it, so a
// document opened and saved again is the same text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "state/save.h"
#include "tests/state/document_text.h"
#include "tests/support/run_seed.h"
#include "tests/support/test_application.h"
#include "utils/text_form.h"

namespace {

// A document of one piece that holds `numbers` where each kind of field
// reads them: its tiles (four numbers each, the last one filled up with the
// first), and the first one as its pixel size, its two frequencies and a
// value of the style hint.
std::string document_with(const std::vector<std::string>& numbers) {
    std::string tiles;
    for (std::size_t i = 0; i < numbers.size(); i += 4) {
        tiles += i ? ",[" : "[";
        for (std::size_t k = i; k < i + 4; ++k) tiles += (k > i ? "," : "") + numbers[k < numbers.size() ? k : 0];
        tiles += "]";
    }
    const std::string& first = numbers.front();
    return document_text::document(
        document_text::piece({.basal_freq = first, .apical_freq = first, .pixel_size = first, .tiles = "[" + tiles + "]"}),
        R"({"n":)" + first + "}");
}

std::string saved_again(const std::string& document) {
    const LoadedCochlea loaded = cochlea_from_json(document);
    return cochlea_to_json(*loaded.cochlea, loaded.style_hint, loaded.render_hint);
}

class DocumentNumbers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }
};

// Each text, read and written again, gives the shortest text of its nearest
// double (as Python's float and repr give it); written once more it stays.
TEST_F(DocumentNumbers, HardCasesReadAsTheirNearestDoubleAndWriteShortest) {
    const struct {
        std::string read;
        const char* written;
    } cases[] = {
        // 16 and 17 digits, which a fast conversion misses in the last one.
        {"127.78981937602627", "127.78981937602627"},
        {"919.7504105090311", "919.7504105090311"},
        {"1136.6568144499179", "1136.6568144499179"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"46.02158963201745", "46.02158963201745"},
        // Exactly halfway between two doubles: to the even one.
        {"9007199254740993.0", "9007199254740992.0"},
        {"9007199254740995.0", "9007199254740996.0"},
        {"1.00000000000000011102230246251565404236316680908203125", "1.0"},
        {"1.00000000000000011102230246251565404236316680908203126", "1.0000000000000002"},
        {"1.00000000000000011102230246251565404236316680908203124", "1.0"},
        // Long texts next to a halfway point.
        {"2.2920896377108028295455058073410016523304e-160", "2.2920896377108027e-160"},
        {"8.7935784437401708501080845395613391265250e-133", "8.79357844374017e-133"},
        // Subnormals and the edges of the range.
        {"2.2250738585072014e-308", "2.2250738585072014e-308"},
        {"2.225073858507201e-308", "2.225073858507201e-308"},
        {"2.2250738585072011e-308", "2.225073858507201e-308"},
        {"5e-324", "5e-324"},
        {"4.9406564584124654e-324", "5e-324"},
        {"2.4703282292062328e-324", "5e-324"},
        {"2.4703282292062327e-324", "0.0"},
        {"1e-400", "0.0"},
        {"-1e-400", "-0.0"},
        {"1.7976931348623157e+308", "1.7976931348623157e+308"},
        {"1e308", "1e+308"},
        {"-0.0", "-0.0"},
        // Exponents at and past the 64-bit limits, the mantissa's digits
        // moving the value's power of ten either way.
        {"0.01e-9223372036854775808", "0.0"},
        {"-0.01e-9223372036854775808", "-0.0"},
        {"1000e-9223372036854775808", "0.0"},
        {"1e-9223372036854775809", "0.0"},
        {"-1e-99999999999999999999", "-0.0"},
        {"1e-99999999999999999999", "0.0"},
        {"0.001e9223372036854775807", "Infinity"},
        {"-1000e9223372036854775807", "-Infinity"},
        {"1e9223372036854775808", "Infinity"},
        {"-0.001e99999999999999999999", "-Infinity"},
        {"1e+99999999999999999999", "Infinity"},
        {"-0.0e99999999999999999999", "-0.0"},
        {"0e-99999999999999999999", "0.0"},
        // Numbers the JSON parser itself calls too big.
        {"1e309", "Infinity"},
        {"-1E+0000000400", "-Infinity"},
        {"0.0000001e309", "1e+302"},
        {"1" + std::string(400, '0'), "Infinity"},
        {"-1" + std::string(308, '0') + ".5", "-1e+308"},
        {"17976931348623157" + std::string(292, '0'), "1.7976931348623157e+308"},
        // Integers beyond 2^53 written as floats, and one beyond 64 bits.
        {"123456789012345678.0", "1.2345678901234568e+17"},
        {"1.8446744073709552e+19", "1.8446744073709552e+19"},
        {"18446744073709551616", "1.8446744073709552e+19"},
        // Where the exponent form starts, and other spellings.
        {"1e-05", "1e-05"},
        {"0.0001", "0.0001"},
        {"1e16", "1e+16"},
        {"9999999999999998.0", "9999999999999998.0"},
        {"1E5", "100000.0"},
        {"-1.5e-7", "-1.5e-07"},
        {"NaN", "NaN"},
        {"-Infinity", "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        const std::string once = saved_again(document_with({c.read}));
        EXPECT_EQ(once, document_with({c.written}));
        EXPECT_EQ(saved_again(once), once);
    }
}

// Texts that look like numbers the parser would call too big stay texts,
// escaped quotes and backslashes included.
TEST_F(DocumentNumbers, NumbersInsideTextsStayAsTheyAre) {
    const std::string animal = R"(1e400 \" -1e999 \\)";
    std::string text = document_with({"1e999"});
    const std::string from = "\"animal\":null";
    text.replace(text.find(from), from.size(), "\"animal\":\"" + animal + "\"");
    const LoadedCochlea loaded = cochlea_from_json(text);
    const auto& piece = dynamic_cast<const Piece&>(*loaded.cochlea->children.at(3));
    EXPECT_EQ(piece.animal, R"(1e400 " -1e999 \)");
    EXPECT_EQ(piece.basal_frequency, std::numeric_limits<double>::infinity());
}

// Thousands of doubles of every magnitude: their shortest texts come back as
// they are, and their 17-digit texts come back shortest.
TEST_F(DocumentNumbers, RandomDoublesComeBackExactly) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_TEST_SEED");
    SCOPED_TRACE(testing::Message() << "again with TARNEL_TEST_SEED=" << seed);
    std::mt19937_64 random(seed);
    std::vector<std::string> shortest, seventeen;
    std::uniform_real_distribution<double> coordinate(0.0, 4096.0);
    while (shortest.size() < 4000) {
        double x;
        if (shortest.size() % 2) {
            const std::uint64_t bits = random();
            std::memcpy(&x, &bits, sizeof x);
            if (!std::isfinite(x)) continue;
        } else {
            x = coordinate(random);  // as image coordinates are
        }
        shortest.push_back(tarnel::text::of(x));
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", x);
        seventeen.push_back(text);
    }
    const std::string document = document_with(shortest);
    const std::string once = saved_again(document);
    ASSERT_EQ(once.size(), document.size());
    EXPECT_EQ(once, document);
    EXPECT_EQ(saved_again(document_with(seventeen)), document);
    EXPECT_EQ(saved_again(once), once);
}

// A document that Python's json module wrote (tests/data/files/
// make_python_document.py) is saved back byte for byte.
TEST_F(DocumentNumbers, ADocumentWrittenByPythonSavesBackAsItWas) {
    QFile file(QString::fromLocal8Bit(qgetenv("TARNEL_TEST_DATA")) + "/files/python_document.tarnel");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const std::string once = saved_again(text);
    EXPECT_EQ(once, text);
    EXPECT_EQ(saved_again(once), once);
}

}  // namespace
