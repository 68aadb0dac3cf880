#pragma once
// The images of a saved document taken out of its text before the parse.
// Their Base64 texts are most of a document, and a JSON value cannot hold one
// of 4 GiB or more (a 32,768² RGB image); the text of each is decoded
// straight into the samples the piece keeps, a chunk at a time, each
// chunk's pages given back as soon as it is read, so a document never holds
// its text and its images whole at once. What is left for the parse is the
// same document with "" for each image taken.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "utils/sample_memory.h"

namespace tarnel::document_images {

// Gives the whole pages inside [data, data + size) back to the system; they
// read as zeros afterwards.
void forget_pages(const void* data, std::size_t size);

// One image, decoded as the loader decodes it; its checks against the
// piece's shape stay with the loader, which reads fields in order.
struct Decoded {
    SampleMemory samples;               // `held` bytes, or as many as fit
    std::size_t held = 0;               // the bytes the text holds
    std::size_t text_size = 0;          // its characters
    std::optional<std::string> fault;   // the decoder's message, for text that is no Base64
};

struct Taken {
    // By index in "pieces"; none for an image left in the text.
    std::vector<std::optional<Decoded>> images;
    // Where characters were cut: (offset in the text left, characters cut there), in order.
    std::vector<std::pair<std::size_t, std::size_t>> cuts;

    // The offset in the document as read of an offset in the text left.
    std::size_t original_offset(std::size_t offset) const;
};

// Takes the image of each entry of "pieces" out of `text` (a document's JSON
// text): the first "image" of the entry whose value is a text of printable
// ASCII characters without escapes (anything else stays for the parse,
// which reads it as before). Only the first "pieces" of the document counts,
// as for the parse. Text that is no JSON document is left for the parse to
// refuse: its offsets map back through original_offset.
Taken take_images(std::string& text);

}  // namespace tarnel::document_images
