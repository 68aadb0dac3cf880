#!/usr/bin/env bash
# Installs every system package the workbench needs to build, run and test.
# Idempotent: when everything is already present it returns at once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libxcb1-dev
  libtorch-dev
  libhdf5-dev
  libgloo-dev
  libtiff-dev
  libssl-dev
  rapidjson-dev
  libeigen3-dev
  libboost-dev
  libcminpack-dev
  libdeflate-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  xvfb xauth
  python3-torch
)
# python3-torch (run as /usr/bin/python3) is for test_trace_bank_python, which
# checks the ABR store both ways through tests/data/abr/store/make_store.py.
# Optional groups, named as arguments: "fuzz" adds clang and its libFuzzer
# runtime for scripts/fuzz.sh; "profile" the perf profiler for looking into the
# benchmarks; "screenshots" what takes pictures of the program under Xvfb and
# drives it there, with a small window manager (twm) that frames its windows
# (the test command needs none of them).
for group in "$@"; do
  case "$group" in
    fuzz) PACKAGES+=(clang libclang-rt-14-dev) ;;
    profile) PACKAGES+=(linux-perf) ;;
    screenshots) PACKAGES+=(x11-apps netpbm xdotool twm) ;;
    *) echo "unknown package group: $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
