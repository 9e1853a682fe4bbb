#!/usr/bin/env bash
# Installs what is missing, builds and runs every test with CTest (headless).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
export QUINDO_AUDIO_OUTPUT="${QUINDO_AUDIO_OUTPUT:-silent}"
cd "$root/build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
