#include "app/tensor_entry.h"

#include <dlfcn.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/config_defaults.h"
#include "utils/errors.h"
#include "utils/regular_file.h"
#include "utils/text_form.h"

namespace tarnel::shell {
namespace {

constexpr const char* kPluginFile = "libtarnel_tensors.so";
constexpr const char* kEntrySymbol = "tarnel_tensor_entry";
// Beside the plugin, written by the build once it is linked
// (cmake/RecordPlugin.cmake): "<size in bytes> <SHA-256 in hex>".
constexpr const char* kRecordSuffix = ".check";

[[noreturn]] void unavailable(const std::string& why) {
    throw RuntimeError("The tensor library could not be loaded (" + why +
                       "). The detector, the ABR store and training need it.");
}

std::string last_dl_error() {
    const char* why = ::dlerror();
    return why ? why : "no reason given";
}

struct Recorded {
    std::uint64_t size = 0;
    QByteArray sha256;  // hex
};

Recorded recorded_plugin() {
    const std::string record = tensor_plugin_path() + kRecordSuffix;
    std::istringstream text;
    try {
        text.str(read_regular_file(record, 4096));
    } catch (const Error& e) {
        unavailable(std::string("the build's record of its plugin: ") + e.what());
    }
    Recorded r;
    std::string sum;
    if (!(text >> r.size >> sum) || sum.size() != 64)
        unavailable("the build's record of its plugin, " + record + ", is damaged");
    r.sha256 = QByteArray::fromStdString(sum).toLower();
    return r;
}

// dlopen maps the file as its headers describe it, and a file cut short
// faults on the first page past its end, which ends the program. The one
// file the build made is known by its size and checksum. Why the file at
// path is not that one; empty when it is.
std::string unlike_the_built_plugin(const std::string& path, const Recorded& built) {
    try {
        const RegularFile file(path, UINT64_MAX);
        const std::string not_ours = path + " is not the plugin this program was built with: ";
        if (file.size() != built.size)
            return not_ours + "it holds " + text::of(file.size()) + " bytes where the build's holds " +
                   text::of(built.size);
        QCryptographicHash sum(QCryptographicHash::Sha256);
        constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;
        for (std::uint64_t at = 0; at < file.size(); at += kChunk) {
            const std::string bytes = file.read_at(at, static_cast<std::size_t>(std::min(kChunk, file.size() - at)));
            sum.addData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
        if (sum.result().toHex() != built.sha256) return not_ours + "its bytes differ from the build's";
        return {};
    } catch (const Error& e) {
        return e.what();
    }
}

}  // namespace

const TensorEntry& load_tensor_entry(const std::string& path) {
    if (const std::string why = unlike_the_built_plugin(path, recorded_plugin()); !why.empty()) unavailable(why);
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

namespace {

// The one load of the plugin, and the thread that begins it early.
struct PluginLoad {
    std::mutex mutex;  // held while the plugin loads
    std::atomic<const TensorEntry*> loaded{nullptr};
    std::function<void()> hold;
    std::once_flag begun;
    std::thread early;
    // The program ends after the load under way, not in the middle of it.
    ~PluginLoad() {
        if (early.joinable()) early.join();
    }
};

PluginLoad& plugin_load() {
    static PluginLoad load;
    return load;
}

}  // namespace

const TensorEntry& tensor_entry() {
    PluginLoad& p = plugin_load();
    if (const TensorEntry* entry = p.loaded.load()) return *entry;
    const std::lock_guard lock(p.mutex);
    if (!p.loaded.load()) {
        if (p.hold) p.hold();
        p.loaded = &load_tensor_entry(tensor_plugin_path());
    }
    return *p.loaded.load();
}

void begin_loading_tensor_entry() {
    PluginLoad& p = plugin_load();
    std::call_once(p.begun, [&p] {
        p.early = std::thread([] {
            try {
                tensor_entry();
            } catch (const std::exception& e) {
                std::cout << "tensor library: " << error_kind(e) << ": " << e.what() << std::endl;
            }
        });
    });
}

bool tensor_entry_loaded() { return plugin_load().loaded.load() != nullptr; }

void hold_tensor_load_with(std::function<void()> hold) {
    PluginLoad& p = plugin_load();
    const std::lock_guard lock(p.mutex);
    p.hold = std::move(hold);
}

StoreAtStart open_store_through_plugin(const std::string& directory) {
    const TensorEntry* entry = nullptr;
    try {
        entry = &tensor_entry();
    } catch (const Error& e) {
        std::cout << "ABR store: " << e.kind() << ": " << e.what() << std::endl;
        StoreAtStart none;
        none.notice = e.what();
        none.tensor_library_missing = true;
        return none;
    }
    return entry->open_store(directory);
}

}  // namespace tarnel::shell
