#pragma once
// HDF5 recordings read in a process of their own. libhdf5 has faults that a
// damaged file reaches (reads from bad addresses, past its own buffers); in
// the reader process such a fault ends that process, not the program. One
// process serves file after file and is started again after it stopped.
// It reads under a memory limit, and each file under a time limit.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "state/abr_experiment.h"

namespace vault_process {

// Whether the file starts with HDF5's signature where HDF5 looks for it (at 0,
// 512, 1024, 2048, … bytes); false for a file that cannot be read and for
// anything but a regular file (a FIFO is never waited on). Reads the bytes
// itself, so no HDF5 code runs in the calling process.
bool has_hdf5_signature(const std::string& filepath);

// The reader program: $TARNEL_VAULT_READER when set, else
// "tarnel_vault_reader" beside the running program.
std::string reader_path();

struct Limits {
    // From the moment the reader took the file: wall clock; the reader's CPU time too.
    double seconds_per_file = 60.0;
    std::uint64_t memory_bytes = std::uint64_t{6} << 30;  // the reader's address space
    // What the files one ReaderProcess reads may keep in memory together
    // once they are experiments (vault_trials::kept_bytes): a batch of
    // recordings is one ReaderProcess.
    std::uint64_t batch_bytes = 1'000'000'000;
    // The reader's own steps, none of the file's: until a reader started is
    // ready, and until it takes each file. A program started on a busy
    // machine may wait long for its turn.
    double seconds_to_start = 60.0;
};

// The message of a file during which the reader process stopped.
extern const char* const kStopped;  // "damaged: the HDF5 library stopped while reading it"

class ReaderProcess {
public:
    explicit ReaderProcess(std::string program = reader_path(), Limits limits = {});
    ~ReaderProcess();
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    // What vault_reader::load gives for the file, its errors included, and
    // RuntimeError "<filepath>: not read: …" for one whose trials would take
    // what the files read before it keep past Limits::batch_bytes. A reader
    // that ends while the HDF5 library reads the file (a crash, the memory
    // or CPU time limit, no reply within the time limit) gives RuntimeError
    // "<filepath>: damaged: …" and the next call starts a new one. Faults
    // that are not the file's name no file: RuntimeError "the HDF5 reader
    // program <program> cannot be started: …" or "… could not run: …" (it
    // ended before it was ready, or was not ready within
    // Limits::seconds_to_start), "the HDF5 reader was stopped from outside
    // (signal …) …" for a reader killed by somebody else (SIGKILL, SIGTERM,
    // SIGINT, SIGHUP, SIGQUIT) or stopped (SIGSTOP and its kin, which the
    // time limit meets), and "the HDF5 reader failed …" for one that ended
    // before it took the file.
    std::vector<std::shared_ptr<ABRExperiment>> load(const std::string& filepath, double abr_window = 8.5e-3);

    // The reader's process id, 0 while none runs (tests end it on purpose).
    pid_t pid() const { return _pid; }

private:
    void _start();
    // Ends the reader (kill_it: at once) and reaps it; how it ended.
    int _stop(bool kill_it);
    // Whether the reader is stopped (and not yet continued); how, when it is.
    std::optional<int> _stopped_by();
    std::string _program;
    Limits _limits;
    std::uint64_t _held = 0;  // what the files read so far keep
    pid_t _pid = 0;
    int _channel = -1;
};

}  // namespace vault_process
