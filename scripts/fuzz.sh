#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs one of them.
#   scripts/fuzz.sh                     lists the targets
#   scripts/fuzz.sh <target> [seconds]  runs <target> (default 60 s)
# The growing corpus stays in build/fuzz/corpus/<target>; inputs that crash or
# trip a sanitizer land in build/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=build/fuzz
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTARNEL_SANITIZE=ON -DTARNEL_FUZZERS=ON > /dev/null
if [ $# -eq 0 ]; then
  echo "fuzz targets:"
  ls "$BUILD/fuzz_seeds"
  exit 0
fi
target="$1"
seconds="${2:-60}"
cmake --build "$BUILD" --target "$target" -j4
mkdir -p "$BUILD/corpus/$target" "$BUILD/findings/$target"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_odr_violation=0"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
"$BUILD/bin/$target" -max_total_time="$seconds" -artifact_prefix="$BUILD/findings/$target/" \
  "$BUILD/corpus/$target" "$BUILD/fuzz_seeds/$target"
