// A program holding a lock file as the ABR store takes it, for the tests of
// the store's lock: `lock_holder <lock file>` takes it, says "held", and
// keeps it until a line comes on its input (or it is killed, leaving the
// lock file behind). Small, so that it starts at once.
#include <QLockFile>
#include <QString>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: lock_holder <lock file>\n";
        return 2;
    }
    QLockFile lock(QString::fromLocal8Bit(argv[1]));
    if (!lock.tryLock(0)) return 1;
    std::cout << "held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
