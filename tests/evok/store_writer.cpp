// A second program using the ABR store of a folder, for the tests of
// several writers and of the lock file:
//   store_writer <folder> <prefix> <count>
//     opens the store, says "ready <entries>", waits for a line on its input,
//     then stores <count> experiments "<prefix>-<i>.txt" at 8 kHz, one save each;
//   store_writer as <uid> <wait ms> <folder>…
//     as that user (when started by root), stores "<uid>.txt" at 8 kHz into
//     the store of each folder as Store does, waiting that long for a lock
//     that a live program holds, and says "stored" or "not stored: <why>",
//     a line for each;
//   store_writer open-as <uid> <folder>
//     as that user (when started by root), opens the store of the folder as
//     the workbench does at start and says "store <entries>" or "no store",
//     then the notice on a line of its own.
#include <grp.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "evok/trace_bank.h"
#include "state/abr_experiment.h"

namespace {

std::shared_ptr<ABRExperiment> experiment(const std::string& path, double first) {
    auto e = std::make_shared<ABRExperiment>(path, 8.0, 40.0);
    e->add_waveform(std::make_shared<ABRWaveform>(70.0, std::vector<double>{first, 2.0}, 1.0, e));
    e->set_all_above_thr();
    return e;
}

bool become(const std::string& user) {
    const auto uid = static_cast<uid_t>(std::stoul(user));
    return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0);
}

int open_as(const std::string& user, const std::string& folder) {
    if (!become(user)) return 1;
    const OpenedStore opened = open_store_at_start(folder);
    std::cout << (opened.store ? "store " + std::to_string(opened.store->size()) : std::string("no store")) << "\n"
              << opened.notice << std::endl;
    return 0;
}

int as(const std::string& user, const std::string& wait, const std::vector<std::string>& folders) {
    if (!become(user)) return 1;
    for (const std::string& folder : folders) {
        ABRStore store(folder);
        store._lock_wait = std::chrono::milliseconds(std::stoll(wait));
        try {
            store.store_experiment(experiment(user + ".txt", 1.0));
            std::cout << "stored" << std::endl;
        } catch (const std::exception& e) {
            std::cout << "not stored: " << e.what() << std::endl;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "as" && argc >= 4) return as(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
    if (mode == "open-as" && argc == 4) return open_as(argv[2], argv[3]);
    if (argc != 4) {
        std::cerr << "usage: store_writer <folder> <prefix> <count> | as <uid> <wait ms> <folder>… | open-as <uid> "
                     "<folder>\n";
        return 2;
    }
    ABRStore store(argv[1]);
    std::cout << "ready " << store.size() << std::endl;
    std::string go;
    std::getline(std::cin, go);
    for (int i = 0; i < std::stoi(argv[3]); ++i) store.add_experiment(experiment(std::string(argv[2]) + "-" + std::to_string(i) + ".txt", 1.0 * i));
    return 0;
}
