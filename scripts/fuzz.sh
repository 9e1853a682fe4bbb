#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ (clang, ASan + UBSan) and runs each
# for the given number of seconds.
#   scripts/fuzz.sh SECONDS [TARGET ...]     (default: every fuzz_* target)
# Corpora are kept in build-fuzz/corpus/<target>, crashes in build-fuzz/crashes,
# logs in build-fuzz/logs/<target>.log. Exits 1 when a target found a fault.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh SECONDS [TARGET ...]" >&2
  exit 2
fi
seconds="$1"; shift
cxx="${CXX_FUZZ:-$(command -v clang++-14 || command -v clang++)}"
cc="${CC_FUZZ:-$(command -v clang-14 || command -v clang)}"
out="$root/build-fuzz"
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ ! -f "$out/build.ninja" ]; then
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_FLAGS="$flags" "${launcher[@]}" \
    -DQUINDO_FUZZ=ON -DQUINDO_TESTS=OFF -DQUINDO_BENCH=OFF >/dev/null
fi
if [ $# -gt 0 ]; then targets=("$@"); else
  # The fuzz targets are the executables named fuzz_*; the build system's
  # helper targets (Qt's *_autogen ones) are not fuzzers.
  mapfile -t targets < <(ninja -C "$out" -t targets all |
    sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | grep -v '_autogen' | sort -u)
fi
if [ ${#targets[@]} -eq 0 ]; then echo "no fuzz targets found" >&2; exit 1; fi
cmake --build "$out" --target "${targets[@]}" -j "${FUZZ_JOBS:-2}"
mkdir -p "$out/logs" "$out/crashes"
status=0
for t in "${targets[@]}"; do
  corpus="$out/corpus/$t"; mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/$t"; dirs=("$corpus"); [ -d "$seeds" ] && dirs+=("$seeds")
  log="$out/logs/$t.log"
  echo "== $t for ${seconds}s"
  if "$out/$(cd "$out" && find . -name "$t" -type f -perm -u+x | head -1)" \
      -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/crashes/$t-" \
      "${dirs[@]}" >"$log" 2>&1; then
    echo "$t: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -1), no findings"
  else
    echo "$t: FAULT FOUND, see $log and $out/crashes/"; status=1
  fi
done
exit $status
