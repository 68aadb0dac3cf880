// GCC's flow analysis reports a false "maybe uninitialized" inside the batch
// loader's own header when it is instantiated here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <ATen/ATen.h>
#include <c10/util/Exception.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "tests/support/test_support.h"
#include "tests/train/train_fixtures.h"
#include "train/data_loader_adapter.h"
#include "train/sample_feed.h"
#include <torch/data/dataloader.h>
#include <torch/data/samplers/sequential.h>
#include "utils/errors.h"

using namespace train_fixtures;
using sample_feed::dataset;
using sample_feed::MultiDataset;
using sample_feed::Sample;

namespace {

class SampleFeed : public ::testing::Test {
protected:
    void SetUp() override { tarnel::test_support::ensure_application(); }
    QTemporaryDir dir;
};

const std::vector<CellSpec> two_cells = {{{1, 2, 5, 6}, "OHC"}, {{0.5, 1.5, 3.25, 4}, "IHC"}};

TEST_F(SampleFeed, ScaleFollowsTheLargestSample) {
    struct Case {
        tarnel::ImageArray image;
        float expected_first;  // the first sample after division
    };
    const Case cases[] = {
        {uint8_image(4, 5, 3, 10, 255), 1.0f},
        {uint16_image(4, 5, 3, 10, 256), static_cast<float>(c10::Half(static_cast<float>(256.0 / 255.0)))},
        {uint16_image(4, 5, 3, 10, 257), static_cast<float>(c10::Half(static_cast<float>(257.0 / 65536.0)))},
        {uint8_image(4, 5, 3, 0, 0), 0.0f},
    };
    for (const Case& c : cases) {
        const std::string path = write_document(dir, "scale.tarnel", {{c.image, two_cells}});
        dataset set({path});
        ASSERT_EQ(set.image.size(), 1u);
        const at::Tensor& t = set.image[0];
        EXPECT_EQ(t.scalar_type(), at::kHalf);
        EXPECT_FLOAT_EQ(t[0][0][0].item<float>(), c.expected_first);
        const double second = c.image.get(0, 1, 0) / (c.image.get(0, 0, 0) > 256 ? 65536.0 : 255.0);
        EXPECT_FLOAT_EQ(t[0][0][1].item<float>(), static_cast<float>(c10::Half(static_cast<float>(second))));
    }
}

TEST_F(SampleFeed, ChannelsComeFirstUpToThree) {
    struct Case {
        std::int64_t channels;
        std::vector<std::int64_t> shape;
    };
    // Documents hold at least three channels; a grey image is stored the same way.
    for (const Case& c : {Case{1, {1, 4, 6}}, Case{3, {3, 4, 6}}, Case{4, {4, 6, 4}}}) {
        // A sample that shows where the last channel of pixel (1, 2) lands.
        std::vector<std::uint8_t> v(static_cast<std::size_t>(4 * 6 * c.channels), 0);
        v[static_cast<std::size_t>((1 * 6 + 2) * c.channels + (c.channels - 1))] = 200;
        v[1] = 255;
        const auto image = tarnel::ImageArray::from_values(4, 6, c.channels, v);
        const at::Tensor t = c.channels >= 3
                                 ? dataset({write_document(dir, "shape.tarnel", {{image, two_cells}})}).image[0]
                                 : sample_feed::stored_image(image);
        EXPECT_EQ(t.sizes().vec(), c.shape) << c.channels;
        EXPECT_TRUE(t.is_contiguous());
        const float hot = c.channels <= 3 ? t[c.channels - 1][1][2].item<float>() : t[1][2][c.channels - 1].item<float>();
        EXPECT_FLOAT_EQ(hot, static_cast<float>(c10::Half(static_cast<float>(200.0 / 255.0))));
    }
}

TEST_F(SampleFeed, BoxesAndLabelsFollowTheCellsInMapOrder) {
    const std::string path = write_document(dir, "cells.tarnel",
                                            {{uint8_image(8, 8, 3), two_cells, /*synapse=*/true},
                                             {uint8_image(8, 8, 3), {}, /*synapse=*/true},
                                             {uint8_image(8, 8, 3), {{{2, 2, 4, 4}, "OHC"}}}});
    dataset set({path});
    ASSERT_EQ(set.image.size(), 2u);  // the piece with only a synapse adds nothing
    EXPECT_EQ(set.labels[0].scalar_type(), at::kLong);
    EXPECT_EQ(set.boxes[0].scalar_type(), at::kFloat);
    EXPECT_TRUE(at::equal(set.labels[0], at::tensor({1, 2}, at::kLong)));
    EXPECT_TRUE(at::equal(set.boxes[0], at::tensor({1.0f, 2.0f, 5.0f, 6.0f, 0.5f, 1.5f, 3.25f, 4.0f}).view({2, 4})));
    EXPECT_TRUE(at::equal(set.labels[1], at::tensor({1}, at::kLong)));
}

TEST_F(SampleFeed, ItemsShareTheStoredTensors) {
    dataset set({write_document(dir, "a.tarnel", {{uint8_image(4, 1, 3), two_cells}})});
    const Sample item = set.get(0);
    EXPECT_EQ(item.keys(), (std::vector<std::string>{"image", "boxes", "labels"}));
    EXPECT_EQ(item.at("image").sizes().vec(), (std::vector<std::int64_t>{3, 4}));  // last axis of one squeezed
    EXPECT_EQ(item.at("image").data_ptr(), set.image[0].data_ptr());
    EXPECT_TRUE(item.at("boxes").is_same(set.boxes[0]));
    EXPECT_TRUE(item.at("labels").is_same(set.labels[0]));
    EXPECT_FALSE(item.at("image").requires_grad());
}

TEST_F(SampleFeed, SamplePerImageMapsItemsToImagesAndTheirFiles) {
    const std::string first = write_document(dir, "first.tarnel", {{uint8_image(4, 4, 3), two_cells}});
    // A file that yields no image, then one that yields two.
    const std::string empty = write_document(dir, "empty.tarnel", {{uint8_image(4, 4, 3), {}}});
    const std::string second = write_document(
        dir, "second.tarnel", {{uint8_image(4, 4, 3), two_cells}, {uint8_image(4, 4, 3), {{{0, 0, 1, 1}, "OHC"}}}});
    struct Case {
        std::int64_t spi, item;
        std::size_t image;
        std::string file;
    };
    for (const Case& c : {Case{1, 0, 0, first}, Case{1, 1, 1, second}, Case{1, 2, 2, second}, Case{3, 2, 0, first},
                          Case{3, 3, 1, second}, Case{3, 8, 2, second}}) {
        dataset set({first, empty, second}, nullptr, c.spi);
        EXPECT_EQ(set.size(), 3 * c.spi);
        EXPECT_EQ(set.get_file_at_index(c.item), c.file) << c.spi << " " << c.item;
        EXPECT_TRUE(set.get_labels_at_index(c.item).is_same(set.labels[c.image]));
        EXPECT_EQ(set.get(c.item).at("image").data_ptr(), set.image[c.image].data_ptr());
    }
}

TEST_F(SampleFeed, BadIndicesAndCounts) {
    const std::string path = write_document(dir, "a.tarnel", {{uint8_image(4, 4, 3), two_cells}});
    dataset set({path}, nullptr, 2);
    EXPECT_THROW(set.get(2), tarnel::IndexError);
    EXPECT_THROW(set.get(-1), tarnel::IndexError);
    EXPECT_THROW(set.get_file_at_index(2), tarnel::IndexError);
    dataset none({path}, nullptr, 0);
    EXPECT_EQ(none.size(), 0);
    EXPECT_THROW(none.get(0), tarnel::ZeroDivisionError);
    EXPECT_THROW(none.get_labels_at_index(0), tarnel::ZeroDivisionError);
    EXPECT_THROW(dataset({path}, nullptr, -1), tarnel::ValueError);
    EXPECT_EQ(dataset({}, nullptr, 5).size(), 0);
}

TEST_F(SampleFeed, UnreadableFilesAreNamed) {
    const std::string garbage = dir.filePath("garbage.tarnel").toStdString();
    std::ofstream(garbage) << "{not json";
    const std::string missing = dir.filePath("missing.tarnel").toStdString();
    for (const std::string& path : {garbage, missing}) {
        try {
            dataset set({path});
            FAIL() << path;
        } catch (const tarnel::Error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

TEST_F(SampleFeed, TransformsAndDevices) {
    int calls = 0;
    dataset set(
        {write_document(dir, "a.tarnel", {{uint8_image(4, 4, 3), two_cells}})},
        [&](Sample s) {
            ++calls;
            s.insert_or_assign("extra", at::ones({1}));
            return s;
        },
        1, "cuda:0", std::map<std::string, std::string>{{"stain", "myo7a"}});
    EXPECT_EQ(set.device, "cuda:0");
    EXPECT_TRUE(set.image[0].device().is_cpu());  // recorded, nothing moved
    EXPECT_EQ(set.get(0).keys().size(), 4u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(&set.cpu(), &set);
    EXPECT_EQ(set.device, "cpu");
    EXPECT_EQ(set.metadata()->at("stain"), "myo7a");
}

// A member whose items fail the way a caller's transform might.
class FailingSet : public sample_feed::Dataset {
public:
    explicit FailingSet(std::int64_t n, bool runtime = true) : _n(n), _runtime(runtime) {}
    std::int64_t size() const override { return _n; }
    Sample get(std::int64_t) const override {
        if (_runtime) throw tarnel::RuntimeError("bad item");
        throw tarnel::KeyError("boxes");
    }
    std::string get_file_at_index(std::int64_t item) const override {
        if (item >= 1) throw tarnel::IndexError("no file");
        return "failing.tarnel";
    }
    at::Tensor get_labels_at_index(std::int64_t) const override { return at::tensor({1, 2, 1, 1, 3}, at::kLong); }
    const sample_feed::Metadata& metadata() const override { return _metadata; }
    FailingSet& to(const std::string& device) override {
        moves.push_back(device);
        return *this;
    }
    std::string text_form() const override { return "FailingSet"; }
    std::vector<std::string> moves;

private:
    std::int64_t _n;
    bool _runtime;
    sample_feed::Metadata _metadata = std::map<std::string, std::string>{{"k", "v"}};
};

TEST_F(SampleFeed, MultiDatasetMapsGlobalIndices) {
    auto a = std::make_shared<FailingSet>(3);
    auto empty = std::make_shared<FailingSet>(0);
    auto b = std::make_shared<FailingSet>(2);
    MultiDataset multi(a, 5, std::string("text"), empty, b);
    EXPECT_EQ(multi.num_datasets, 3);
    EXPECT_EQ(multi.size(), 5);
    EXPECT_EQ(multi._mapped_indicies, (std::vector<std::int64_t>{0, 0, 0, 2, 2}));
    EXPECT_EQ(multi.get_file_at_index(3), "failing.tarnel");  // member 2, local 0
    EXPECT_EQ(multi.get_cells_at_index(4), (std::pair<std::int64_t, std::int64_t>{3, 1}));
    EXPECT_EQ(multi.get_metadata_at_index(4)->at("k"), "v");
    EXPECT_THROW(multi.get_file_at_index(5), tarnel::IndexError);
    EXPECT_EQ(&multi.cuda(), &multi);
    multi.cpu();
    EXPECT_EQ(a->moves, (std::vector<std::string>{"cuda:0", "cpu"}));
    EXPECT_EQ(MultiDataset().size(), 0);
    EXPECT_THROW(MultiDataset().get(0), tarnel::IndexError);
}

TEST_F(SampleFeed, MultiDatasetChainsMemberFailures) {
    auto a = std::make_shared<FailingSet>(3);
    MultiDataset multi(a, a);
    try {
        testing::internal::CaptureStdout();
        multi.get(3);
        FAIL();
    } catch (const tarnel::RuntimeError& e) {
        testing::internal::GetCapturedStdout();
        EXPECT_STREQ(e.what(), "");
        try {
            std::rethrow_if_nested(e);
            FAIL() << "not chained";
        } catch (const tarnel::RuntimeError& cause) {
            EXPECT_STREQ(cause.what(), "bad item");
        }
    }
    // The diagnostic line of item 3: member 1, offset 3, local 0, global 3, length 3, its file.
    testing::internal::CaptureStdout();
    EXPECT_THROW(multi.get(3), tarnel::RuntimeError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 3 0 3 3 failing.tarnel\n");
    // A missing file of member 1 at local 1: the line names the member.
    testing::internal::CaptureStdout();
    EXPECT_THROW(multi.get_file_at_index(4), tarnel::RuntimeError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 3 1 4 3 FailingSet\n");
    // Other kinds pass unchanged and print nothing.
    MultiDataset keyed(std::make_shared<FailingSet>(2, false));
    testing::internal::CaptureStdout();
    EXPECT_THROW(keyed.get(0), tarnel::KeyError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(SampleFeed, ColateSplitsImagesOff) {
    std::vector<Sample> batch(2);
    batch[0].insert_or_assign("image", at::zeros({3, 4, 1}));
    batch[0].insert_or_assign("boxes", at::zeros({1, 4}));
    batch[1].insert_or_assign("image", at::zeros({3, 4, 5}));
    auto [images, samples] = sample_feed::colate(batch);
    EXPECT_EQ(&samples, &batch);
    EXPECT_EQ(images[0].sizes().vec(), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(images[1].sizes().vec(), (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_EQ(batch[0].keys(), std::vector<std::string>{"boxes"});
    std::vector<Sample> bad(1);
    EXPECT_THROW(sample_feed::colate(bad), tarnel::KeyError);
    std::vector<Sample> none;
    EXPECT_TRUE(sample_feed::colate(none).first.empty());
}

TEST_F(SampleFeed, PrepareImageDividesACopy) {
    // Integer samples: every pixel keeps its fraction; the caller's tensor is unchanged.
    const at::Tensor image = at::tensor({0, 5, 10, 20, 0, 0, 0, 0}, at::kInt).view({2, 2, 2});
    const at::Tensor before = image.clone();
    const at::Tensor out = dataset::prepare_image(image);
    EXPECT_TRUE(at::equal(image, before));
    EXPECT_EQ(out.scalar_type(), at::kFloat);
    ASSERT_EQ(out.sizes().vec(), (std::vector<std::int64_t>{3, 2, 2}));  // one zero channel in front
    EXPECT_TRUE(at::equal(out[0], at::zeros({2, 2})));
    EXPECT_TRUE(at::allclose(out[1], at::tensor({0.0f, 0.25f, 0.5f, 1.0f}).view({2, 2})));
    EXPECT_TRUE(at::equal(out[2], at::zeros({2, 2})));  // an all-zero channel stays zero
    EXPECT_EQ(dataset::prepare_image(at::ones({3, 2, 2})).size(0), 3);
    EXPECT_EQ(dataset::prepare_image(at::ones({1, 2, 2})).size(0), 2);
    EXPECT_TRUE(at::equal(dataset::prepare_image(at::full({1, 1, 1}, -2.0)), at::tensor({0.0f, 1.0f}).view({2, 1, 1})));
    EXPECT_THROW(dataset::prepare_image(at::ones({2, 2})), tarnel::ValueError);
    EXPECT_THROW(dataset::prepare_image(at::ones({1, 2, 2}), "nowhere"), c10::Error);
}

TEST_F(SampleFeed, TheBatchLoaderReadsATrainingSet) {
    auto set = std::make_shared<dataset>(
        std::vector<std::string>{write_document(dir, "a.tarnel", {{uint8_image(4, 4, 3), two_cells}})}, nullptr, 5);
    auto loader = torch::data::make_data_loader<torch::data::samplers::SequentialSampler>(
        sample_feed::DataLoaderAdapter(set), torch::data::DataLoaderOptions().batch_size(2));
    std::vector<std::size_t> sizes;
    for (auto& batch : *loader) {
        auto [images, samples] = sample_feed::colate(batch);
        sizes.push_back(images.size());
        EXPECT_EQ(images[0].data_ptr(), set->image[0].data_ptr());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1}));
}

}  // namespace
