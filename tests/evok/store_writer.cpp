// A second program storing into the ABR store of a folder: it opens the
// store, says "ready <entries>", waits for a line on its input, then stores
// <count> experiments "<prefix>-<i>.txt" at 8 kHz, one save each.
#include <iostream>
#include <memory>
#include <string>

#include "evok/trace_bank.h"
#include "state/abr_experiment.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: store_writer <folder> <prefix> <count>\n";
        return 2;
    }
    ABRStore store(argv[1]);
    std::cout << "ready " << store.size() << std::endl;
    std::string go;
    std::getline(std::cin, go);
    for (int i = 0; i < std::stoi(argv[3]); ++i) {
        auto e = std::make_shared<ABRExperiment>(std::string(argv[2]) + "-" + std::to_string(i) + ".txt", 8.0, 40.0);
        e->add_waveform(std::make_shared<ABRWaveform>(70.0, std::vector<double>{1.0 * i, 2.0}, 1.0, e));
        e->set_all_above_thr();
        store.add_experiment(e);
    }
    return 0;
}
