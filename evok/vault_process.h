#pragma once
// HDF5 recordings read in a process of their own. libhdf5 has faults that a
// damaged file reaches (reads from bad addresses, past its own buffers); in
// the reader process such a fault ends that process, not the program. One
// process serves file after file and is started again after it stopped.
// It reads under a memory limit, and each file under a time limit.
#include <cstdint>
#include <memory>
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
    double seconds_per_file = 60.0;              // wall clock; the reader's CPU time too
    std::uint64_t memory_bytes = std::uint64_t{6} << 30;  // the reader's address space
};

// The message of a file during which the reader process stopped.
extern const char* const kStopped;  // "damaged: the HDF5 library stopped while reading it"

class ReaderProcess {
public:
    explicit ReaderProcess(std::string program = reader_path(), Limits limits = {});
    ~ReaderProcess();
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    // What vault_reader::load gives for the file, its errors included. A
    // reader that stops while reading it (a crash, the memory or time
    // limit) gives RuntimeError "<filepath>: damaged: …" and the next call
    // starts a new one. Faults that are not the file's name no file:
    // RuntimeError "the HDF5 reader program <program> cannot be started: …"
    // or "… could not run: …" (it ended before it was ready), and "the HDF5
    // reader was stopped from outside (signal …) …" for a reader killed by
    // somebody else (SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT).
    std::vector<std::shared_ptr<ABRExperiment>> load(const std::string& filepath, double abr_window = 8.5e-3);

    // The reader's process id, 0 while none runs (tests end it on purpose).
    pid_t pid() const { return _pid; }

private:
    void _start();
    // Ends the reader (kill_it: at once) and reaps it; how it ended.
    int _stop(bool kill_it);
    std::string _program;
    Limits _limits;
    pid_t _pid = 0;
    int _channel = -1;
};

}  // namespace vault_process
