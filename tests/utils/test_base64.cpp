#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "utils/base64.h"
#include "utils/base64_bands.h"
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

// Split into bands (a band of one group here), a text gives what decode gives
// it: the same bytes, the same count, the same message; an encoding in bands
// is the encoding. So does a text read once in chunks, which never reads
// again what it called read (overwritten here as soon as it is told).
TEST(Base64, BandsGiveWhatTheWholeGives) {
    std::vector<std::uint8_t> in(61);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (std::size_t n : {0, 1, 2, 3, 24, 25, 26, 60, 61}) {
        const std::string whole = base64::encode(in.data(), n);
        std::string banded(base64::encoded_size(n), '\0');
        base64::encode_in_bands(in.data(), n, banded.data(), 1);
        EXPECT_EQ(banded, whole) << n;
    }
    const std::string good = base64::encode(in.data(), 61);
    const std::string texts[] = {
        good,
        good + "\n",
        good.substr(0, 20) + "\r\n" + good.substr(20),  // a character to skip inside a band
        good.substr(0, 40) + "=" + good.substr(41),       // padding inside a band
        good.substr(0, 40) + "*" + good.substr(41, 40),   // not a whole group at the end
        good.substr(0, 80) + "Zg=",                       // a short last group
        good.substr(0, 80) + "Zg==Zm9v",                  // data after the padding
        good.substr(0, 40) + good.substr(41),
    };
    for (const std::string& text : texts) {
        for (std::size_t capacity : {std::size_t{0}, std::size_t{30}, base64::max_decoded_size(text.size())}) {
            std::vector<std::uint8_t> whole(capacity, 0xEE), banded(capacity, 0xEE);
            std::string whole_fault, banded_fault;
            std::size_t whole_size = 0, banded_size = 0;
            try {
                whole_size = base64::decode(text, whole.data(), capacity);
            } catch (const ValueError& e) {
                whole_fault = e.what();
            }
            try {
                banded_size = base64::decode_in_bands(text, banded.data(), capacity, 1);
            } catch (const ValueError& e) {
                banded_fault = e.what();
            }
            EXPECT_EQ(banded_fault, whole_fault) << text;
            EXPECT_EQ(banded_size, whole_size) << text;
            // The bytes the count covers (a buffer's rest holds nothing promised).
            const std::size_t held = std::min(whole_size, capacity);
            EXPECT_EQ(std::vector(banded.begin(), banded.begin() + held), std::vector(whole.begin(), whole.begin() + held))
                << text << " into " << capacity;
            for (std::size_t chunk : {1, 3, 7}) {
                std::string once_text = text;
                std::vector<std::uint8_t> once(capacity, 0xEE);
                std::string once_fault;
                std::size_t once_size = 0, told = 0;
                try {
                    once_size = base64::decode_once(
                        once_text, once.data(), capacity,
                        [&](std::size_t first, std::size_t last) {
                            EXPECT_EQ(first, told);
                            std::fill(once_text.begin() + static_cast<std::ptrdiff_t>(first),
                                      once_text.begin() + static_cast<std::ptrdiff_t>(last), '=');
                            told = last;
                        },
                        chunk, 1);
                } catch (const ValueError& e) {
                    once_fault = e.what();
                }
                EXPECT_EQ(once_fault, whole_fault) << text << " in chunks of " << chunk;
                EXPECT_EQ(once_size, whole_size) << text << " in chunks of " << chunk;
                EXPECT_EQ(std::vector(once.begin(), once.begin() + held), std::vector(whole.begin(), whole.begin() + held))
                    << text << " into " << capacity << " in chunks of " << chunk;
            }
        }
    }
}
