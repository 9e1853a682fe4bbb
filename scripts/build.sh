#!/usr/bin/env bash
# Configures and builds into build/ (Release). Extra arguments go to cmake --build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${QUINDO_CMAKE_ARGS:-} >/dev/null
cmake --build "$root/build" --parallel "$(nproc)" "$@"
