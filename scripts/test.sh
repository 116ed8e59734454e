#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. With --sanitize the build uses
# AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/). Warnings fail the build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  scripts/build.sh "$dir" -DREEL_WERROR=ON -DREEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
else
  dir=build
  scripts/build.sh "$dir" -DREEL_WERROR=ON
fi
cd "$dir"
ctest --output-on-failure -j"$(nproc)"
