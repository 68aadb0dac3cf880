#pragma once
// How long a test waits for what includes loading the tensor library: under
// the sanitizers, on a machine busy with other tests, the load alone may take
// longer than the usual deadline. A guard against hanging, not a measure of
// speed.

namespace shell_test {

constexpr int kTensorLoadDeadlineMs = 120000;

}  // namespace shell_test
