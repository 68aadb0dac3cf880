#!/usr/bin/env bash
# Installs the dependencies, builds the workbench and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=build/release
# Configured once: afterwards Ninja re-runs CMake itself when a build file changed.
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$BUILD" --target tarnel
exec "$BUILD/bin/tarnel" "$@"
