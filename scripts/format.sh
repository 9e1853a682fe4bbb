#!/usr/bin/env bash
# Formats the C++ sources with .clang-format (package clang-format).
#   ./scripts/format.sh           rewrites the files in place
#   ./scripts/format.sh --check   lists the files it would change; exit 1 if any
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--check" ]]; then
    changed=0
    for f in "${files[@]}"; do
        if ! clang-format "$f" | cmp -s "$f" -; then
            echo "$f"
            changed=1
        fi
    done
    exit "$changed"
fi
clang-format -i "${files[@]}"
