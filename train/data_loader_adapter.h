#pragma once
// Lets the tensor library's batch loader read a training set: its items are
// the set's samples, batches are lists of them, for `colate`.
// Include only where a loader is built: the loader's headers are heavy.
#include <torch/data/datasets/base.h>

#include <memory>

#include "train/sample_feed.h"

namespace sample_feed {

class DataLoaderAdapter : public torch::data::datasets::Dataset<DataLoaderAdapter, Sample> {
public:
    explicit DataLoaderAdapter(std::shared_ptr<const sample_feed::Dataset> set) : _set(std::move(set)) {}
    Sample get(std::size_t index) override { return _set->get(static_cast<std::int64_t>(index)); }
    c10::optional<std::size_t> size() const override { return static_cast<std::size_t>(_set->size()); }

private:
    std::shared_ptr<const sample_feed::Dataset> _set;
};

}  // namespace sample_feed
