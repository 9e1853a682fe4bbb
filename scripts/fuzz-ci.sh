#!/usr/bin/env bash
# CI's fuzz step: builds every libFuzzer target with clang and runs each for a
# few seconds (FUZZ_SECONDS, 5 by default), so that the targets keep building
# and the readers keep surviving their seeds. Skipped when clang is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if ! command -v clang++-14 >/dev/null && ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, fuzz targets not built"
  exit 0
fi
exec "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-5}"
