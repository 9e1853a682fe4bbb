#!/usr/bin/env bash
# Installs what is missing, builds and runs every test with CTest (headless).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
# The libFuzzer targets build and survive a short run (when clang is present);
# run first so that CTest's summary stays the last thing printed.
fuzz_status=0
"$root/scripts/fuzz-ci.sh" || fuzz_status=$?
export QT_QPA_PLATFORM=offscreen
export QUINDO_AUDIO_OUTPUT="${QUINDO_AUDIO_OUTPUT:-silent}"
cd "$root/build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
if [ "$fuzz_status" -ne 0 ]; then echo "fuzz targets: FAILED (see build-fuzz/logs)"; fi
exit "$fuzz_status"
