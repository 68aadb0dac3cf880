#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "utils/base64.h"
#include "utils/errors.h"

using namespace tarnel;

namespace {
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> decoded(const std::string& text) {
    std::vector<std::uint8_t> out(base64::max_decoded_size(text.size()));
    out.resize(base64::decode(text, out.data(), out.size()));
    return out;
}
}  // namespace

// The test vectors of RFC 4648, section 10, both ways.
TEST(Base64, RfcVectorsBothWays) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, text] : cases) {
        const auto in = bytes_of(plain);
        EXPECT_EQ(base64::encode(in.data(), in.size()), text);
        EXPECT_EQ(decoded(text), in) << text;
    }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
    std::mt19937 gen(7);
    for (std::size_t n = 0; n < 70; ++n) {
        std::vector<std::uint8_t> in(n);
        for (auto& b : in) b = static_cast<std::uint8_t>(gen());
        if (n == 64)
            for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<std::uint8_t>(i * 4 + 3);  // +, / and high bits
        const std::string text = base64::encode(in.data(), in.size());
        EXPECT_EQ(text.size(), base64::encoded_size(n));
        EXPECT_EQ(decoded(text), in) << n;
    }
}

TEST(Base64, CharactersOutsideTheAlphabetAreSkipped) {
    EXPECT_EQ(decoded("Zm9v\nYmFy\r\n"), bytes_of("foobar"));
    EXPECT_EQ(decoded(" Zm 9v Yg = = "), bytes_of("foob"));
    EXPECT_EQ(decoded("Zm9v*YmE=\n"), bytes_of("fooba"));
}

TEST(Base64, TextsThatDoNotEndOnAWholeGroupFail) {
    for (const char* bad : {"Zm9", "Zm9vY", "Zg=", "Zg", "Z===", "=Zm9", "Zg==Zm9v", "Zm=v", "Zg==="})
        EXPECT_THROW(decoded(bad), ValueError) << bad;
}

// A caller that knows the size it needs gets the true size back, with nothing
// written past its buffer.
TEST(Base64, DecodingCountsWhatDoesNotFit) {
    std::uint8_t out[4] = {0, 0, 0, 0xEE};
    EXPECT_EQ(base64::decode("Zm9vYmFy", out, 3), 6u);
    EXPECT_EQ(std::string(out, out + 3), "foo");
    EXPECT_EQ(out[3], 0xEE);
}
