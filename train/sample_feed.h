#pragma once
// Training sets of the hair-cell detector. A `dataset` reads saved annotation
// documents once and keeps, for every piece with an image and at least one
// cell, the image as half floats (channels first when it has at most three
// channels) with the cells' boxes and type labels (1 "OHC", 2 any other).
// Items share the stored tensors: item access copies no pixel data.
#include <ATen/core/Tensor.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "utils/ordered_map.h"

namespace tarnel {
class ImageArray;
}

namespace sample_feed {

// "image", "boxes", "labels", in this order (a `DetectionSampleDict`).
using Sample = tarnel::OrderedMap<std::string, at::Tensor>;
using Transform = std::function<Sample(Sample)>;
using Metadata = std::optional<std::map<std::string, std::string>>;

// What every training set offers; a type deriving from it is a training set.
class Dataset {
public:
    virtual ~Dataset() = default;
    virtual std::int64_t size() const = 0;
    virtual Sample get(std::int64_t item) const = 0;
    // The path of the file the item's image was read from.
    virtual std::string get_file_at_index(std::int64_t item) const = 0;
    virtual at::Tensor get_labels_at_index(std::int64_t item) const = 0;
    virtual const Metadata& metadata() const = 0;
    // Moves every stored tensor to `device` ("cpu", "cuda:0", …).
    virtual Dataset& to(const std::string& device) = 0;
    // How the set names itself in diagnostic lines.
    virtual std::string text_form() const = 0;
};

class dataset : public Dataset {
public:
    // Reads every file now; errors name the file. ValueError for a negative
    // `sample_per_image`; 0 makes a set of length 0 whose items cannot be read.
    explicit dataset(std::vector<std::string> files, Transform transforms = nullptr, std::int64_t sample_per_image = 1,
                     std::string device = "cpu", Metadata metadata = std::nullopt);

    std::int64_t size() const override;
    Sample get(std::int64_t item) const override;
    std::string get_file_at_index(std::int64_t item) const override;
    at::Tensor get_labels_at_index(std::int64_t item) const override;
    const Metadata& metadata() const override { return _metadata; }
    dataset& to(const std::string& device) override;
    dataset& cuda();
    dataset& cpu();
    std::string text_form() const override;

    // A float32 copy of a channels-first image on `device`, each channel divided
    // by its own maximum (1 where that is 0), with one zero channel in front
    // when it has fewer than three. The caller's tensor is left unchanged.
    // ValueError unless the image has three axes.
    static at::Tensor prepare_image(const at::Tensor& image, const std::string& device = "cpu");

    std::vector<at::Tensor> image;
    std::vector<at::Tensor> boxes;
    std::vector<at::Tensor> labels;
    std::vector<std::string> files;
    Transform transforms;
    std::string device;
    std::int64_t sample_per_image;

private:
    std::size_t _image_number(std::int64_t item) const;

    Metadata _metadata;
    std::vector<std::string> _sources;  // the file each stored image came from
};

// An image as a training set stores it: half floats of the samples divided by
// 255 (largest sample at most 256) or 65536, [C, H, W] for at most three
// channels, else [H, W, C]; contiguous.
at::Tensor stored_image(const tarnel::ImageArray& image);

// Several training sets as one: global indices run through the members in
// order. Members are shared, never copied. Arguments that are not training
// sets are passed over.
class MultiDataset : public Dataset {
public:
    template <typename... Args>
    explicit MultiDataset(Args&&... args) {
        (_offer(std::forward<Args>(args)), ...);
        _map_indices();
    }

    std::int64_t size() const override { return static_cast<std::int64_t>(_mapped_indicies.size()); }
    Sample get(std::int64_t item) const override;
    std::string get_file_at_index(std::int64_t item) const override;
    // (OHC count, IHC count) of the item's image.
    std::pair<std::int64_t, std::int64_t> get_cells_at_index(std::int64_t item) const;
    const Metadata& get_metadata_at_index(std::int64_t item) const;
    at::Tensor get_labels_at_index(std::int64_t item) const override;
    const Metadata& metadata() const override { return _no_metadata; }
    MultiDataset& to(const std::string& device) override;
    MultiDataset& cuda();
    MultiDataset& cpu();
    std::string text_form() const override;

    std::vector<std::shared_ptr<Dataset>> datasets;
    std::vector<std::int64_t> _dataset_lengths;
    std::int64_t num_datasets = 0;
    std::vector<std::int64_t> _mapped_indicies;

private:
    template <typename D>
        requires std::is_base_of_v<Dataset, D>
    void _offer(const std::shared_ptr<D>& member) {
        if (member) datasets.push_back(member);
    }
    // A list of training sets offers each of them, in order.
    template <typename D>
        requires std::is_base_of_v<Dataset, D>
    void _offer(const std::vector<std::shared_ptr<D>>& members) {
        for (const auto& member : members) _offer(member);
    }
    template <typename T>
    void _offer(const T&) {}
    void _map_indices();
    // (member number, offset, local index); IndexError outside the range.
    struct Resolved {
        std::size_t member;
        std::int64_t offset;
        std::int64_t local;
    };
    Resolved _resolve(std::int64_t item) const;

    Metadata _no_metadata;
};

// Splits a batch: the images (last axis squeezed) and the samples, which lose
// their "image" entry. KeyError "image" for a sample without one.
std::pair<std::vector<at::Tensor>, std::vector<Sample>&> colate(std::vector<Sample>& data_dict);

}  // namespace sample_feed
