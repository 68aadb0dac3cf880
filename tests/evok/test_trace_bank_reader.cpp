#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "evok/trace_bank_reader.h"
#include "tests/evok/store_bytes.h"
#include "utils/errors.h"

namespace {

using namespace store_bytes;
using trace_bank_reader::read_store;
using trace_bank_reader::StoredEntry;

const std::string path = "/data/trace_bank.trch";
const std::string too_much = "not a store file: its entries hold more than the 536870912 bytes that a store can hold";

// The refusal's message, or "loaded" when the bytes were accepted.
std::string refusal(const std::string& bytes) {
    try {
        read_store(bytes, path);
        return "loaded";
    } catch (const tarnel::ValueError& e) {
        return e.what();
    }
}

// Everything an entry holds, as text, to compare whole loads.
std::string describe(const std::vector<std::pair<std::string, StoredEntry>>& entries) {
    std::ostringstream out;
    out.precision(17);
    for (const auto& [key, e] : entries) {
        out << key << " [" << e.rows << "x" << e.columns << "]";
        for (std::size_t i = 0; i < e.samples.size() / sizeof(float); ++i) out << ' ' << e.sample(i);
        out << " levels";
        for (double l : e.levels) out << ' ' << l;
        out << " threshold " << (e.threshold.index() ? std::get<std::string>(e.threshold) : std::to_string(std::get<double>(e.threshold)));
        out << " frequency " << e.frequency;
        if (e.filter_params) out << " filter " << e.filter_params->f0 << ' ' << e.filter_params->f1 << ' ' << e.filter_params->order;
        out << '\n';
    }
    return out.str();
}

// A data.pkl of `count` entries ("k<i>8.0"), each of the tensor that
// `waveforms` gives for it, all of one list of levels, which the first
// pickles and the others fetch through the memo.
std::string sharing_levels(std::size_t count, const std::function<std::string(std::size_t)>& waveforms,
                           const std::vector<std::int64_t>& levels) {
    Pickle p;
    p.ops("\x80\x02}(");
    for (std::size_t i = 0; i < count; ++i) {
        p.text("k" + std::to_string(i) + "8.0").ops("}(").text("waveforms").ops(waveforms(i)).text("levels");
        if (i == 0) {
            p.ops("](");
            for (std::int64_t level : levels) p.integer(level);
            p.op('e').op('q').le(0, 1);
        } else {
            p.op('h').le(0, 1);
        }
        p.text("threshold").integer(70).text("frequency").real(8.0).text("filter_params").op('}').op('u');
    }
    return p.ops("u.").b;
}

TEST(StoreReader, ReadsWhatPythonAndTheTensorLibraryWrite) {
    // Python's forms: a one-item map (SETITEM), a one-item list (APPEND),
    // memoised values fetched again, numbers in every width, the tensor
    // library's type tags, and two entries sharing one storage.
    Pickle p;
    p.ops("\x80\x02}").op('q').le(0, 1);
    p.text("a.txt8.0");
    p.ops("}(").text("waveforms").op('q').le(1, 1).ops(tensor()).op('q').le(2, 1);
    p.text("levels").ops("]").integer(70).op('a');
    p.text("threshold").text("ALL_BELOW");
    p.text("frequency").integer(8);
    p.text("filter_params").ops("}(").text("f0").integer(300).text("f1").real(3000.5).text("order");
    p.op('\x8a').le(1, 1).le(4, 1).op('u');
    p.op('u').op('s');  // the entry, then the store's first item alone
    p.text("b.txt16.0").global("torch.jit._pickle", "restore_type_tag").ops("}(");
    p.op('h').le(1, 1).op('h').le(2, 1);
    p.text("levels").global("torch.jit._pickle", "restore_type_tag").ops("](").op('\x8a').le(2, 1).le(5000, 2);
    p.op('e').text("List[int]").op('\x86').op('R');
    p.text("threshold").op('\x8a').le(1, 1).le(0xfe, 1);  // -2 in one byte
    p.text("frequency").real(16.0).text("filter_params").op('}');
    p.op('u').text("Dict[str, Any]").op('\x86').op('R').op('s').op('.');
    const std::string bytes = store(p.b);  // the entries' samples are views of it
    const auto entries = read_store(bytes, path);
    EXPECT_EQ(describe(entries),
              "a.txt8.0 [1x2] 0.5 -0.25 levels 70 threshold ALL_BELOW frequency 8 filter 300 3000.5 4\n"
              "b.txt16.0 [1x2] 0.5 -0.25 levels 5000 threshold -2.000000 frequency 16\n");
    EXPECT_EQ(entries[0].second.samples.data(), entries[1].second.samples.data());  // one storage, shared

    // No samples for an experiment of empty waveforms. of an experiment without samples.
    TensorSpec empty;
    empty.numel = 0;
    empty.sizes = {1, 1, 1, 0};
    const std::string no_samples =
        store(store_pickle({{"e.txt1.0", with(entry_fields(), "waveforms", tensor(empty))}}), {{"0", ""}});
    const auto none = read_store(no_samples, path);
    EXPECT_EQ(describe(none), "e.txt1.0 [1x0] levels 70 threshold 70.000000 frequency 8\n");
}

TEST(StoreReader, RefusesDamagedStoresNamingTheFile) {
    for (const auto& d : damaged_stores()) {
        const std::string message = refusal(d.bytes);
        EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << d.what << ": " << message;
        EXPECT_NE(message.find(d.message), std::string::npos) << d.what << ": " << message;
    }
}

TEST(StoreReader, RefusesInstructionsBeyondTheLayout) {
    std::string deep_marks = "\x80\x02";
    for (int i = 0; i < 1000; ++i) deep_marks += '(';
    std::string deep_tuples = "\x80\x02)";
    for (int i = 0; i < 101; ++i) deep_tuples += "\x85";
    deep_tuples += '.';
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\x80\x02}q\x00h\x01."s, "refers to a memo index it never defined (1)"},
        {"\x80\x02]q\x00h\x00" "a."s, "a value contains itself"},
        {deep_marks, "deeper than 100 levels"},
        {deep_tuples, "deeper than 100 levels"},
        {"\x80\x04}."s, "pickle protocol 4, not 2"},
        {"\x80\x02}\x95."s, "an instruction the store does not use (0x95)"},
        {"\x80\x02" + Pickle().global("os", "system").b + ".", "os.system, which the store does not use"},
        {"\x80\x02\x8a\x09" + std::string(9, '\x01') + ".", "more than 64 bits"},
        {"\x80\x02}", "ends before its last instruction"},
        {"\x80\x02}.x", "bytes follow its last instruction"},
        {"\x80\x02}}.", "leaves values unused"},
        {"\x80\x02}K\x01\x61."s, "items are added to a value that is not a list"},
        {"\x80\x02}(K\x01u."s, "a map is given a key without a value"},
        {"\x80\x02\x61."s, "finds no value to take"},
        {"\x80\x02G\x00\x00."s, "reaches past the end of the data"},
        {"\x80\x02]."s, "holds no map of entries"},
    };
    for (const auto& [pickle, message] : cases) {
        const std::string got = refusal(store(pickle));
        EXPECT_NE(got.find(message), std::string::npos) << message << " | " << got;
        EXPECT_EQ(got.rfind(path + ": the record archive/data.pkl is damaged: ", 0) == 0 ||
                      got.rfind(path + ": not a store file: ", 0) == 0,
                  true)
            << got;
    }
}

TEST(StoreReader, ChecksEveryEntryWhole) {
    const auto tensor_with = [](auto change) {
        TensorSpec t;
        change(t);
        return tensor(t);
    };
    const auto filter = [](std::string f0, std::string f1, std::string order) {
        return map({{"f0", f0}, {"f1", f1}, {"order", order}});
    };
    const double nan = std::nan(""), inf = INFINITY;
    const std::vector<std::pair<Fields, std::string>> cases = {
        {with(entry_fields(), "waveforms", tensor_with([](TensorSpec& t) { t.offset = 1; })),
         "waveforms reaches beyond its storage of 2 values (offset 1, shape [1, 1, 1, 2], strides [2, 2, 2, 1])"},
        {with(entry_fields(), "waveforms", tensor_with([](TensorSpec& t) { t.strides = {2, 2, 2, -1}; })),
         "waveforms steps backwards through its storage (strides [2, 2, 2, -1])"},
        {with(entry_fields(), "waveforms", tensor_with([](TensorSpec& t) { t.sizes = {1, 2}; t.strides = {2, 1}; })),
         "waveforms has the shape [1, 2], not [1, 1, levels, at most 256 samples]"},
        {with(entry_fields(), "waveforms", tensor_with([](TensorSpec& t) { t.sizes = {2, 1, 1, 1}; })),
         "has the shape [2, 1, 1, 1]"},
        {with(entry_fields(), "waveforms",
              tensor_with([](TensorSpec& t) { t.numel = 514; t.sizes = {1, 1, 2, 257}; t.strides = {514, 514, 257, 1}; })),
         "has the shape [1, 1, 2, 257]"},
        // Its elements outnumber any stride: refused by its reach, without overflow.
        {with(entry_fields(), "waveforms",
              tensor_with([](TensorSpec& t) { t.sizes = {1, 1, std::int64_t{1} << 62, 4}; t.strides = {4, 4, 4, 1}; })),
         "waveforms reaches beyond its storage of 2 values"},
        {with(entry_fields(), "waveforms", tensor_with([](TensorSpec& t) { t.storage_type = "DoubleStorage"; })),
         "waveforms is not a float32 tensor (its storage is a DoubleStorage)"},
        {with(entry_fields(), "waveforms", tensor_with([](TensorSpec& t) { t.key = "7"; })),
         "the record archive/data/7 that holds waveforms is missing"},
        {with(entry_fields(), "waveforms", real(1.0)), "waveforms is not a tensor"},
        {with(entry_fields(), "levels", list({integer(70), integer(60)})), "levels holds 2 levels for 1 rows"},
        {with(entry_fields(), "levels", list({real(nan)})), "a level is nan, not a finite number"},
        {with(entry_fields(), "levels", list({text("70")})), "a level is not a number"},
        {with(entry_fields(), "levels", integer(70)), "levels is not a list"},
        {with(entry_fields(), "threshold", text("MAYBE")), "the threshold 'MAYBE' is neither a level nor a flag"},
        {with(entry_fields(), "threshold", real(-inf)), "the threshold is -inf, not a finite number"},
        {with(entry_fields(), "frequency", real(inf)), "the frequency is inf, not a finite number"},
        {with(entry_fields(), "frequency", "\x88"), "the frequency is not a number"},
        {with(entry_fields(), "filter_params", filter(real(300), real(3000), integer(0))),
         "the filter's order is not a whole number from 1 to 20"},
        {with(entry_fields(), "filter_params", filter(real(300), real(3000), integer(21))), "from 1 to 20"},
        {with(entry_fields(), "filter_params", filter(real(300), real(3000), real(2.0))), "from 1 to 20"},
        {with(entry_fields(), "filter_params", filter(real(3000), real(300), integer(2))),
         "the filter's band 3000.0 to 300.0 Hz is not 0 < f0 < f1"},
        {with(entry_fields(), "filter_params", filter(integer(0), real(300), integer(2))), "is not 0 < f0 < f1"},
        {with(entry_fields(), "filter_params", filter(real(nan), real(300), integer(2))), "the filter's f0 is nan"},
        {with(entry_fields(), "filter_params", map({{"f0", real(1)}, {"f1", real(2)}})), "lacks one of f0, f1 and order"},
        {with(entry_fields(), "filter_params", map({{"cutoff", real(1)}})), "holds a key other than f0, f1 and order"},
        {with(entry_fields(), "filter_params", list({})), "filter_params is not a map"},
        {{{"waveforms", tensor()}, {"levels", list({integer(70)})}}, "it has no 'threshold'"},
        {[] { auto f = entry_fields(); f.push_back({"levels", list({integer(70)})}); return f; }(), "it holds 'levels' twice"},
        {[] { auto f = entry_fields(); f.push_back({"note", text("x")}); return f; }(),
         "it holds 'note', which a store entry does not hold"},
    };
    for (const auto& [fields, message] : cases) {
        const std::string got = refusal(store_of(fields));
        EXPECT_EQ(got.rfind(path + ": entry k8.0: ", 0), 0u) << got;
        EXPECT_NE(got.find(message), std::string::npos) << got;
    }
    // A sample that is not finite.
    const std::string nan_sample = store(store_pickle({{"k8.0", entry_fields()}}), {{"0", floats({1.0f, NAN})}});
    EXPECT_NE(refusal(nan_sample).find("entry k8.0: waveforms holds a value that is not finite (nan)"), std::string::npos);
    // The same storage declared with two sizes.
    TensorSpec other;
    other.numel = 1;
    other.sizes = {1, 1, 1, 1};
    const std::string two_sizes =
        store(store_pickle({{"k8.0", entry_fields()}, {"k9.0", with(entry_fields(), "waveforms", tensor(other))}}));
    EXPECT_NE(refusal(two_sizes).find("entry k9.0: waveforms' storage 0 is declared with two sizes"), std::string::npos);
    // A key that is not UTF-8 text, which python3-torch cannot read back.
    EXPECT_EQ(refusal(store(store_pickle({{"k\xc3(8.0", entry_fields()}}))),
              path + ": entry k\xc3(8.0: its key is not UTF-8 text");
}

// A tensor may name any samples of its storage, as the tensor library reads
// them: the first samples of longer rows, a run of rows, rows after an
// offset, rows that overlap or repeat (expanded), columns apart or
// transposed. Its rows are gathered in order from strides of at least 0
// within the storage; values of the storage that it does not read are not
// checked.
TEST(StoreReader, TensorsNameAnySamplesOfTheirStorage) {
    std::vector<float> values;
    for (int i = 0; i < 12; ++i) values.push_back(static_cast<float>(i) / 4);
    values[9] = INFINITY;  // never read by the tensors that load
    values[11] = NAN;
    const auto of = [&](std::int64_t offset, std::vector<std::int64_t> sizes, std::vector<std::int64_t> strides) {
        TensorSpec t;
        t.numel = 12;
        t.offset = offset;
        t.sizes = std::move(sizes);
        t.strides = std::move(strides);
        return tensor(t);
    };
    const auto levels = [](int rows) {
        return rows == 1 ? list({integer(70)}) : rows == 2 ? list({integer(70), integer(60)})
                                                           : list({integer(70), integer(60), integer(50)});
    };
    const struct {
        const char* what;
        std::string tensor;
        int rows;
        std::string outcome;  // the samples loaded, or part of the refusal
        bool copied = false;  // gathered out; the others are views of the bytes
    } cases[] = {
        {"the first 2 samples of rows of 4", of(0, {1, 1, 2, 2}, {8, 8, 4, 1}), 2, "[2x2] 0 0.25 1 1.25", true},
        {"after an offset, rows of 5", of(1, {1, 1, 2, 3}, {10, 10, 5, 1}), 2, "[2x3] 0.25 0.5 0.75 1.5 1.75 2", true},
        {"one row of a longer storage", of(3, {1, 1, 1, 4}, {12, 12, 12, 1}), 1, "[1x4] 0.75 1 1.25 1.5"},
        {"a run of whole rows", of(2, {1, 1, 2, 3}, {6, 6, 3, 1}), 2, "[2x3] 0.5 0.75 1 1.25 1.5 1.75"},
        {"the last sample but one", of(10, {1, 1, 1, 1}, {1, 1, 1, 5}), 1, "[1x1] 2.5"},
        {"rows that overlap", of(0, {1, 1, 2, 3}, {6, 6, 2, 1}), 2, "[2x3] 0 0.25 0.5 0.5 0.75 1", true},
        {"one row repeated (expanded)", of(4, {1, 1, 3, 2}, {0, 0, 0, 1}), 3, "[3x2] 1 1.25 1 1.25 1 1.25", true},
        {"one sample repeated", of(5, {1, 1, 2, 2}, {0, 0, 0, 0}), 2, "[2x2] 1.25 1.25 1.25 1.25", true},
        {"every second sample", of(0, {1, 1, 1, 3}, {6, 6, 6, 2}), 1, "[1x3] 0 0.5 1", true},
        {"transposed", of(0, {1, 1, 3, 2}, {6, 6, 1, 3}), 3, "[3x2] 0 0.75 0.25 1 0.5 1.25", true},
        {"around values not finite", of(8, {1, 1, 2, 2}, {0, 0, 0, 2}), 2, "[2x2] 2 2.5 2 2.5", true},
        {"strides of leading axes of one", of(0, {1, 1, 1, 2}, {-7, 123456789, -1, 1}), 1, "[1x2] 0 0.25"},
        {"a sample not finite", of(7, {1, 1, 2, 2}, {4, 4, 3, 1}), 2, "holds a value that is not finite (nan)"},
        {"a sample not finite, gathered", of(1, {1, 1, 2, 2}, {8, 8, 8, 1}), 2, "holds a value that is not finite (inf)"},
        {"a last row beyond its storage", of(0, {1, 1, 2, 4}, {9, 9, 9, 1}), 2,
         "waveforms reaches beyond its storage of 12 values (offset 0, shape [1, 1, 2, 4], strides [9, 9, 9, 1])"},
        {"a last column beyond its storage", of(0, {1, 1, 2, 2}, {1, 1, 1, 11}), 2, "reaches beyond its storage"},
        {"an offset beyond its storage", of(12, {1, 1, 1, 1}, {1, 1, 1, 1}), 1, "reaches beyond its storage"},
        {"a negative offset", of(-1, {1, 1, 1, 2}, {2, 2, 2, 1}), 1, "reaches beyond its storage"},
        {"the largest offset", of(INT64_MAX, {1, 1, 1, 1}, {1, 1, 1, 1}), 1, "reaches beyond its storage"},
        {"rows backwards", of(8, {1, 1, 2, 2}, {4, 4, -4, 1}), 2,
         "waveforms steps backwards through its storage (strides [4, 4, -4, 1])"},
        {"a row stride that overflows", of(0, {1, 1, 3, 2}, {2, 2, std::int64_t{1} << 62, 1}), 3,
         "reaches beyond its storage"},
        {"a column stride that overflows", of(0, {1, 1, 1, 256}, {2, 2, 2, std::int64_t{1} << 56}), 1,
         "reaches beyond its storage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fields fields = with(with(entry_fields(), "waveforms", c.tensor), "levels", levels(c.rows));
        const std::string bytes = store(store_pickle({{"k8.0", fields}}), {{"0", floats(values)}});
        const std::string got = refusal(bytes);
        if (got != "loaded") {
            EXPECT_NE(got.find(c.outcome), std::string::npos) << got;
            continue;
        }
        const auto entries = read_store(bytes, path);
        const std::string loaded = describe(entries);
        EXPECT_EQ(loaded.substr(5, loaded.find(" levels") - 5), c.outcome);
        const StoredEntry& e = entries[0].second;
        EXPECT_EQ(e.copied != nullptr, c.copied);
        EXPECT_EQ(e.samples.data() >= bytes.data() && e.samples.data() < bytes.data() + bytes.size(), !c.copied);
    }
}

// What the entries hold is bounded as the store is, not by the file: each
// layout of a storage is gathered once however many entries name it, and
// windows of one storage that would hold more than any store are refused
// before they are built.
TEST(StoreReader, EntriesNamingOneStorageManyTimesAreBoundedAsAStore) {
    std::vector<float> large(8 * 256 * 2, 0.5f);
    TensorSpec half;
    half.numel = static_cast<std::int64_t>(large.size());
    half.sizes = {1, 1, 8, 256};
    half.strides = {4096, 4096, 512, 1};
    std::vector<std::pair<std::string, Fields>> entries;
    for (int i = 0; i < 3; ++i) {
        Fields f = with(entry_fields(), "waveforms", tensor(half));
        f = with(f, "levels", list({integer(1), integer(2), integer(3), integer(4), integer(5), integer(6), integer(7), integer(8)}));
        entries.push_back({"k" + std::to_string(i), f});
    }
    const std::string bytes = store(store_pickle(entries), {{"0", floats(large)}});
    const auto read = read_store(bytes, path);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_NE(read[0].second.copied, nullptr);
    EXPECT_EQ(read[2].second.copied, read[0].second.copied);

    // Windows of 500 rows at every offset of one storage, each distinct and
    // none copied, one levels list shared through the memo: more than 512 MB
    // of samples from a file of a few MB.
    const std::size_t windows = 1100, window_rows = 500;
    std::vector<float> storage(window_rows * 256 + windows, 0.25f);
    const std::string pkl = sharing_levels(
        windows,
        [&](std::size_t i) {
            TensorSpec window;
            window.numel = static_cast<std::int64_t>(storage.size());
            window.offset = static_cast<std::int64_t>(i);
            window.sizes = {1, 1, static_cast<std::int64_t>(window_rows), 256};
            window.strides = {0, 0, 256, 1};
            return tensor(window);
        },
        std::vector<std::int64_t>(window_rows, 70));
    EXPECT_EQ(refusal(store(pkl, {{"0", floats(storage)}})), path + ": " + too_much);
}

// How much this process's peak resident memory grew while `run` ran, or -1
// where the system cannot reset the peak (/proc/self/clear_refs).
std::int64_t peak_growth_while(const std::function<void()>& run) {
    const auto peak = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::int64_t{std::stoll(line.substr(6))} * 1024;
        return std::int64_t{-1};
    };
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.flush();
        if (!reset) return -1;
    }
    const std::int64_t before = peak();
    run();
    const std::int64_t after = peak();
    return before < 0 || after < 0 ? -1 : after - before;
}

// Lists and maps that entries share in the file are counted for each entry,
// which keeps its own, and what all entries hold is counted before any of
// it is made: a store over the bound is refused having made none of it (the
// peak memory of its reading stays far below what it would have made).
TEST(StoreReader, WhatEntriesShareIsCountedForEachEntryBeforeAnythingIsMade) {
    // Five entries of one row expanded to 20,000 and one list of as many
    // levels, each fetched through the memo: each entry holds all of them.
    const std::int64_t rows = 20000;
    std::vector<float> row(256);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<float>(i) / 16;
    TensorSpec expanded;
    expanded.numel = 256;
    expanded.sizes = {1, 1, rows, 256};
    expanded.strides = {256, 256, 0, 1};
    Pickle shared;
    shared.ops("\x80\x02}(");
    for (int i = 0; i < 5; ++i) {
        shared.text("s" + std::to_string(i) + "8.0").ops("}(").text("waveforms");
        if (i == 0) shared.ops(tensor(expanded)).op('q').le(0, 1);
        else shared.op('h').le(0, 1);
        shared.text("levels");
        if (i == 0) {
            shared.ops("](");
            for (std::int64_t r = 0; r < rows; ++r) shared.integer(100 - r % 100);
            shared.op('e').op('q').le(1, 1);
        } else {
            shared.op('h').le(1, 1);
        }
        shared.text("threshold").text("ALL_BELOW").text("frequency").real(8.0).text("filter_params");
        if (i == 0) shared.ops(map({{"f0", real(300.0)}, {"f1", real(3000.0)}, {"order", integer(2)}})).op('q').le(2, 1);
        else shared.op('h').le(2, 1);
        shared.op('u');
    }
    shared.ops("u.");
    const std::string small = store(shared.b, {{"0", floats(row)}});
    ASSERT_LT(small.size(), 50000u);  // less than the levels the five read, 100,000
    const auto read = read_store(small, path);
    ASSERT_EQ(read.size(), 5u);
    for (const auto& [key, e] : read) {
        SCOPED_TRACE(key);
        ASSERT_EQ(e.levels.size(), static_cast<std::size_t>(rows));
        EXPECT_EQ(e.levels.front(), 100.0);
        EXPECT_EQ(e.levels.back(), 1.0);
        EXPECT_EQ(e.copied, read[0].second.copied);  // one layout, gathered once
        ASSERT_EQ(e.samples.size(), static_cast<std::size_t>(rows) * 256 * sizeof(float));
        EXPECT_EQ(e.sample(static_cast<std::size_t>(rows - 1) * 256 + 255), 255.0f / 16);
        ASSERT_TRUE(e.filter_params);
        EXPECT_EQ(e.filter_params->order, 2);
    }

    const struct {
        const char* what;
        std::string bytes;
    } over[] = {
        // 350 entries of no samples sharing one list of 200,000 levels:
        // 560 MB of levels from a file of 400 KB.
        {"one list of levels", [] {
             const std::int64_t levels = 200000;
             std::vector<std::int64_t> list(levels);
             for (std::int64_t r = 0; r < levels; ++r) list[static_cast<std::size_t>(r)] = r % 100;
             TensorSpec none;
             none.numel = 0;
             none.sizes = {1, 1, levels, 0};
             none.strides = {0, 0, 0, 1};
             return store(sharing_levels(350, [&](std::size_t) { return tensor(none); }, list), {{"0", ""}});
         }()},
        // 140 layouts of one storage of 4 MB, rows 257 values apart: each
        // would be gathered, 3.9 MB a layout, 552 MB in all.
        {"many layouts of one storage", [] {
             const std::vector<float> storage(1000000, 0.25f);
             const std::int64_t layout_rows = 3850;
             const auto layout = [&](std::size_t i) {
                 TensorSpec t;
                 t.numel = static_cast<std::int64_t>(storage.size());
                 t.offset = static_cast<std::int64_t>(i);
                 t.sizes = {1, 1, layout_rows, 256};
                 t.strides = {0, 0, 257, 1};
                 return tensor(t);
             };
             return store(sharing_levels(140, layout, std::vector<std::int64_t>(layout_rows, 70)), {{"0", floats(storage)}});
         }()},
    };
    for (const auto& c : over) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.bytes.size(), std::size_t{5} << 20);
        std::string got;
        const std::int64_t growth = peak_growth_while([&] { got = refusal(c.bytes); });
        EXPECT_EQ(got, path + ": " + too_much);
        if (growth >= 0) {
            EXPECT_LT(growth, std::int64_t{64} << 20) << "bytes made before the refusal";
        }
    }
}

TEST(StoreReader, RefusesArchivesItCannotHold) {
    const std::string pkl = store_pickle({{"k8.0", entry_fields()}});
    const std::string storage = floats({0.5f, -0.25f});
    const std::string valid = store(pkl);
    const std::string two_storages = store(pkl, {{"0", storage}, {"1", storage}});
    // Local headers that leave sizes to a data descriptor agree with any
    // sizes the directory declares.
    const std::string sizes_after = store(pkl, {{"0", storage}}, true);
    EXPECT_EQ(refusal(sizes_after), "loaded");
    // Folders of no bytes, and names that differ in more than letter case.
    EXPECT_EQ(refusal(store(pkl, {{"0", storage}, {"x/", ""}, {"y", storage}, {"Y1", storage}})), "loaded");
    EXPECT_NE(refusal(with_u32(valid, directory_entry(valid, "archive/version") + 38, 0x10))
                  .find("has a record archive/version that its directory marks a folder but that holds 2 bytes"),
              std::string::npos);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not a store file: it is not a zip archive (it has no end record)"},
        {"PK\x05\x06 not really", "not a store file"},
        // Two records of the directory on the same bytes, as in a store that
        // names one large record many times: one's header names the other.
        {with_record_offset(two_storages, "archive/data/1", record_offset(two_storages, "archive/data/0")),
         "its zip archive has a record archive/data/1 whose header says other than its directory"},
        {with_declared_size(valid, "archive/data.pkl", static_cast<std::uint32_t>(pkl.size() - 100)),
         "its zip archive has a record archive/data.pkl whose header says other than its directory"},
        // Past its data descriptor (16 bytes) into the next record.
        {with_declared_size(sizes_after, "archive/data.pkl", static_cast<std::uint32_t>(pkl.size() + 17)),
         "its zip archive has the records archive/data.pkl and archive/data/0 overlapping"},
        // A record declared 100 bytes shorter than it is leaves them, and its
        // descriptor, which no longer says its sizes, unnamed.
        {with_declared_size(sizes_after, "archive/data.pkl", static_cast<std::uint32_t>(pkl.size() - 100)),
         "its zip archive holds 116 bytes before the record archive/data/0 that no record names"},
        {"JUNK" + valid, "its zip archive has a directory that does not lie just before its end record"},
        {valid.substr(0, valid.size() - 22) + "JUNK" + valid.substr(valid.size() - 22),
         "its zip archive has a directory that does not lie just before its end record"},
        {zip({{"archive/data.pkl", pkl, 8}, {"archive/data/0", storage}}), "the record archive/data.pkl is compressed"},
        {zip({{"archive/data.pkl", pkl}, {"archive/data.pkl", pkl}}), "the record archive/data.pkl is there twice"},
        {zip({{"a/data.pkl", pkl}, {"b/data.pkl", pkl}}), "more than one data.pkl record"},
        {zip({{"archive/data/0", storage}}), "holds no data.pkl record"},
        {store(pkl, {{"0", storage}, {"1/", "x"}}), "has a record archive/data/1/ that its directory marks a folder"},
        {store(pkl, {{"0", storage}, {"x", storage}, {"X", storage}}), "whose names differ only in letter case"},
        {with_declared_size(store(pkl), "archive/data/0", 9), "archive"},
    };
    for (const auto& [bytes, message] : cases) {
        const std::string got = refusal(bytes);
        EXPECT_EQ(got.rfind(path + ": ", 0), 0u) << got;
        EXPECT_NE(got.find(message), std::string::npos) << got;
    }
}

// Bytes between records are a data descriptor that the record's header
// announces and that says what the directory says, or nothing: a gap of
// anything else is refused. Zip64 fields, end record and locator are read
// as readers read them, and refused where they are short, missing, point
// elsewhere, disagree with the end record or span several disks.
TEST(StoreReader, DataDescriptorsAndZip64FieldsAreReadExactly) {
    const std::string pkl = store_pickle({{"k8.0", entry_fields()}});
    const std::vector<std::pair<std::string, std::string>> storage = {{"0", floats({0.5f, -0.25f})}};
    const auto form = [](bool sizes_after, int descriptor, bool zip64) {
        ZipForm f;
        f.sizes_after = sizes_after;
        f.descriptor = descriptor;
        f.zip64 = zip64;
        return f;
    };
    const std::string descriptors = store(pkl, storage, form(true, 16, false));
    const std::string wide = store(pkl, storage, form(false, 0, true));
    const std::string wide_after = store(pkl, storage, form(true, 24, true));
    // Places in an archive: a record's local header and directory entry (by
    // the first and last copy of its name), the zip64 end record and locator.
    const auto local = [](const std::string& b, const std::string& name) { return b.find(name) - 30; };
    const auto central = [](const std::string& b, const std::string& name) { return b.rfind(name) - 46; };
    const auto end64 = [](const std::string& b) { return b.rfind("PK\x06\x06"s); };
    const auto locator = [](const std::string& b) { return b.rfind("PK\x06\x07"s); };
    const auto patched = [](std::string b, std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
        return b;
    };
    const auto with_between = [&](const std::string& between) {
        ZipForm f;
        f.between = between;
        return store(pkl, storage, f);
    };
    const std::size_t pkl_extra = central(wide, "archive/data.pkl") + 46 + 16;  // its zip64 field
    const std::size_t pkl_descriptor = local(descriptors, "archive/data.pkl") + 30 + 16 + pkl.size();
    const struct {
        const char* what;
        std::string bytes;
        std::string outcome;  // "loaded", or part of the refusal
    } cases[] = {
        {"descriptors with their signature", descriptors, "loaded"},
        {"descriptors without it", store(pkl, storage, form(true, 12, false)), "loaded"},
        {"descriptors of 8-byte sizes", store(pkl, storage, form(true, 20, false)), "loaded"},
        {"zip64 sizes, offsets and end record", wide, "loaded"},
        {"zip64 with descriptors of 8-byte sizes", wide_after, "loaded"},
        // A record of no bytes: its sizes of 0 in 8 bytes begin with sizes of 0 in 4.
        {"a record of no bytes, descriptor of 8-byte sizes", store(pkl, {{"0", floats({0.5f, -0.25f})}, {"1", ""}}, form(true, 24, false)),
         "loaded"},
        {"the same without its signature", store(pkl, {{"0", floats({0.5f, -0.25f})}, {"1", ""}}, form(true, 20, false)),
         "loaded"},
        {"24 bytes between records", with_between(std::string(24, '\0')),
         "its zip archive holds 24 bytes before the record archive/data/0 that no record names"},
        {"24 bytes before the directory", [&] {
             ZipForm f;
             f.between = std::string(24, '\0');
             return zip({{"archive/data.pkl", pkl}}, f);
         }(),
         "its zip archive holds 24 bytes before its directory that no record names"},
        {"a descriptor its header does not announce", with_between("PK\x07\x08"s + std::string(12, '\0')),
         "holds 16 bytes before the record archive/data/0"},
        {"a descriptor of another checksum", patched(descriptors, pkl_descriptor + 4, 0, 4),
         "holds 16 bytes before the record archive/data/0 that no record names"},
        {"bytes after a descriptor", [&] {
             ZipForm f = form(true, 16, false);
             f.between = "12345678";
             return store(pkl, storage, f);
         }(),
         "holds 8 bytes before the record archive/data/0 that no record names"},
        {"a descriptor the directory alone announces", patched(descriptors, central(descriptors, "archive/data/0") + 8, 0, 2),
         "has a record archive/data/0 whose header says other than its directory"},
        {"no descriptor where its header announces one", store(pkl, storage, form(true, 0, false)),
         "its zip archive has no data descriptor after the record archive/data.pkl, which its header announces"},
        {"a zip64 field too short", patched(patched(wide, pkl_extra + 2, 16, 2), pkl_extra + 20, 0x0009'0004, 4),
         "its zip archive has a zip64 field too short for its sizes"},
        {"no zip64 field", patched(wide, pkl_extra, 0x0009, 2), "its zip archive lacks the zip64 sizes of a record"},
        {"a local zip64 field of other sizes", patched(wide, local(wide, "archive/data/0") + 30 + 14 + 4, 9, 8),
         "has a record archive/data/0 whose header says other than its directory"},
        {"a locator one byte off", patched(wide, locator(wide) + 8, end64(wide) - 1, 8),
         "its zip archive has a zip64 locator that points elsewhere than just before it"},
        {"a zip64 end record of another length", patched(wide, end64(wide) + 4, 45, 8),
         "has a zip64 locator that points elsewhere than just before it"},
        {"end records of other counts", patched(patched(wide, wide.size() - 22 + 8, 2, 2), wide.size() - 22 + 10, 2, 2),
         "its zip archive has two end records that disagree"},
        {"a zip64 directory one byte off", patched(wide, end64(wide) + 48, central(wide, "archive/data.pkl") + 1, 8),
         "its zip archive has a directory that does not lie just before its end record"},
        {"a zip64 end record on disk 1", patched(wide, end64(wide) + 16, 1, 4), "its zip archive spans several disks"},
        {"fewer records on this disk", patched(wide, end64(wide) + 24, 2, 8), "spans several disks"},
        {"a locator of two disks", patched(wide, locator(wide) + 16, 2, 4), "spans several disks"},
        {"a record on disk 1", patched(wide, central(wide, "archive/data/0") + 34, 1, 2), "spans several disks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = refusal(c.bytes);
        if (c.outcome == "loaded") {
            ASSERT_EQ(got, "loaded");
            EXPECT_EQ(describe(read_store(c.bytes, path)), describe(read_store(store(pkl), path)));
        } else {
            EXPECT_NE(got.find(c.outcome), std::string::npos) << got;
        }
    }
}

// The end record is the last one whose comment reaches the end of the file,
// as readers find it scanning backwards; its bytes elsewhere are data. Only
// a file that readers could take two ways is refused.
TEST(StoreReader, TheEndRecordIsTheOneThatEndsTheFile) {
    const std::string end = "PK\x05\x06"s;
    const std::string pkl = store_pickle({{"k8.0", entry_fields()}});
    // An end record that names an empty directory, as a reader could take
    // one: its comment reaches the end of the file once `reach` is right.
    const auto fake_end = [&](std::uint16_t reach) {
        return end + std::string(4, '\0') + "\x01\x00\x01\x00"s + std::string(8, '\0') +
               std::string{static_cast<char>(reach & 0xff), static_cast<char>(reach >> 8)};
    };
    const auto with_fake_end = [&] {
        const std::string placed = store(pkl, {{"0", floats({0.5f, -0.25f})}, {"1", fake_end(0)}});
        const std::size_t at = placed.find(fake_end(0));
        return store(pkl, {{"0", floats({0.5f, -0.25f})}, {"1", fake_end(static_cast<std::uint16_t>(placed.size() - at - 22))}});
    };
    const std::string valid = store(pkl);
    const struct {
        const char* what;
        std::string bytes;
        std::string outcome;  // "loaded", or part of the refusal
    } cases[] = {
        {"its bytes as a sample", store(pkl, {{"0", end + floats({-0.25f})}}), "loaded"},
        // An end record but for the length of its comment, in a record.
        {"its bytes and more in a record", store(pkl, {{"0", floats({0.5f, -0.25f})}, {"1", fake_end(16)}}), "loaded"},
        {"its bytes in a key", store(store_pickle({{"k" + end + "8.0", entry_fields()}})), "loaded"},
        {"an end record with a comment", with_comment(valid, "written by hand"), "loaded"},
        {"its bytes in the comment", with_comment(valid, "a " + end + " in the comment"),
         "has an end record whose comment holds the bytes of another"},
        {"a copy after the end record", valid + valid.substr(valid.size() - 22),
         "has a directory that does not lie just before its end record"},
        {"an earlier one that ends the file too", with_fake_end(), "has two end records that end the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = refusal(c.bytes);
        if (c.outcome == "loaded") EXPECT_EQ(got, "loaded");
        else EXPECT_NE(got.find(c.outcome), std::string::npos) << got;
    }
}

// Damage anywhere is refused or changes nothing that is read: no flipped bit
// loads a changed value, and no cut of the file loads at all.
TEST(StoreReader, BitFlipsAndTruncationsNeverLoadWrongData) {
    Fields fields = with(entry_fields(), "filter_params",
                         map({{"f0", real(300)}, {"f1", real(3000)}, {"order", integer(2)}}));
    fields = with(fields, "levels", list({integer(85)}));
    fields = with(fields, "waveforms", tensor());
    const std::string valid = store(store_pickle({{"rec/ABR-1.txt8.0", fields}}));
    const std::string expected = describe(read_store(valid, path));
    for (std::size_t at = 0; at < valid.size(); ++at)
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = valid;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            const std::string got = [&] {
                try {
                    return describe(read_store(damaged, path));
                } catch (const tarnel::ValueError& e) {
                    return expected;  // refused: nothing wrong was loaded
                }
            }();
            ASSERT_EQ(got, expected) << "bit " << bit << " of byte " << at;
        }
    for (std::size_t cut = 0; cut < valid.size(); ++cut)
        ASSERT_EQ(refusal(valid.substr(0, cut)).rfind(path + ": ", 0), 0u) << "cut at " << cut;
}

}  // namespace
