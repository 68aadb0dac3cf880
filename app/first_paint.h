#pragma once
// What follows the window's first paint: the tensor library begins to load
// behind it, and, for timing the start from outside with
// TARNEL_EXIT_AFTER_FIRST_PAINT set, the program says "first paint" on
// standard output and ends.
#include <functional>

class QWidget;

namespace tarnel::shell {

// Whether the environment asks for it (the variable set and not empty).
bool exit_after_first_paint_asked();

// Runs `then` once, on the GUI thread, after `window`'s first paint event
// (and the whole first frame with it) has been handled.
void after_first_paint(QWidget* window, std::function<void()> then);

// After `window`'s first paint event has been handled: the line, then the
// application quits.
void quit_after_first_paint(QWidget* window);

// After `window`'s first paint: the tensor plugin begins to load on a thread
// of its own (begin_loading_tensor_entry), so that the ABR store, the
// detector and training seldom wait for it, and the start never does.
void load_tensors_after_first_paint(QWidget* window);

}  // namespace tarnel::shell
