#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run the project.
#   scripts/install-deps.sh           what the build and the tests need
#   scripts/install-deps.sh --bench   and the peer libraries bench/run.sh measures against
#   scripts/install-deps.sh --windows and mingw-w64 and Wine, for scripts/test-windows.sh
set -euo pipefail
packages=(build-essential cmake pkg-config ffmpeg
          libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
          libgtest-dev libgmock-dev zlib1g-dev libseccomp-dev
          help2man                          # man reelhost, made from reelhost --help
          python3 python3-numpy             # the Python module's tests
          python3-dask python3-distributed  # reelport.dask and its tests on a local cluster
          python3-pip python3-setuptools python3-wheel python3-venv  # pip install of the module, offline
          dpkg-dev lintian man-db)          # building and checking the Debian package; man -l
case "${1:-}" in
  --bench) packages+=(libffms2-dev python3-av python3-opencv) ;;
  --windows) packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64) ;;
esac
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
