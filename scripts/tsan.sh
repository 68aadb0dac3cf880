#!/usr/bin/env bash
# Builds the tests of every folder whose code runs work on threads (the
# utilities, the background worker, the state tree, the platform services,
# the panels and the canvas, the shell) with ThreadSanitizer under build/tsan
# (without AddressSanitizer, which does not mix with it) and runs them.
# Reports from inside Qt and LibTorch, which are not built with the sanitizer
# and synchronise in ways it cannot see, are suppressed by scripts/tsan.supp;
# a report in our own code fails the run. Ends with the number of reports of
# each binary and the time the run took; the reports themselves are in
# build/tsan/reports/<binary>.<program>.<process id> (the program is the
# binary itself or one it started).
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
  test_frames_during_load test_shell_tensors test_copies_during_load)
cmake --build "$BUILD" --target "${groups[@]/#/test_group_}" "${own[@]}" distributed_selftest
# A run goes on after a report (the sanitizer's default), so that each is
# counted. The reports of each program go to files named after it.
options="suppressions=$PWD/scripts/tsan.supp:exitcode=66:second_deadlock_stack=1:log_exe_name=1"
export QT_QPA_PLATFORM=offscreen TARNEL_TEST_DATA="$PWD/tests/data"
# The gui group runs without the drawing paths' probes: they start child
# programs, and the sanitizer does not follow a process that forked while it
# had threads. Two tests of its pixels are left out too, for the half of the
# group's time they take here: a random sequence of 120 steps, each frame
# drawn again cold, and 160 placements of a zoomed image. Their steps and
# drawing run on the same threads, in the same ways, in the group's other
# frame and image tests; their many rounds add pixels, not threads.
gui_skipped="EngineReproduced.*:CanvasFrames.AnySequenceOfStepsShowsTheFrameDrawnCold"
gui_skipped+=":CanvasSamePixels.ZoomedImageMatchesDrawImage"
# The HDF5 reader (tarnel_vault_reader), a program the ABR tests start, runs
# no threads, and its libhdf5 is not built with the sanitizer. The damaged
# files of tests/data/fuzz/libhdf5_findings make libhdf5 itself write past
# its heap blocks: the C library's allocator ends the reader there, and the
# sanitizer's, in its place, reports the write and ends it (the reader halts
# at its first report). Such a report is the fault the test gives the reader,
# not ours: one whose first frame outside the sanitizer lies in libhdf5 is
# counted apart; any other report of the reader counts as ours.
READER=tarnel_vault_reader
# The reports in the given files: "<all> <those whose first frame outside
# the sanitizer lies in libhdf5>".
count_reports() {
  awk '
    /^WARNING: ThreadSanitizer:/ { all++; first = 1; next }
    first && /^ +#[0-9]+ / && !/libtsan\.so/ { if (/libhdf5/) hdf5++; first = 0 }
    END { print all + 0, hdf5 + 0 }' /dev/null "$@"
}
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
  local own=() reader=() f ours hdf5 reader_all
  for f in "$REPORTS/$name".*; do
    [ -e "$f" ] || continue
    case "$f" in "$REPORTS/$name.$READER".*) reader+=("$f") ;; *) own+=("$f") ;; esac
  done
  read -r ours _ < <(count_reports "${own[@]}")
  read -r reader_all hdf5 < <(count_reports "${reader[@]}")
  ours=$((ours + reader_all - hdf5))
  local line
  line=$(printf '%-28s %4d reports' "$name" "$ours")
  [ "$hdf5" -eq 0 ] || line+=" ($hdf5 of libhdf5 on damaged files, each ending the reader)"
  summary+=("$line")
  [ "$ours" -eq 0 ] || rc=1
  if [ "$rc" -ne 0 ]; then
    echo "FAILED: $name"
    failed=1
  fi
}
for g in "${groups[@]}"; do
  if [ "$g" = gui ]; then
    run "test_group_$g" "$BUILD/bin/test_group_$g" --gtest_filter="-$gui_skipped"
  else
    run "test_group_$g" "$BUILD/bin/test_group_$g"
  fi
done
for t in "${own[@]}"; do run "$t" "$BUILD/bin/$t"; done
printf '%s\n' "${summary[@]}"
echo "tsan.sh took $((SECONDS - started)) s"
exit "$failed"
