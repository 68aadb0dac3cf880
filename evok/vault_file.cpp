#include "evok/vault_file.h"

#include <hdf5.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "utils/errors.h"
#include "utils/regular_file.h"
#include "utils/text_form.h"

namespace vault_file {

namespace {

using vault_trials::Trials;

using tarnel::KeyError;
using tarnel::RuntimeError;
using tarnel::ValueError;

constexpr double kMaxWindow = 134217728.0;          // 2^27 samples per trace
constexpr hsize_t kMaxSamples = hsize_t{1} << 27;   // over all trials
constexpr size_t kMaxRecordBytes = 65536;             // a trial log record holds a few numbers
constexpr size_t kMaxElementBytes = 8;                // a sample is at most a double
constexpr size_t kConversionBytes = size_t{1} << 20;  // HDF5's own default

// What a file may become in memory grows with its size: recorded traces
// compress a few times at most, so a small file that declares far more
// (chunks never written, long runs of one value) is refused before anything
// is allocated. A trial is kept as its samples in doubles and a waveform.
constexpr std::uint64_t kExpansion = 64;
constexpr std::uint64_t kFloorBytes = std::uint64_t{16} << 20;
constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

// HDF5's description of the last failure, outermost call first and the
// innermost cause last; the error stack is cleared.
std::string hdf5_message() {
    std::vector<std::string> lines;
    H5Ewalk2(
        H5E_DEFAULT, H5E_WALK_DOWNWARD,
        [](unsigned, const H5E_error2_t* e, void* out) -> herr_t {
            if (e && e->desc) static_cast<std::vector<std::string>*>(out)->emplace_back(e->desc);
            return 0;
        },
        &lines);
    H5Eclear2(H5E_DEFAULT);
    if (lines.empty()) return {};
    if (lines.size() == 1) return lines.front();
    return lines.front() + ": " + lines.back();
}

[[noreturn]] void fail_value(const std::string& what) {
    const std::string detail = hdf5_message();
    throw ValueError(detail.empty() ? what : what + " (" + detail + ")");
}

// One HDF5 identifier, closed with its own close function.
class Handle {
public:
    Handle(hid_t id, herr_t (*close)(hid_t), const std::string& what) : id_(id), close_(close) {
        if (id_ < 0) fail_value(what);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close_(id_); }
    hid_t get() const { return id_; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

void check(herr_t status, const std::string& what) {
    if (status < 0) fail_value(what);
}

bool is_numeric(hid_t type) {
    const H5T_class_t c = H5Tget_class(type);
    return c == H5T_INTEGER || c == H5T_FLOAT;
}

// HDF5 calls this before it opens the file an external link names: the
// traversal fails, and the name is kept for the message.
struct OtherFile {
    bool reached = false;
    std::string name;
};
herr_t refuse_other_file(const char*, const char*, const char* file, const char*, unsigned*, hid_t, void* seen) {
    auto* other = static_cast<OtherFile*>(seen);
    other->reached = true;
    other->name = file ? file : "";
    return -1;
}

// The object named at the root, which must be a dataset of this file: links
// into other files are not followed, soft links within it are.
hid_t open_dataset(hid_t file, const char* name, const std::string& where) {
    OtherFile other;
    const Handle links(H5Pcreate(H5P_LINK_ACCESS), H5Pclose, where + ": out of resources");
    check(H5Pset_elink_cb(links.get(), refuse_other_file, &other), where + ": out of resources");
    const auto refuse_if_other = [&] {
        if (!other.reached) return;
        H5Eclear2(H5E_DEFAULT);
        throw ValueError(where + ": " + name + " links to another file (" + other.name +
                         "); a recording is read only from itself");
    };
    const htri_t exists = H5Lexists(file, name, links.get());
    if (exists < 0) {
        refuse_if_other();
        fail_value(where + ": cannot look up " + name);
    }
    if (exists == 0) throw KeyError(std::string(name));
    const hid_t object = H5Oopen(file, name, links.get());
    if (object < 0) {
        refuse_if_other();
        fail_value(where + ": cannot open " + name);
    }
    if (H5Iget_type(object) != H5I_DATASET) {
        H5Oclose(object);
        throw ValueError(where + ": " + name + " is not a dataset");
    }
    return object;
}

// Refuses a dataset whose values lie in other files: raw data kept in
// external files, or a virtual dataset mapped onto other datasets.
void check_stored_here(hid_t dataset, const char* name, const std::string& where) {
    const Handle creation(H5Dget_create_plist(dataset), H5Pclose, where + ": cannot read how " + name + " is stored");
    const H5D_layout_t layout = H5Pget_layout(creation.get());
    if (layout < 0) fail_value(where + ": cannot read how " + name + " is stored");
    if (layout == H5D_VIRTUAL)
        throw ValueError(where + ": " + name + " is a virtual dataset made of other datasets; a recording is read only from itself");
    const int external = H5Pget_external_count(creation.get());
    if (external < 0) fail_value(where + ": cannot read how " + name + " is stored");
    if (external > 0) {
        char first[256] = {};
        off_t offset = 0;
        hsize_t size = 0;
        const bool named = H5Pget_external(creation.get(), 0, sizeof first - 1, first, &offset, &size) >= 0;
        H5Eclear2(H5E_DEFAULT);
        throw ValueError(where + ": " + name + " keeps its values in another file" +
                         (named ? " (" + std::string(first) + ")" : std::string()) +
                         "; a recording is read only from itself");
    }
}

// "326 KB", "21.0 MB": a size for a message.
std::string bytes_text(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    if (bytes < 1000 * 1000) return std::to_string(bytes / 1000) + " KB";
    if (bytes < std::uint64_t{1000} * 1000 * 1000) return tarnel::text::fixed(static_cast<double>(bytes) / 1e6, 1) + " MB";
    return tarnel::text::fixed(static_cast<double>(bytes) / 1e9, 1) + " GB";
}

// a * b, or kUnbounded when that does not fit.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > kUnbounded / a ? kUnbounded : a * b;
}

// HDF5 holds a whole chunk to read any part of it: the bytes of one chunk
// of a chunked dataset of the given element size, 0 for other layouts.
std::uint64_t chunk_bytes(hid_t dataset, std::size_t element, const std::string& where, const char* name) {
    const Handle creation(H5Dget_create_plist(dataset), H5Pclose, where + ": cannot read how " + name + " is stored");
    if (H5Pget_layout(creation.get()) != H5D_CHUNKED) return 0;
    hsize_t dims[H5S_MAX_RANK] = {};
    const int rank = H5Pget_chunk(creation.get(), H5S_MAX_RANK, dims);
    if (rank < 0) fail_value(where + ": cannot read the chunks of " + name);
    std::uint64_t bytes = element;
    for (int i = 0; i < rank; ++i) bytes = times(bytes, dims[i]);
    return bytes;
}

// Refuses a file whose declared shape asks for more memory than its size
// allows (the traces kept and the largest chunk HDF5 must hold to read
// them), and then one whose traces the batch has no room left for.
void check_in_proportion(std::uint64_t file_bytes, hsize_t trials, hsize_t samples, std::uint64_t largest_chunk,
                         vault_trials::BatchRoom room, const std::string& where) {
    const std::uint64_t most = memory_bound(file_bytes);
    const std::uint64_t kept = vault_trials::kept_bytes(trials, samples);
    if (kept > most)
        throw ValueError(where + ": the file declares " + std::to_string(static_cast<unsigned long long>(trials)) +
                         " trials of " + std::to_string(static_cast<unsigned long long>(samples)) + " samples (" +
                         (kept == kUnbounded ? std::string("beyond measure") : bytes_text(kept)) +
                         " in memory), more than a file of " + bytes_text(file_bytes) + " can hold (at most " +
                         bytes_text(most) + ")");
    if (largest_chunk > most)
        throw ValueError(where + ": the file is stored in chunks of " +
                         (largest_chunk == kUnbounded ? std::string("beyond measure") : bytes_text(largest_chunk)) +
                         ", more than a file of " + bytes_text(file_bytes) + " can hold (at most " + bytes_text(most) +
                         ")");
    if (kept > room.bound || room.held > room.bound - kept)
        throw RuntimeError(where + ": not read: its trials would take " + bytes_text(kept) + " in memory, " +
                           (room.held == 0 ? "more than the " + bytes_text(room.bound)
                                           : "and the recordings read before it in the batch hold " + bytes_text(room.held) +
                                                 " of the " + bytes_text(room.bound)) +
                           " that one batch of recordings may hold");
}

double read_fs(hid_t waveforms, const std::string& where) {
    const htri_t exists = H5Aexists(waveforms, "fs");
    if (exists < 0) fail_value(where + ": cannot look up fs");
    if (exists == 0) throw KeyError("fs");
    const Handle attr(H5Aopen(waveforms, "fs", H5P_DEFAULT), H5Aclose, where + ": cannot open fs");
    const Handle type(H5Aget_type(attr.get()), H5Tclose, where + ": cannot read the type of fs");
    const Handle space(H5Aget_space(attr.get()), H5Sclose, where + ": cannot read the shape of fs");
    if (!is_numeric(type.get())) throw ValueError(where + ": fs is not a number");
    if (H5Sget_simple_extent_npoints(space.get()) != 1) throw ValueError(where + ": fs is not a single number");
    double fs = 0.0;
    check(H5Aread(attr.get(), H5T_NATIVE_DOUBLE, &fs), where + ": cannot read fs");
    return fs;
}

// One numeric field of every record, as doubles.
std::vector<double> read_field(hid_t log, hid_t file_type, const char* field, hsize_t n,
                               const std::string& where) {
    const int index = H5Tget_member_index(file_type, field);
    if (index < 0) {
        H5Eclear2(H5E_DEFAULT);
        throw KeyError(std::string(field));
    }
    const Handle member(H5Tget_member_type(file_type, static_cast<unsigned>(index)), H5Tclose,
                        where + ": cannot read the type of " + field);
    if (!is_numeric(member.get())) throw ValueError(where + ": trial_log field " + field + " is not numeric");
    // HDF5 copies the member from where the type says without checking that
    // it lies inside the record, so a damaged type would read past its buffer.
    const size_t member_end = H5Tget_member_offset(file_type, static_cast<unsigned>(index)) + H5Tget_size(member.get());
    if (H5Tget_size(member.get()) == 0 || member_end > H5Tget_size(file_type))
        throw ValueError(where + ": trial_log field " + field + " lies outside its record");
    const Handle memory(H5Tcreate(H5T_COMPOUND, sizeof(double)), H5Tclose, where + ": out of resources");
    check(H5Tinsert(memory.get(), field, 0, H5T_NATIVE_DOUBLE), where + ": cannot read " + field);
    // HDF5 converts through two buffers of 1 MB by default, allocated and
    // cleared for every read; the records of a short log need far less.
    const size_t record = std::max(H5Tget_size(file_type), sizeof(double));
    const size_t buffer = n > kConversionBytes / record ? kConversionBytes : static_cast<size_t>(n) * record;
    const Handle transfer(H5Pcreate(H5P_DATASET_XFER), H5Pclose, where + ": out of resources");
    check(H5Pset_buffer(transfer.get(), std::max(buffer, record), nullptr, nullptr), where + ": out of resources");
    std::vector<double> values(static_cast<size_t>(n));
    if (n > 0)
        check(H5Dread(log, memory.get(), H5S_ALL, H5S_ALL, transfer.get(), values.data()),
              where + ": cannot read " + field);
    for (double v : values)
        if (std::isnan(v)) throw ValueError(where + ": trial_log field " + field + " holds nan");
    return values;
}

Trials read_file(hid_t file, std::uint64_t file_bytes, const std::string& filepath, double abr_window,
                 vault_trials::BatchRoom room) {
    const std::string& where = filepath;
    const Handle waveforms(open_dataset(file, "waveforms", where), H5Dclose, where + ": cannot open waveforms");
    check_stored_here(waveforms.get(), "waveforms", where);
    const double fs = read_fs(waveforms.get(), where);
    if (!(fs > 0) || !std::isfinite(fs)) throw ValueError(where + ": fs must be a positive number, not " + tarnel::text::of(fs));
    const double window = std::trunc(abr_window * fs);
    if (window < 1) throw ValueError(where + ": a window of " + tarnel::text::of(abr_window) + " s at fs " + tarnel::text::of(fs) + " holds no sample");
    if (window > kMaxWindow) throw ValueError(where + ": a window of " + tarnel::text::of(window) + " samples is too long");

    const Handle space(H5Dget_space(waveforms.get()), H5Sclose, where + ": cannot read the shape of waveforms");
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank != 3) throw ValueError(where + ": waveforms must have 3 axes, not " + tarnel::text::of(rank));
    hsize_t dims[3] = {0, 0, 0};
    check(H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 0 ? -1 : 0, where + ": cannot read the shape of waveforms");
    size_t element = 0;
    {
        const Handle type(H5Dget_type(waveforms.get()), H5Tclose, where + ": cannot read the type of waveforms");
        if (!is_numeric(type.get())) throw ValueError(where + ": waveforms is not numeric");
        // HDF5 sizes its conversion buffers by the stored element: a damaged
        // type could ask for gigabytes to read a few samples.
        element = H5Tget_size(type.get());
        if (element == 0 || element > kMaxElementBytes)
            throw ValueError(where + ": waveforms elements of " + tarnel::text::of(static_cast<long long>(element)) +
                             " bytes are not numbers the reader takes (at most 8 bytes)");
    }
    // The model holds one-dimensional traces: axis 1 must be a single row.
    if (dims[1] != 1)
        throw ValueError(where + ": each trial of waveforms holds " + tarnel::text::of(static_cast<long long>(dims[1])) +
                         " rows (axis 1); the ABR model holds one row per trace, so only files with one row per trial are read");
    const hsize_t trials = dims[0];
    const hsize_t samples = std::min<hsize_t>(dims[2], static_cast<hsize_t>(window));

    const Handle log(open_dataset(file, "trial_log", where), H5Dclose, where + ": cannot open trial_log");
    check_stored_here(log.get(), "trial_log", where);
    const Handle log_type(H5Dget_type(log.get()), H5Tclose, where + ": cannot read the type of trial_log");
    if (H5Tget_class(log_type.get()) != H5T_COMPOUND) throw ValueError(where + ": trial_log is not a table of records");
    // HDF5 sizes its conversion buffer by the record: a damaged type could
    // ask for gigabytes to read a few numbers.
    if (H5Tget_size(log_type.get()) > kMaxRecordBytes)
        throw ValueError(where + ": trial_log records of " + tarnel::text::of(static_cast<long long>(H5Tget_size(log_type.get()))) +
                         " bytes are too large");
    const Handle log_space(H5Dget_space(log.get()), H5Sclose, where + ": cannot read the shape of trial_log");
    if (H5Sget_simple_extent_ndims(log_space.get()) != 1) throw ValueError(where + ": trial_log must have one axis");
    const hssize_t records = H5Sget_simple_extent_npoints(log_space.get());
    if (records < 0 || static_cast<hsize_t>(records) != trials)
        throw ValueError(where + ": trial_log has " + tarnel::text::of(static_cast<long long>(records)) + " records for " + tarnel::text::of(static_cast<long long>(trials)) + " trials");
    if (trials > 0 && samples > kMaxSamples / trials) throw ValueError(where + ": waveforms is too large to read");
    check_in_proportion(file_bytes, trials, samples,
                        std::max(chunk_bytes(waveforms.get(), element, where, "waveforms"),
                                 chunk_bytes(log.get(), H5Tget_size(log_type.get()), where, "trial_log")),
                        room, where);
    if (trials * samples > 0 && H5Dget_storage_size(waveforms.get()) == 0)
        throw ValueError(where + ": waveforms holds no stored data");

    Trials out;
    out.fs = fs;
    out.levels = read_field(log.get(), log_type.get(), "level", trials, where);
    out.frequencies = read_field(log.get(), log_type.get(), "frequency", trials, where);
    out.samples = static_cast<size_t>(samples);

    // Every trial's window in one read, in the stored precision when that
    // is single (no conversion pass inside HDF5).
    {
        const Handle type(H5Dget_type(waveforms.get()), H5Tclose, where + ": cannot read the type of waveforms");
        const bool single = H5Tget_class(type.get()) == H5T_FLOAT && H5Tget_size(type.get()) <= sizeof(float);
        out.sample_bytes = single ? sizeof(float) : sizeof(double);
    }
    if (trials * samples > 0) {
        const hsize_t start[3] = {0, 0, 0};
        const hsize_t count[3] = {trials, 1, samples};
        check(H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr),
              where + ": cannot select the window");
        const Handle memory(H5Screate_simple(3, count, nullptr), H5Sclose, where + ": out of resources");
        out.values = tarnel::zeroed_samples(out.value_bytes());
        check(H5Dread(waveforms.get(), out.sample_bytes == sizeof(float) ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE,
                      memory.get(), space.get(), H5P_DEFAULT, out.values.get()),
              where + ": cannot read waveforms");
    }
    return out;
}

void check_window(double abr_window) {
    if (!(abr_window > 0) || !std::isfinite(abr_window))
        throw ValueError("abr_window must be a positive number of seconds, not " + tarnel::text::of(abr_window));
}

// HDF5 reports through our errors only.
void quiet_hdf5() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

}  // namespace

Trials read(const std::string& filepath, double abr_window, vault_trials::BatchRoom room) {
    check_window(abr_window);
    quiet_hdf5();
    // Only a readable regular file is handed to HDF5 (a FIFO would hold the
    // reader); what else lies there is said as for any recording.
    const std::uint64_t file_bytes = tarnel::RegularFile(filepath, std::numeric_limits<std::uint64_t>::max()).size();
    const htri_t hdf5 = H5Fis_hdf5(filepath.c_str());
    if (hdf5 <= 0) {
        H5Eclear2(H5E_DEFAULT);
        throw ValueError(filepath + " is not an HDF5 file");
    }
    const Handle file(H5Fopen(filepath.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose,
                      filepath + ": cannot open");
    return read_file(file.get(), file_bytes, filepath, abr_window, room);
}

Trials read_image(std::string_view image, const std::string& filepath, double abr_window,
                  vault_trials::BatchRoom room) {
    check_window(abr_window);
    quiet_hdf5();
    // The image is copied by HDF5 when the file is opened; read-only use.
    const Handle fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, "out of resources");
    check(H5Pset_fapl_core(fapl.get(), 64 * 1024, false), "out of resources");
    check(H5Pset_file_image(fapl.get(), const_cast<char*>(image.data()), image.size()), filepath + ": cannot take the file image");
    // HDF5 refuses to open an image under the name of a file that exists
    // ("file already exists"), so it gets a name no file can have; filepath
    // still names the experiments and the messages.
    const hid_t id = H5Fopen("/dev/null/in-memory image", H5F_ACC_RDONLY, fapl.get());
    if (id < 0) {
        H5Eclear2(H5E_DEFAULT);
        throw ValueError(filepath + " is not an HDF5 file");
    }
    const Handle file(id, H5Fclose, filepath);
    return read_file(file.get(), image.size(), filepath, abr_window, room);
}

std::uint64_t memory_bound(std::uint64_t file_bytes) {
    if (file_bytes > (kUnbounded - kFloorBytes) / kExpansion) return kUnbounded;
    return kFloorBytes + kExpansion * file_bytes;
}

bool is_hdf5(const std::string& filepath) {
    quiet_hdf5();
    const htri_t r = H5Fis_hdf5(filepath.c_str());
    H5Eclear2(H5E_DEFAULT);
    return r > 0;
}

}  // namespace vault_file
