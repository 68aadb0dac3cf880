#pragma once
// The store file and the entries it holds: the map written as the tensor
// library's generic-value save writes it, the check that those bytes read
// back with the store's own reader, and the entries of a file as tensors.
#include <string>
#include <string_view>
#include <vector>

#include "evok/trace_bank.h"

namespace trace_bank_file {

using Entries = tarnel::OrderedMap<std::string, ABRStoreEntryDict>;

// The bytes of a store file of the entries: those torch::jit::pickle_save
// gives for the map, made in memory reserved once for all of them.
std::vector<char> file_bytes(const Entries& entries);

// ValueError in words unless the bytes read back with the store's reader,
// its checks of the records and the entries included, as exactly these
// entries in this order.
void check_reads_back(std::string_view bytes, const Entries& entries);

// The entries of the store file at path, none when nothing stands there (a
// link that leads nowhere is read, and refused). An entry that `known` holds
// with the same values is known's own (nothing new is made for it); the
// others are copied out of the file, or, with `known` null, refer to the
// file's bytes, which are kept for them. Entries whose tensors shared a
// storage share one again. ValueError as the reader refuses the file,
// RuntimeError when it cannot be read (read_store_file) or when whether
// anything stands there cannot be known (a folder on the way that this user
// may not search: "cannot read <path>: Permission denied").
Entries entries_of_file(const std::string& path, const Entries* known);

}  // namespace trace_bank_file
