#!/usr/bin/env bash
# Builds the tests of every folder whose code runs work on threads (the
# utilities, the background worker, the state tree, the platform services,
# the panels and the canvas, the shell) with ThreadSanitizer under build/tsan
# (without AddressSanitizer, which does not mix with it) and runs them.
# Reports from inside Qt and LibTorch, which are not built with the sanitizer
# and synchronise in ways it cannot see, are suppressed by scripts/tsan.supp;
# a report in our own code fails the run. Ends with the number of reports of
# each binary and the time the run took; the reports themselves are in
# build/tsan/reports/<binary>.<process id>.
#   bash scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
bash scripts/install-deps.sh
BUILD=build/tsan
# Line tables only, as the test build: enough for the reports' stacks.
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" -DTARNEL_TESTS=ON -DTARNEL_WERROR=OFF
groups=(utils lib state platform gui app)
# The tests of those folders that are programs of their own.
own=(test_abr_drawing test_band_workers_app_end test_abr_workbench test_detector_actions test_file_actions
  test_frames_during_load test_shell_tensors)
cmake --build "$BUILD" --target "${groups[@]/#/test_group_}" "${own[@]}" distributed_selftest
options="suppressions=$PWD/scripts/tsan.supp:halt_on_error=0:exitcode=66:second_deadlock_stack=1"
export QT_QPA_PLATFORM=offscreen TARNEL_TEST_DATA="$PWD/tests/data"
# The gui group runs without the drawing paths' probes: they start child
# programs, and the sanitizer does not follow a process that forked while it
# had threads.
gui_files=$(cd tests && find gui -name '*.cpp' | grep -v test_engine_reproduced | sed 's|^|tests/|' | paste -sd, -)
REPORTS="$BUILD/reports"
rm -rf "$REPORTS" && mkdir -p "$REPORTS"
failed=0
summary=()
run() {
  local name=$1
  shift
  echo "== $name: $*"
  local rc=0
  # The reports go to files of their own: some tests take the standard error
  # of the process over for a while.
  TSAN_OPTIONS="$options:log_path=$REPORTS/$name" "$@" || rc=$?
  local reports
  reports=$(cat "$REPORTS/$name".* 2>/dev/null | grep -c '^WARNING: ThreadSanitizer:' || true)
  summary+=("$(printf '%-28s %4d reports' "$name" "$reports")")
  if [ "$rc" -ne 0 ]; then
    echo "FAILED: $name"
    failed=1
  fi
}
for g in "${groups[@]}"; do
  if [ "$g" = gui ]; then
    run "test_group_$g" "$BUILD/bin/test_group_$g" --tarnel_files="$gui_files"
  else
    run "test_group_$g" "$BUILD/bin/test_group_$g"
  fi
done
for t in "${own[@]}"; do run "$t" "$BUILD/bin/$t"; done
printf '%s\n' "${summary[@]}"
echo "tsan.sh took $((SECONDS - started)) s"
exit "$failed"
