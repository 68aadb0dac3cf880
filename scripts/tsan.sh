#!/usr/bin/env bash
# Builds the tests of the canvas, the state tree and the platform services
# with ThreadSanitizer under build/tsan (without AddressSanitizer, which does
# not mix with it) and runs them. Reports from inside Qt and LibTorch, which
# are not built with the sanitizer and synchronise in ways it cannot see, are
# suppressed by scripts/tsan.supp; a report in our own code fails the run.
#   bash scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=build/tsan
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" -DTARNEL_TESTS=ON -DTARNEL_WERROR=OFF
# The canvas's tests that need a process of their own.
own=(test_band_workers_app_end)
cmake --build "$BUILD" --target test_group_gui test_group_state test_group_platform "${own[@]}"
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:halt_on_error=0:exitcode=66:second_deadlock_stack=1"
export QT_QPA_PLATFORM=offscreen TARNEL_TEST_DATA="$PWD/tests/data"
# The canvas's tests are those of its files in the gui group, but those of
# the drawing paths' probes: they start child programs, and the sanitizer
# does not follow a process that forked while it had threads.
canvas_files=$(cd tests && ls gui/canvas/*.cpp | grep -v test_engine_reproduced | sed 's|^|tests/|' | paste -sd, -)
failed=0
run() {
  echo "== $*"
  "$@" || { echo "FAILED: $*"; failed=1; }
}
run "$BUILD/bin/test_group_gui" --tarnel_files="$canvas_files"
run "$BUILD/bin/test_group_state"
run "$BUILD/bin/test_group_platform"
for t in "${own[@]}"; do run "$BUILD/bin/$t"; done
exit "$failed"
