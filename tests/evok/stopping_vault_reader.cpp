// A stand-in for the HDF5 reader program. By default it stops as libhdf5
// does on a damaged file: it says it is ready, takes one request, hands it
// on (the byte that says so) and then aborts; it hangs there when the path
// holds "hang" (for the time limit), and is killed as from outside when it
// holds "killed" or stopped (SIGSTOP) when it holds "stopped". A path that
// holds "dies" ends it before it takes the request, as a reader that fails
// by itself after it said it was ready.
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
    if (n <= 0) return 0;
    if (body.find("dies") != std::string::npos) std::abort();
    if (::write(channel, "B", 1) != 1) return 0;
    if (body.find("hang") != std::string::npos)
        for (;;) ::pause();
    if (body.find("killed") != std::string::npos) ::kill(::getpid(), SIGKILL);
    if (body.find("stopped") != std::string::npos) {
        ::kill(::getpid(), SIGSTOP);
        for (;;) ::pause();
    }
    std::abort();
}
