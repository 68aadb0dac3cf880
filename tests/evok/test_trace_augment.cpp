/*
 * Checks merged_transform by predicting its random draws. A replay helper seeds the global ATen
 * generator and makes the draws the transform is expected to make, in the same order; a search
 * then finds a seed that fires a wanted set of steps, and the test seeds again before the real
 * call. The other tests cover the result's keys, tensor sharing and shapes, and how far the
 * generator has moved when a key is missing.
 */
#include <gtest/gtest.h>

#include <ATen/ATen.h>

#include "evok/trace_augment.h"
#include "tests/evok/abr_fixture.h"

namespace {

using abr_fixture::error_text;
using trace_augment::ABRTrainingSampleDict;

// Keys go in as the reverse of the order expected in the result, plus an "extra" key that the
// result must drop, so a plain copy of the input would fail the key check.
ABRTrainingSampleDict sample(at::Tensor waveforms) {
    ABRTrainingSampleDict d;
    d.insert_or_assign("extra", at::ones({1}));
    d.insert_or_assign("threshold", at::tensor({35.0}));
    d.insert_or_assign("levels", at::tensor({90.0, 80.0}));
    d.insert_or_assign("threshold_index", at::tensor({int64_t{1}}));
    d.insert_or_assign("waveforms", waveforms);
    return d;
}

// The draws a call makes after seeding: which steps fire and their values.
struct Draws {
    bool flip = false, scale = false, noise = false, offset = false;
    float u = 0, v = 0;
};
Draws replay(uint64_t seed, const at::Tensor& like) {
    at::manual_seed(seed);
    const auto next = [] { return at::rand({1}).item<float>(); };
    Draws d;
    d.flip = next() < 0.5;
    d.scale = next() < 0.5;
    // A value is drawn only when its step fires, so each outcome shifts every later draw.
    if (d.scale) d.u = next();
    d.noise = next() < 0.5;
    // The values are discarded, but drawing them moves the generator on; without this the offset
    // draws would not match the transform's.
    if (d.noise) (void)at::rand_like(like);
    d.offset = next() < 0.5;
    if (d.offset) d.v = next();
    return d;
}

// The first seed whose draws fire exactly the wanted steps.
uint64_t seed_for(bool flip, bool scale, bool noise, bool offset, const at::Tensor& like) {
    // The loop has no upper bound; each of the 16 combinations turns up in about one seed out of
    // 16.
    for (uint64_t s = 0;; ++s) {
        const Draws d = replay(s, like);
        if (d.flip == flip && d.scale == scale && d.noise == noise && d.offset == offset) return s;
    }
}

TEST(Augment, EachStepAsDrawnInItsOrder) {
    const at::Tensor x = at::tensor({-2.0f, 0.5f, 3.0f}).reshape({1, 1, 1, 3});
    const auto run = [&](uint64_t seed) {
        const auto in = sample(x);
        // Seeding comes right before the call, because the seed search has moved the same global
        // generator.
        at::manual_seed(seed);
        return trace_augment::merged_transform(in);
    };
    // Nothing fires: same values, a new tensor.
    auto out = run(seed_for(false, false, false, false, x));
    EXPECT_TRUE(out.at("waveforms").equal(x));
    EXPECT_FALSE(out.at("waveforms").is_same(x));

    // Flip and scaling: -x * u + 1.
    uint64_t s = seed_for(true, true, false, false, x);
    const float u = replay(s, x).u;
    out = run(s);
    // The comparison is exact, so the operations keep this order to round alike: with u = 0.5, the
    // sample 3 gives -3, -1.5, then -0.5.
    EXPECT_TRUE(out.at("waveforms").equal(x * -1 * at::tensor({u}) + 1));

    // Noise alone never lowers a sample and adds less than 0.2.
    out = run(seed_for(false, false, true, false, x));
    const at::Tensor gain = out.at("waveforms") - x;
    EXPECT_TRUE(gain.ge(0).all().item<bool>());
    EXPECT_TRUE(gain.lt(0.2).all().item<bool>());
    // Noise must differ between samples, unlike the offset.
    EXPECT_FALSE(gain.eq(gain[0][0][0][0]).all().item<bool>());

    // The offset alone adds the same drawn value everywhere.
    s = seed_for(false, false, false, true, x);
    const float v = replay(s, x).v;
    out = run(s);
    EXPECT_TRUE(out.at("waveforms").equal(x + at::tensor({v})));
}

TEST(Augment, ResultKeysSharingAndShapes) {
    // No seed is set, so these checks must hold whichever steps fire.
    for (const auto& shape : std::vector<std::vector<int64_t>>{{1}, {5}, {1, 1, 10, 256}}) {
        const at::Tensor x = at::randn(shape);
        // The dictionary's tensor shares storage with x, so only a clone can reveal an in-place
        // change.
        const at::Tensor keep = x.clone();
        const auto in = sample(x);
        const auto out = trace_augment::merged_transform(in);
        std::vector<std::string> keys;
        for (const auto& [k, t] : out) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"waveforms", "threshold_index", "levels", "threshold"}));
        EXPECT_EQ(out.at("waveforms").sizes(), x.sizes());
        EXPECT_TRUE(x.equal(keep));  // the argument is untouched
        EXPECT_EQ(in.size(), 5u);
        EXPECT_TRUE(out.at("threshold_index").is_same(in.at("threshold_index")));
        EXPECT_TRUE(out.at("levels").is_same(in.at("levels")));
        EXPECT_TRUE(out.at("threshold").is_same(in.at("threshold")));
    }
}

TEST(Augment, MissingKeysAndTheGenerators) {
    const auto after_seed = [] {
        at::manual_seed(7);
        return at::rand({1}).item<float>();
    }();
    for (const char* key : {"waveforms", "threshold_index"}) {
        auto in = sample(at::zeros({3}));
        in.erase(key);
        at::manual_seed(7);
        EXPECT_EQ(error_text([&] { trace_augment::merged_transform(in); }), std::string("KeyError: ") + key);
        EXPECT_EQ(at::rand({1}).item<float>(), after_seed);  // nothing was drawn
    }
    // These keys are missed only after drawing has begun, so the next value differs from the first
    // one after the seed.
    for (const char* key : {"levels", "threshold"}) {
        auto in = sample(at::zeros({3}));
        in.erase(key);
        at::manual_seed(7);
        EXPECT_EQ(error_text([&] { trace_augment::merged_transform(in); }), std::string("KeyError: ") + key);
        EXPECT_NE(at::rand({1}).item<float>(), after_seed);
    }
}

}  // namespace
