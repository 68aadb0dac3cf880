// The images of a saved document taken out of its text before the parse:
// exactly the first plain "image" text of each entry of the first "pieces",
// decoded as the loader decodes it, the rest of the text closed up over it
// with its offsets mapped back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "state/document_images.h"
#include "utils/base64.h"

namespace {

using tarnel::document_images::take_images;

std::string b64(const std::string& bytes) {
    return tarnel::base64::encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string held(const tarnel::document_images::Decoded& image) {
    return {reinterpret_cast<const char*>(image.samples.get()), image.held};
}

TEST(DocumentImages, OnlyEachPiecesFirstPlainImageIsTaken) {
    const std::string a = b64("first image"), b = b64("second"), c = b64("third");
    std::string text =
        R"({"style_hint": {"image": ")" + b + R"("}, "pieces": [)" +
        R"({"id": 1, "note": "a \"quoted\" [text] {with} \"image\": \"x\"", "image": ")" + a + R"(", "image": ")" + c + R"("},)" +
        R"( {"children": [{"image": ")" + b + R"("}], "pieces": [{"image": ")" + b + R"("}], "image": "Zm9v\nYmFy"},)" +
        R"( {"image": [")" + b + R"("]}, {"image" : ")" + c + R"("}], "pieces": [{"image": ")" + b + R"("}]})";
    const std::string before = text;
    const auto taken = take_images(text);
    const std::string left =
        R"({"style_hint": {"image": ")" + b + R"("}, "pieces": [)" +
        R"({"id": 1, "note": "a \"quoted\" [text] {with} \"image\": \"x\"", "image": "", "image": ")" + c + R"("},)" +
        R"( {"children": [{"image": ")" + b + R"("}], "pieces": [{"image": ")" + b + R"("}], "image": "Zm9v\nYmFy"},)" +
        R"( {"image": [")" + b + R"("]}, {"image" : ""}], "pieces": [{"image": ")" + b + R"("}]})";
    EXPECT_EQ(text, left);
    ASSERT_EQ(taken.images.size(), 4u);
    ASSERT_TRUE(taken.images[0]);
    EXPECT_EQ(held(*taken.images[0]), "first image");
    EXPECT_EQ(taken.images[0]->text_size, a.size());
    EXPECT_FALSE(taken.images[1]);  // an escape in its text: the parse reads it
    EXPECT_FALSE(taken.images[2]);  // no text
    ASSERT_TRUE(taken.images[3]);
    EXPECT_EQ(held(*taken.images[3]), "third");
    // Every offset of the text left names the same character of the text read.
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::size_t original = taken.original_offset(at);
        ASSERT_LT(original, before.size());
        ASSERT_EQ(before[original], text[at]) << at;
    }
    // The closing quote of the text taken.
    EXPECT_EQ(taken.original_offset(text.find(R"("image": "", "image")") + 10), before.find(a) + a.size());
}

// Text that is no Base64 is taken and its fault kept for the loader; a
// document the walk cannot follow keeps its text.
TEST(DocumentImages, FaultsAreKeptAndBrokenDocumentsLeftAlone) {
    std::string faulty = R"({"pieces": [{"image": "Zm9=v"}]})";
    const auto taken = take_images(faulty);
    EXPECT_EQ(faulty, R"({"pieces": [{"image": ""}]})");
    ASSERT_TRUE(taken.images.at(0));
    EXPECT_EQ(taken.images[0]->fault.value_or(""), "Invalid base64: data after the padding at character 4");
    for (std::string broken : {std::string(R"({"pieces": [{"image": "Zm9v)"), std::string("{\"pieces\": [{\"image\": \"Zm9v\t\"}]}"),
                               std::string(R"({"pieces": [{"image": "Zm9v\"}]})"), std::string(R"([{"image": "Zm9v"}])")}) {
        const std::string before = broken;
        EXPECT_TRUE(take_images(broken).images.empty()) << before;
        EXPECT_EQ(broken, before);
    }
}

}  // namespace
