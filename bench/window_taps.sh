#!/usr/bin/env bash
# Taps through the real window, as an author taps: Xvfb (1280x800), a JACK
# dummy server (period 256), the editor playing through JACK, the click song
# opened with the file dialog, a text of 120 syllables typed into the pane,
# the tempo dragged to T, tapping mode on, "Мелодия → Старт", then
# bench_window_taps presses space through XTest at planned instants while it
# records the editor's ports. F5 stores the stamps in the MP3; quindo-cli reads
# them back, and bench_window_taps compares them with what was heard.
#
#   bench/window_taps.sh EDITOR NAME [TEMPO...]
#
# EDITOR is a quindo-editor binary (copied into a fresh folder per run, so its
# settings start from the defaults). Runs every tempo (default 0 -30 30) idle
# and with both cores busy (LOADS="0 1"); prints "name: value unit" lines. Needs xvfb,
# jackd2, xdotool, imagemagick, lame and ffmpeg; BENCH and CLI may name the
# bench and quindo-cli binaries (default: this tree's build/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
editor="$(realpath "$1")"
name="$2"
shift 2
tempos=("$@")
[ ${#tempos[@]} -gt 0 ] || tempos=(0 -30 30)
bench="${BENCH:-$root/build/bench/bench_window_taps}"
cli="${CLI:-$root/build/tools/quindo-cli}"
taps="${TAPS:-100}"
work="$(mktemp -d /tmp/window-taps.XXXXXX)"
disp=":$((50 + RANDOM % 40))"
server="window-taps-$$"
export DISPLAY="$disp" JACK_DEFAULT_SERVER="$server" JACK_NO_AUDIO_RESERVATION=1

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

Xvfb "$disp" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
jackd -n "$server" -d dummy -r 44100 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
sleep 2
jack_lsp >/dev/null

"$bench" song "$work/song.wav" 90
lame --quiet -b 192 "$work/song.wav" "$work/song.mp3"
# The clicks' own times come from FFmpeg's decoding of the MP3.
ffmpeg -v error -y -i "$work/song.mp3" -ar 44100 "$work/decoded.wav"

# Window layout of the editor centred on a 1280x800 screen.
menuFile=363,58; itemOpen=420,78; menuMelody=418,58; itemStart=435,78
pane=740,300; tapButton=860,83; tempoSlider=620,668

one() {  # tempo busy
    local tempo="$1" busy="$2" tag="${name}_tempo${1}_$([ "$2" = 1 ] && echo busy || echo idle)"
    local run="$work/$tag"
    mkdir -p "$run/bin" "$run/home" "$run/tmp"
    cp "$editor" "$run/bin/quindo-editor"
    cp "$work/song.mp3" "$run/song.mp3"
    # A folder of its own for temporary files and the socket by which a later
    # start hands its file to a running editor: another editor of this user
    # must not take the run over.
    TMPDIR="$run/tmp" HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" "$run/bin/quindo-editor" >"$run/editor.log" 2>&1 &
    local ed=$!
    pids+=($ed)
    xdotool search --sync --onlyvisible --name "Quindo" >/dev/null
    sleep 1.5
    xdotool mousemove ${menuFile/,/ } click 1; sleep 0.6
    xdotool mousemove ${itemOpen/,/ } click 1; sleep 1.5
    xdotool type --delay 10 "$run/song.mp3"; xdotool key Return; sleep 2
    xdotool mousemove ${pane/,/ } click 1; sleep 0.3
    for line in $(seq 12); do
        xdotool type --delay 3 "la=la=la=la=la=la=la=la=la=la"; xdotool key Return
    done
    sleep 0.3
    # The tempo slider moves one step a wheel notch (its page step is 1).
    xdotool mousemove ${tempoSlider/,/ }; sleep 0.2
    if [ "$tempo" -gt 0 ]; then xdotool click --repeat "$tempo" --delay 15 4; fi
    if [ "$tempo" -lt 0 ]; then xdotool click --repeat "$((-tempo))" --delay 15 5; fi
    sleep 0.5
    import -window root -crop 400x120+540+620 "$run/tempo.png"
    xdotool mousemove ${tapButton/,/ } click 1; sleep 0.5
    local load=()
    [ "$busy" = 1 ] && load=(--busy)
    # The machine's load before the run (other programs included).
    echo "${tag}_load_average_1min: $(cut -d' ' -f1 /proc/loadavg) processes"
    "$bench" run --truth "$work/decoded.wav" --tempo "$tempo" --taps "$taps" --out "$run/presses.tsv" \
        --capture "$run/capture.wav" --click "$menuMelody" --click "$itemStart" "${load[@]}" | sed "s/^/${tag}_/"
    sleep 0.5
    xdotool key F5; sleep 3
    import -window root "$run/after-f5.png"
    kill "$ed"; wait "$ed" 2>/dev/null || true
    # Every timed syllable's start, in ms, in the order of the text.
    "$cli" lyrics "$run/song.mp3" >"$run/lyrics.txt"
    python3 "$root/bench/lyric_stamps.py" "$run/lyrics.txt" >"$run/stamps.txt"
    "$bench" compare "$run/presses.tsv" "$run/stamps.txt" "$tag" || true
}

for busy in ${LOADS:-0 1}; do
    for t in "${tempos[@]}"; do
        one "$t" "$busy"
    done
done
echo "runs kept in $work" >&2
