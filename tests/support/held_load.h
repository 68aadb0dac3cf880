#pragma once
// The system's loader held in the middle of loading a library, for tests of
// what must never wait for a load. While glibc's loader relocates a library
// it holds the lock that a new thread's thread-local storage needs: no thread
// can be made in the process until it goes on, as while the tensor library
// loads. The library held chooses one of its functions at load time (an
// ifunc); the chooser runs during the relocation and waits here.

namespace tarnel::testing {

// Loads the held library on the calling thread: returns once the loader has
// been released (release_held_load) and has loaded it. Once a process.
void load_held_library();

// Whether the loader is held now, waiting up to `ms` for it to be.
bool held_load_reached(int ms);

// Lets the loader go on.
void release_held_load();

}  // namespace tarnel::testing
