// Several training sets presented as one.
#include <ATen/ATen.h>
#include <c10/util/Exception.h>

#include <exception>
#include <iostream>
#include <sstream>

#include "train/sample_feed.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace sample_feed {

namespace {
// The diagnostic line: six values, gathered before anything is written.
void report(std::size_t member, std::int64_t offset, std::int64_t local, std::int64_t item, std::int64_t length,
            const std::string& last) {
    std::ostringstream line;
    line << member << ' ' << offset << ' ' << local << ' ' << item << ' ' << length << ' ' << last;
    std::cout << line.str() << std::endl;
}
}  // namespace

// Builds the lookup from global item to member number; lengths 3 and 2 give 0 0 0 1 1. It appends,
// so it must run just once, after all members are in. The lengths are fixed here: a member that
// changes size later is not noticed.
void MultiDataset::_map_indices() {
    for (const auto& member : datasets) _dataset_lengths.push_back(member->size());
    num_datasets = static_cast<std::int64_t>(datasets.size());
    for (std::size_t i = 0; i < datasets.size(); ++i) {
        const std::int64_t n = datasets[i]->size();
        _mapped_indicies.insert(_mapped_indicies.end(), static_cast<std::size_t>(n), static_cast<std::int64_t>(i));
    }
}

// With lengths 3 and 2, item 4 belongs to member 1, whose offset is 3, which leaves local index 1.
// An empty member has no entries in the table and is never chosen.
MultiDataset::Resolved MultiDataset::_resolve(std::int64_t item) const {
    if (item < 0 || item >= size()) throw tarnel::IndexError("list index out of range");
    const auto i = static_cast<std::size_t>(_mapped_indicies[static_cast<std::size_t>(item)]);
    // The lists are public, so the table may name a member that has since been removed.
    if (i >= datasets.size()) throw tarnel::IndexError("list index out of range");
    std::int64_t offset = 0;
    for (std::size_t j = 0; j < i; ++j) offset += _dataset_lengths[j];
    return {i, offset, item - offset};
}

namespace {
// A runtime failure of a member: a runtime error of ours, of a kind that
// counts as one, or of the tensor library.
bool is_runtime_failure(const std::exception_ptr& error) {
    // Rethrowing is the way to learn the type behind an exception_ptr; the handlers then sort it.
    try {
        std::rethrow_exception(error);
    } catch (const tarnel::RuntimeError&) {
        return true;
    } catch (const tarnel::NotImplementedError&) {
        return true;
    } catch (const c10::Error&) {
        // The library's own index error derives from this class, so it counts as a runtime failure
        // here too.
        return true;
    } catch (...) {
        return false;
    }
}

bool is_index_failure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const tarnel::IndexError&) {
        return true;
    } catch (const c10::IndexError&) {
        return true;
    } catch (...) {
        return false;
    }
}
}  // namespace

Sample MultiDataset::get(std::int64_t item) const {
    const Resolved r = _resolve(item);
    const Dataset& member = *datasets[r.member];
    try {
        return member.get(r.local);
    } catch (...) {
        // Other kinds, such as our IndexError, go on to the caller unchanged and without a
        // diagnostic line.
        if (!is_runtime_failure(std::current_exception())) throw;
        const std::string file = member.get_file_at_index(r.local);
        report(r.member, r.offset, r.local, item, member.size(), file);
        // The new error carries no message; the original travels nested inside it, and the printed
        // line tells which item failed.
        std::throw_with_nested(tarnel::RuntimeError());
    }
}

std::string MultiDataset::get_file_at_index(std::int64_t item) const {
    const Resolved r = _resolve(item);
    const Dataset& member = *datasets[r.member];
    try {
        return member.get_file_at_index(r.local);
    } catch (...) {
        if (!is_index_failure(std::current_exception())) throw;
        // The file lookup is what failed, so the line ends with the member's description in place
        // of a path.
        report(r.member, r.offset, r.local, item, member.size(), member.text_form());
        std::throw_with_nested(tarnel::RuntimeError());
    }
}

// Labels 1, 1, 2 give {2, 1}; a label with another value is counted in neither.
std::pair<std::int64_t, std::int64_t> MultiDataset::get_cells_at_index(std::int64_t item) const {
    const Resolved r = _resolve(item);
    const at::Tensor labels = datasets[r.member]->get_labels_at_index(r.local);
    return {labels.eq(1).sum().item<std::int64_t>(), labels.eq(2).sum().item<std::int64_t>()};
}

// The reference points into the member. For a member that is itself a MultiDataset it is that
// set's own empty metadata, not that of the inner set.
const Metadata& MultiDataset::get_metadata_at_index(std::int64_t item) const {
    return datasets[_resolve(item).member]->metadata();
}

at::Tensor MultiDataset::get_labels_at_index(std::int64_t item) const {
    const Resolved r = _resolve(item);
    return datasets[r.member]->get_labels_at_index(r.local);
}

// Members are shared, so whoever else holds one sees its tensors move as well.
MultiDataset& MultiDataset::to(const std::string& device) {
    for (const auto& member : datasets) member->to(device);
    return *this;
}

MultiDataset& MultiDataset::cuda() { return to("cuda:0"); }

MultiDataset& MultiDataset::cpu() { return to("cpu"); }

std::string MultiDataset::text_form() const {
    return "MultiDataset(members=" + tarnel::text::of(num_datasets) + ", items=" + tarnel::text::of(size()) + ")";
}

}  // namespace sample_feed
