// A library whose load waits inside the system's loader until the test lets
// it go on (tests/support/held_load.h): a function chosen at load time, its
// chooser run during relocation, after the rest of the library's
// relocations, with the loader's locks held.
extern "C" {

extern void (*tarnel_held_load_gate)();

static int answer() { return 42; }

static int (*choose_answer())() {
    tarnel_held_load_gate();
    return answer;
}

[[gnu::visibility("hidden")]] int chosen_answer() __attribute__((ifunc("choose_answer")));

// Taken by address, so the loader chooses at load time.
static int (*const chosen_answer_at)() = chosen_answer;

int tarnel_held_load_answer() { return chosen_answer_at(); }
}
