#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts the editor.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target quindo-editor
exec "$root/build/src/app/quindo-editor"
