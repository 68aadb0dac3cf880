#include "app/tensor_entry.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/config_defaults.h"
#include "utils/errors.h"

namespace tarnel::shell {
namespace {

constexpr const char* kPluginFile = "libtarnel_tensors.so";
constexpr const char* kEntrySymbol = "tarnel_tensor_entry";

[[noreturn]] void unavailable(const std::string& why) {
    throw RuntimeError("The tensor library could not be loaded (" + why +
                       "). The detector, the ABR store and training need it.");
}

std::string last_dl_error() {
    const char* why = ::dlerror();
    return why ? why : "no reason given";
}

}  // namespace

const TensorEntry& load_tensor_entry(const std::string& path) {
    // Never closed: the entry's functions and the objects they make live in it.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) unavailable(last_dl_error());
    using EntryOf = const TensorEntry* (*)();
    auto entry_of = reinterpret_cast<EntryOf>(::dlsym(handle, kEntrySymbol));
    if (!entry_of) unavailable(path + " has no " + kEntrySymbol + ": " + last_dl_error());
    return *entry_of();
}

std::string tensor_plugin_path() {
    // The program's shared libraries lie together; any of ours tells where.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&tarnel::config::get_cfg_defaults), &info) == 0 || !info.dli_fname)
        unavailable("the directory of the program's libraries is unknown");
    const std::string library = info.dli_fname;
    const auto slash = library.rfind('/');
    return (slash == std::string::npos ? std::string(".") : library.substr(0, slash)) + "/" + kPluginFile;
}

const TensorEntry& tensor_entry() {
    static std::mutex mutex;
    static const TensorEntry* loaded = nullptr;
    const std::lock_guard lock(mutex);
    if (!loaded) loaded = &load_tensor_entry(tensor_plugin_path());
    return *loaded;
}

}  // namespace tarnel::shell
