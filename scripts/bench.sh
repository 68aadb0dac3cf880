#!/usr/bin/env bash
# Builds an optimised tree with the benchmarks and runs them all (or those
# whose binary name matches the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_BENCHMARKS=ON
cmake --build "$BUILD"
for b in "$BUILD"/bin/bench_*; do
  [ -x "$b" ] || continue
  case "$(basename "$b")" in *"${1:-}"*) ;; *) continue ;; esac
  echo "== $(basename "$b")"
  QT_QPA_PLATFORM=offscreen "$b"
done
