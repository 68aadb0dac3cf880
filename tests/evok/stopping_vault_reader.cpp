// A stand-in for the HDF5 reader program that stops as libhdf5 does on a
// damaged file: it says it is ready, takes one request and then aborts,
// hangs when the path holds "hang" (for the time limit), or is killed as
// from outside when it holds "killed".
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    int channel = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--channel") == 0) channel = std::atoi(argv[i + 1]);
    if (::write(channel, "R", 1) != 1) return 0;
    char header[8];
    if (::read(channel, header, sizeof header) != sizeof header) return 0;
    std::string body(4096, '\0');
    const ssize_t n = ::read(channel, body.data(), body.size());
    if (n > 0 && body.find("hang") != std::string::npos)
        for (;;) ::pause();
    if (n > 0 && body.find("killed") != std::string::npos) ::kill(::getpid(), SIGKILL);
    std::abort();
}
