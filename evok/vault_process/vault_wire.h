#pragma once
// What the HDF5 reader process and the program say to each other: one
// request per file (the window, the room left in the batch and the path),
// one reply per request (the file's trials as they were read, or the kind
// and message of the reader's error). Each is a frame: its length as 8 bytes, then its body. Both ends
// are the same build on the same machine, so numbers travel in the
// machine's own form, and the samples as one block in their stored
// precision, sent from and received into the reader's own memory.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "evok/vault_trials.h"

namespace vault_wire {

// The longest body either side accepts: the reader keeps at most 2^27
// samples of 8 bytes (1 GiB) and a level and a frequency for each trial,
// and a request is a path.
constexpr std::uint64_t kMaxFrame = std::uint64_t{1} << 32;

// The one byte the reader sends once it runs, before its first request: a
// reader that ends before it could not run, and no file is to blame.
constexpr char kReady = 'R';
// The one byte it sends as it takes a request, before the HDF5 library
// reads the file and before the reply: a reader that ends before it failed
// by itself, not on the file.
constexpr char kBegun = 'B';

struct Request {
    double abr_window = 8.5e-3;
    vault_trials::BatchRoom room;
    std::string path;
};

std::string encode_request(const Request& request);
// ValueError for a body that is not a request.
Request decode_request(std::string_view body);

// The body of a reply of trials is trials_head(trials) followed by the
// trials.value_bytes() bytes at trials.values.
std::string trials_head(const vault_trials::Trials& trials);
std::string encode_failure(std::string_view kind, std::string_view message);

// Fills `size` bytes at `to` with the next bytes of a body.
using Take = std::function<void(char* to, std::size_t size)>;

// The trials of a reply body of `length` bytes, read through take, which is
// never asked for more than `length` bytes in all. A reply of a failure is
// thrown again as the error of its kind (an unknown kind as RuntimeError).
// ValueError for a body that is not a reply, before anything it declares
// is allocated.
vault_trials::Trials read_reply(std::uint64_t length, const Take& take);

// The length prefix of a frame of body_size bytes.
std::string frame_header(std::uint64_t body_size);
// The body length a frame header gives; ValueError past kMaxFrame.
std::uint64_t frame_length(const char (&header)[8]);

}  // namespace vault_wire
