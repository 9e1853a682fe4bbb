#!/usr/bin/env bash
# Configures and builds into build/ (Release). Extra arguments go to cmake --build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
launcher=()
# A compiler cache, when the machine has one, keeps rebuilds of several work trees short.
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" ${QUINDO_CMAKE_ARGS:-} >/dev/null
cmake --build "$root/build" --parallel "$(nproc)" "$@"
