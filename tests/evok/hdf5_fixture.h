#pragma once
// HDF5 recordings written by the tests: "waveforms" (trials x rows x samples,
// attribute "fs") and "trial_log" (records with "level", "frequency" and a
// field the reader ignores), each part replaceable to make bad files.
#include <hdf5.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hdf5_fixture {

struct Recording {
    std::vector<double> levels;
    std::vector<double> frequencies;
    size_t rows = 1;        // axis 1
    size_t samples = 8;     // axis 2
    std::vector<float> values;  // trials x rows x samples; empty: value = trial + sample / 1000
    double fs = 100000.0;
    bool with_waveforms = true, with_fs = true, with_log = true;
    bool with_level = true, with_frequency = true;
    bool text_fs = false;         // "fs" stored as a string
    bool text_level = false;      // "level" stored as a string field
    int rank = 3;                 // 2: waveforms as trials x samples
    long log_records = -1;        // -1: one per trial
    size_t element_bytes = 4;     // of the stored float; over 8: no samples are written
    // Storage: waveforms in chunks of these dims along unlimited axes (empty:
    // contiguous), trial_log in chunks of log_chunk records (0: contiguous);
    // unwritten parts are declared only, and read as zeros.
    std::vector<hsize_t> chunk;
    hsize_t log_chunk = 0;
    int deflate = 0;  // level of the waveforms' compression, 0: none
    bool write_samples = true, write_log = true;
    hsize_t declared_trials = 0;  // with nothing written: trials declared beyond levels.size()
};

// Small files that declare far more than they store, and two within the
// bound for their size: tiny and heavily compressed, large and plain. Each
// starts from two trials at levels 60 and 40 of frequency 1.
struct Crafted {
    const char* name;
    std::function<void(Recording&)> make;
    bool refused;
};
inline const std::vector<Crafted>& crafted() {
    static const std::vector<Crafted> cases = {
        {"declares 150000 trials in chunks never written",
         [](Recording& r) {
             r.declared_trials = 150000;
             r.samples = 850;
             r.chunk = {1, 1, 850};
             r.log_chunk = 1024;
             r.write_samples = r.write_log = false;
         },
         true},
        {"declares 350 million trials of no sample",  // their levels and frequencies alone took gigabytes
         [](Recording& r) {
             r.declared_trials = 350000000;
             r.samples = 0;
             r.chunk = {1024, 1, 1};
             r.log_chunk = 1024;
             r.write_samples = r.write_log = false;
         },
         true},
        {"a chunk of a gigabyte",
         [](Recording& r) {
             r.samples = 900;
             r.chunk = {1, 1, hsize_t{1} << 28};
             r.write_samples = false;
         },
         true},
        {"trial log chunks of 2 million records",
         [](Recording& r) {
             r.log_chunk = hsize_t{1} << 21;
             r.write_log = false;
         },
         true},
        {"2000 trials of compressed zeros",
         [](Recording& r) {
             r.levels.assign(2000, 60);
             r.frequencies.assign(2000, 1);
             r.samples = 850;
             r.values.assign(2000 * 850, 0.0f);
             r.chunk = {100, 1, 850};
             r.deflate = 9;
         },
         false},
        {"1000 trials of 1000 samples, uncompressed",
         [](Recording& r) {
             r.levels.assign(1000, 60);
             r.frequencies.assign(1000, 1);
             r.samples = 1000;
         },
         false},
    };
    return cases;
}

inline void ok(herr_t status) {
    if (status < 0) throw std::runtime_error("HDF5 fixture write failed");
}

inline void write(const std::string& path, const Recording& r) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const size_t trials = r.declared_trials ? r.declared_trials : r.levels.size();
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (file < 0) throw std::runtime_error("cannot create " + path);
    if (r.with_waveforms) {
        std::vector<float> v = r.values;
        if (v.empty() && r.write_samples)
            for (size_t t = 0; t < trials; ++t)
                for (size_t row = 0; row < r.rows; ++row)
                    for (size_t s = 0; s < r.samples; ++s) v.push_back(float(t) + float(s) / 1000.0f);
        const hsize_t dims3[3] = {trials, r.rows, r.samples};
        const hsize_t dims2[2] = {trials, r.samples};
        const hsize_t unlimited[3] = {H5S_UNLIMITED, H5S_UNLIMITED, H5S_UNLIMITED};
        const hsize_t* max = r.chunk.empty() ? nullptr : unlimited;
        const hid_t space = r.rank == 3 ? H5Screate_simple(3, dims3, max) : H5Screate_simple(2, dims2, max);
        const hid_t sample = H5Tcopy(r.element_bytes > 4 ? H5T_IEEE_F64LE : H5T_IEEE_F32LE);
        if (r.element_bytes > 8) ok(H5Tset_size(sample, r.element_bytes));
        const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
        if (!r.chunk.empty()) ok(H5Pset_chunk(create, static_cast<int>(r.chunk.size()), r.chunk.data()));
        if (r.deflate > 0) ok(H5Pset_deflate(create, static_cast<unsigned>(r.deflate)));
        const hid_t ds = H5Dcreate2(file, "waveforms", sample, space, H5P_DEFAULT, create, H5P_DEFAULT);
        H5Pclose(create);
        H5Tclose(sample);
        if (!v.empty() && r.element_bytes <= 8) ok(H5Dwrite(ds, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()));
        if (r.with_fs) {
            const hid_t scalar = H5Screate(H5S_SCALAR);
            if (r.text_fs) {
                const hid_t st = H5Tcopy(H5T_C_S1);
                H5Tset_size(st, 8);
                const hid_t a = H5Acreate2(ds, "fs", st, scalar, H5P_DEFAULT, H5P_DEFAULT);
                ok(H5Awrite(a, st, "100000\0\0"));
                H5Aclose(a);
                H5Tclose(st);
            } else {
                const hid_t a = H5Acreate2(ds, "fs", H5T_IEEE_F64LE, scalar, H5P_DEFAULT, H5P_DEFAULT);
                ok(H5Awrite(a, H5T_NATIVE_DOUBLE, &r.fs));
                H5Aclose(a);
            }
            H5Sclose(scalar);
        }
        H5Dclose(ds);
        H5Sclose(space);
    }
    if (r.with_log) {
        // Records of (repetition int32, level, frequency), packed; the
        // stored order is deliberately not the reader's.
        struct Rec {
            int rep;
            double level;
            double frequency;
            char level_text[8];
        };
        const hid_t text8 = H5Tcopy(H5T_C_S1);
        H5Tset_size(text8, 8);
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(Rec));
        ok(H5Tinsert(type, "rep", HOFFSET(Rec, rep), H5T_NATIVE_INT));
        if (r.with_level) {
            if (r.text_level) ok(H5Tinsert(type, "level", HOFFSET(Rec, level_text), text8));
            else ok(H5Tinsert(type, "level", HOFFSET(Rec, level), H5T_NATIVE_DOUBLE));
        }
        if (r.with_frequency) ok(H5Tinsert(type, "frequency", HOFFSET(Rec, frequency), H5T_NATIVE_DOUBLE));
        const size_t n = r.log_records < 0 ? trials : static_cast<size_t>(r.log_records);
        std::vector<Rec> recs(r.write_log ? n : 0);
        for (size_t i = 0; i < recs.size(); ++i) {
            recs[i].rep = static_cast<int>(i);
            recs[i].level = i < r.levels.size() ? r.levels[i] : 0;
            recs[i].frequency = i < r.frequencies.size() ? r.frequencies[i] : 0;
            std::snprintf(recs[i].level_text, sizeof recs[i].level_text, "%d", static_cast<int>(recs[i].level));
        }
        const hsize_t dims[1] = {n};
        const hsize_t unlimited[1] = {H5S_UNLIMITED};
        const hid_t space = H5Screate_simple(1, dims, r.log_chunk ? unlimited : nullptr);
        const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
        if (r.log_chunk) ok(H5Pset_chunk(create, 1, &r.log_chunk));
        const hid_t ds = H5Dcreate2(file, "trial_log", type, space, H5P_DEFAULT, create, H5P_DEFAULT);
        H5Pclose(create);
        if (!recs.empty()) ok(H5Dwrite(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, recs.data()));
        H5Dclose(ds);
        H5Sclose(space);
        H5Tclose(type);
        H5Tclose(text8);
    }
    H5Fclose(file);
}

inline void write(const std::string& path, const Crafted& c) {
    Recording r;
    r.levels = {60, 40};
    r.frequencies = {1, 1};
    c.make(r);
    write(path, r);
}

}  // namespace hdf5_fixture
