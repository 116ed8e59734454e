#!/usr/bin/env bash
# Configures and builds into the given folder; further arguments go to CMake.
#   scripts/build.sh build            a normal build
#   scripts/build.sh build-asan -DREEL_SANITIZE=ON
set -euo pipefail
dir=${1:-build}
shift || true
mkdir -p "$dir"
cmake -S "$(dirname "$0")/.." -B "$dir" "$@" > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j"$(nproc)"
