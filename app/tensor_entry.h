#pragma once
// What the shell asks of the tensor library: the detector's model runs, the
// ABR store and a new network for training. They live in a plugin library of
// the shell's own (app/tensor_plugin/), opened when one of them is first
// used, so the program starts without loading the tensor library and all it
// brings. This header holds no tensor code: the shell includes it freely.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/detector.h"

class ABRExperiment;
namespace torch::nn {
class Module;
}

namespace tarnel::shell {

// The detector's two steps, as platform/detector.h declares them.
struct DetectorEntry {
    std::shared_ptr<const tarnel::detector::Model> (*load_model)(const std::string& path) = nullptr;
    tarnel::detector::Detections (*run_tiles)(const tarnel::detector::Model& model, const tarnel::ImageArray& image,
                                              const std::vector<SquareTile>& squares,
                                              const tarnel::detector::ChannelMask& leave_out,
                                              const std::function<void(int, int)>& progress,
                                              const std::atomic<bool>* stop) = nullptr;
};

// What a Store did, for the window to say.
struct StoreOutcome {
    bool stored = false;
    // Stored: it replaced an earlier entry of the experiment's key, whether
    // this window stored that entry or another window did.
    bool replaced = false;
    // Not stored: why, in words ("cannot write <file>: …"), and the kind of
    // the failure ("RuntimeError", "ValueError"). The experiment is dropped:
    // the store holds what it held before the call and never writes it
    // later, so it overwrites no entry another window stores meanwhile.
    std::string reason;
    std::string kind;
    // The entries the store holds after the call.
    std::size_t entries = 0;
};

// The ABR store as the workbench uses it (evok/trace_bank.h behind it). It
// touches no widget and belongs to no thread: it is opened and `add` runs on
// any thread, one call at a time; `size` and `location` may be asked from
// any thread at any time, while `add` runs too.
class ExperimentStore {
public:
    virtual ~ExperimentStore() = default;
    virtual std::size_t size() const = 0;
    // The store's file.
    virtual std::string location() const = 0;
    // Adds or replaces the experiment's entry and saves, or does nothing at
    // all (ABRStore::store_experiment); never throws.
    virtual StoreOutcome add(const std::shared_ptr<ABRExperiment>& experiment) = 0;
};

// The store of a directory as the workbench opens it, and what the user must
// be told about it (empty when it opened as it was).
struct StoreAtStart {
    std::unique_ptr<ExperimentStore> store;  // null when there is none to write to
    std::string notice;
    bool tensor_library_missing = false;  // no store because the plugin could not be loaded
};
using OpenStore = std::function<StoreAtStart(const std::string& directory)>;

// A new untrained network (platform/init_model.h).
using InitModel = std::function<std::shared_ptr<torch::nn::Module>()>;

struct TensorEntry {
    DetectorEntry detector;
    StoreAtStart (*open_store)(const std::string& directory) = nullptr;
    std::shared_ptr<torch::nn::Module> (*init_model)() = nullptr;
};

// The plugin at `path`, loaded and kept loaded. RuntimeError saying that the
// tensor library could not be loaded, and why, when it cannot. Only the
// plugin the build made is loaded: a file of another size or checksum than
// the build recorded beside the program's plugin (a copy cut short, which
// the system's loader would meet as a fault) is refused before it is opened.
const TensorEntry& load_tensor_entry(const std::string& path);

// Where the plugin lies: beside the program's own shared libraries.
std::string tensor_plugin_path();

// The plugin beside the program's libraries, loaded on first use (from any
// thread; a second caller waits for the load under way); a failed load is
// tried again at the next use. It may take seconds: never call it on the GUI
// thread before the plugin is loaded.
const TensorEntry& tensor_entry();

// Begins loading the plugin on a thread of its own, once, and returns at
// once; tensor_entry() meanwhile waits for that load. A load that fails is
// said on standard output and tried again at the next use. The program
// waits for the load under way when it ends.
void begin_loading_tensor_entry();

// Whether the plugin is loaded; never waits.
bool tensor_entry_loaded();

// For tests of what waits for the load: `hold` runs on the thread that loads
// the plugin, before it does (and while callers of tensor_entry() wait).
void hold_tensor_load_with(std::function<void()> hold);

// The ABR store of `directory` through the plugin, as the ABR workbench opens
// it: when the plugin cannot be loaded there is no store, the notice says why
// and tensor_library_missing is set.
StoreAtStart open_store_through_plugin(const std::string& directory);

}  // namespace tarnel::shell
