#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lies where, that
# the installed editor finds its data there, that the desktop entry and the
# AppStream metainfo are valid and that a .pro+ song (by its name and by its
# first bytes) gets the editor's file type under a temporary XDG data folder.
# Exit 77 (skipped) only where a tool is missing, saying which.
set -uo pipefail
build="$1"
source_dir="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail=0
check() { if ! "$@"; then echo "FAILED: $*"; fail=1; fi; }

cmake --install "$build" --prefix "$tmp/usr" >/dev/null || { echo "cmake --install failed"; exit 1; }
expected="bin/quindo-cli
bin/quindo-editor
share/applications/quindo-editor.desktop
share/bash-completion/completions/quindo-cli
share/doc/quindo-editor/changelog.gz
share/doc/quindo-editor/copyright
share/icons/hicolor/scalable/apps/quindo-editor.svg
share/man/man1/quindo-cli.1.gz
share/man/man1/quindo-editor.1.gz
share/metainfo/io.github.quindo.editor.metainfo.xml
share/mime/packages/quindo-editor.xml
share/quindo-editor/dictionaries/README.txt"
actual="$(cd "$tmp/usr" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
if [ "$actual" != "$expected" ]; then
    echo "installed files differ:"
    diff <(echo "$expected") <(echo "$actual")
    fail=1
fi
check test -x "$tmp/usr/bin/quindo-editor"
check test -x "$tmp/usr/bin/quindo-cli"
# The installed editor answers without a display.
check bash -c "'$tmp/usr/bin/quindo-editor' --version | grep -qx 'quindo-editor 0.18'"
check bash -c "'$tmp/usr/bin/quindo-editor' --help | grep -q '^Использование: quindo-editor \[ФАЙЛ\]'"
check bash -c "gzip -dc '$tmp/usr/share/man/man1/quindo-editor.1.gz' | grep -q '^.TH QUINDO-EDITOR 1'"
check bash -n "$tmp/usr/share/bash-completion/completions/quindo-cli"

missing=""
for tool in desktop-file-validate appstreamcli update-mime-database xdg-mime gio; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    echo "SKIPPED: not installed:$missing (scripts/deps.txt lists their packages)"
    [ "$fail" -eq 0 ] && exit 77
    exit 1
fi
check desktop-file-validate "$tmp/usr/share/applications/quindo-editor.desktop"
check appstreamcli validate --no-net "$tmp/usr/share/metainfo/io.github.quindo.editor.metainfo.xml"

# The file types under a data folder of their own.
check update-mime-database "$tmp/usr/share/mime"
printf '\xac\xdc\x02\x00' > "$tmp/Песня.pro+"
printf '\xac\xdc\x02\x00' > "$tmp/container-without-extension"
printf 'no container' > "$tmp/plain.bin"
printf '/ла' > "$tmp/Песня.elyr"
query() {
    env XDG_DATA_DIRS="$tmp/usr/share:/usr/share" XDG_DATA_HOME="$tmp/home-data" XDG_CURRENT_DESKTOP=GNOME \
        GIO_USE_VFS=local xdg-mime query filetype "$1" 2>/dev/null
}
for f in "Песня.pro+:application/x-quindo-song" "container-without-extension:application/x-quindo-song" \
         "Песня.elyr:application/x-quindo-elyr"; do
    file="${f%%:*}"
    want="${f#*:}"
    got="$(query "$tmp/$file")"
    if [ "$got" != "$want" ]; then echo "FAILED: $file is '$got', not $want"; fail=1; fi
done
got="$(query "$tmp/plain.bin")"
if [ "$got" = "application/x-quindo-song" ]; then echo "FAILED: a file without the magic is taken for a song"; fail=1; fi
exit "$fail"
