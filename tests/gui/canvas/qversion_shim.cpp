// Preloaded, it makes the program report another Qt than the one it runs,
// as a distribution's or a newer Qt would.
extern "C" const char* qVersion() noexcept { return "6.99.1"; }
