#!/usr/bin/env bash
# Builds and runs every benchmark (or the ones named: ./scripts/bench.sh timeline files).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ $# -gt 0 ]; then names=("$@"); else
  names=(); for b in "$root"/build/bench/bench_*; do [ -x "$b" ] && names+=("$(basename "$b" | sed 's/^bench_//')"); done
fi
for n in "${names[@]}"; do echo "== bench_$n"; "$root/build/bench/bench_$n"; done
