#!/usr/bin/env bash
# Builds the Debian package (build/quindo-editor_VERSION_ARCH.deb) and checks
# it: lintian without errors, the desktop entry and the AppStream metainfo valid.
# Installing it is left to the caller: sudo apt-get install ./build/quindo-editor_*.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target quindo-editor quindo-cli quindo_data
cd "$root/build"
rm -f quindo-editor_*.deb
cpack -G DEB >/dev/null
deb="$(ls quindo-editor_*.deb)"
echo "package: build/$deb"
dpkg-deb --field "$deb" Package Version Depends Recommends
status=0
# Errors fail the package; warnings are shown.
lintian --tag-display-limit 0 "$deb" || status=$?
desktop-file-validate "$root/data/quindo-editor.desktop" || status=1
appstreamcli validate --no-net "$root/data/io.github.quindo.editor.metainfo.xml" || status=1
exit "$status"
