// Runs the two-process set-up test. Started with --rank, --world-size and
// --port, it is one of the processes the test starts and joins their group.
#include <cstdlib>
#include <iostream>
#include <string>

#include "utils/distributed.h"
#include "utils/errors.h"

int main(int argc, char** argv) {
    try {
        if (argc == 1) {
            distributed::test_setup();
            return 0;
        }
        if (argc == 7 && std::string(argv[1]) == "--rank" && std::string(argv[3]) == "--world-size" &&
            std::string(argv[5]) == "--port") {
            distributed::setup_process(std::stoll(argv[2]), std::stoll(argv[4]), argv[6]);
            return 0;
        }
        std::cout << "usage: distributed_selftest [--rank R --world-size N --port P]" << std::endl;
        return 2;
    } catch (const std::exception& e) {
        std::cout << "distributed_selftest: " << tarnel::error_kind(e) << ": " << e.what() << std::endl;
        return 1;
    }
}
