#!/usr/bin/env bash
# Installs what is missing, builds, and shows reelport's version and how a host drives it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
bin=$(pwd)/build/bin
cat <<USAGE

reelport $version
  server:  $bin/reelport
  worker:  $bin/reeldeck

Usage:
  reelport NAME        serve a host through the shared memory block /NAME (see host/host_session.h)
  reelport -i FILE     probe FILE: exit code 1 when it can be imported, else 0

A host creates the block /NAME (20971520 bytes) and two semaphores, writes their names at
offsets 0 and 100 and its process id at offset 300, starts "reelport NAME", and then sends
one command at a time: command code at 2048, arguments from 2052, status word at 3072.
The host library in host/ does all of this.
USAGE
