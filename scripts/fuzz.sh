#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each one briefly.
#   bash scripts/fuzz.sh [seconds per fuzzer, default 60] [name filter]
# Corpora grow under build/fuzz/corpus/<fuzzer>/, seeded from tests/data/images
# and tests/data/fuzz/<fuzzer>/;
# a finding is written to build/fuzz/findings/ and the script fails, except
# for the HDF5 target, which saves its findings there and runs on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh fuzz
SECONDS_EACH="${1:-60}"
BUILD=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DTARNEL_SANITIZE=ON -DTARNEL_FUZZERS=ON
mapfile -t fuzzers < <(ninja -C "$BUILD" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p')
# A C library handed an impossible size by a damaged file gets null from
# malloc, as it would outside the sanitizer, and reports it; C++ `new` still
# fails loudly.
export ASAN_OPTIONS="detect_leaks=1:detect_odr_violation=0:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$BUILD/findings"
for f in "${fuzzers[@]}"; do
  case "$f" in *"${2:-}"*) ;; *) continue ;; esac
  cmake --build "$BUILD" --target "$f" -j "${JOBS:-3}"
  corpus="$BUILD/corpus/$f"
  mkdir -p "$corpus"
  cp -n tests/data/images/* "$corpus"/ 2>/dev/null || true
  cp -n tests/data/fuzz/"$f"/* "$corpus"/ 2>/dev/null || true
  # libhdf5 1.10.8 has faults of its own that damaged files reach (see
  # tests/data/fuzz/libhdf5_findings/; the program reads HDF5 in a process of
  # its own for that reason). The HDF5 target runs in fork mode, which saves
  # each finding under findings/ and goes on fuzzing past it.
  keep_going=()
  [[ "$f" == fuzz_vault_reader ]] && keep_going=(-fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  echo "== $f for ${SECONDS_EACH}s"
  # The readers print diagnostic lines on stdout and decoders their
  # complaints on stderr; writing them would bound the speed, so both are
  # closed for the target (libFuzzer keeps its own reports).
  "$BUILD/bin/$f" "$corpus" -max_total_time="$SECONDS_EACH" -max_len=4096 -rss_limit_mb=2048 \
    -close_fd_mask=3 -artifact_prefix="$BUILD/findings/$f-" "${keep_going[@]}"
done
