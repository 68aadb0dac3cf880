#pragma once
// What the HDF5 reader process and the program say to each other: one
// request per file (the window and the path), one reply per request (the
// experiments, or the kind and message of the reader's error). Each is a
// frame: its length as 8 bytes, then its body. Both ends are the same build
// on the same machine, so numbers travel in the machine's own form.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "state/abr_experiment.h"

namespace vault_wire {

// The longest body either side accepts: the reader keeps at most 2^27
// samples of 8 bytes, and a request is a path.
constexpr std::uint64_t kMaxFrame = (std::uint64_t{1} << 30) + (std::uint64_t{1} << 24);

struct Request {
    double abr_window = 8.5e-3;
    std::string path;
};

std::string encode_request(const Request& request);
// ValueError for a body that is not a request.
Request decode_request(std::string_view body);

std::string encode_experiments(const std::vector<std::shared_ptr<ABRExperiment>>& experiments);
std::string encode_failure(std::string_view kind, std::string_view message);

// The experiments of a reply, named filepath as the reader names them; a
// reply of a failure is thrown again as the error of its kind (an unknown
// kind as RuntimeError). ValueError for a body that is not a reply.
std::vector<std::shared_ptr<ABRExperiment>> decode_reply(std::string_view body, const std::string& filepath);

// The length prefix of a frame of body_size bytes.
std::string frame_header(std::uint64_t body_size);
// The body length a frame header gives; ValueError past kMaxFrame.
std::uint64_t frame_length(const char (&header)[8]);

}  // namespace vault_wire
