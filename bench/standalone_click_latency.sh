#!/usr/bin/env bash
# How soon the standalone application shows a click, with audio playing and
# the analyser running, everything on one core.
#
# Starts a private X display (Xvfb) with openbox, a JACK server with the dummy
# back end, the built standalone application on that server and a gated 1 kHz
# tone (jack_metro) into its inputs, all pinned to one core (taskset; core 0
# unless CORE says otherwise), so that the X server, the window manager, JACK
# and the application share it. The analyser shows the output spectrum (the
# application's default). For each size (a fresh start each):
#   design   the window as it opens
#   2x       1690 x 925
#   max      maximised by the window manager on a 1920 x 1080 screen
# it clicks the graph's "i" button through XTest (bench/click_latency.c) and
# times, from each release, the first picture of the button in its new state.
# Prints per size the median and worst of the clicks, the share of the core
# the message thread and the whole application used meanwhile, and at the end
# whether every size met the target (median <= 100 ms, worst <= 250 ms).
#
# Usage: bench/standalone_click_latency.sh [build-folder] [clicks] [sizes...]
# Environment: CORE (default 0), RUNS (default 1: the sizes one after the
# other this many times), TONE_BPM / TONE_MS (the gate: beats a minute and
# the length of each beep, default 120 and 250), CLICK_TIMEOUT (seconds,
# default 15), VERBOSE (prints every click), KEEP (a folder: each size's
# clicker output and application log are copied there).
# Needs: Xvfb, openbox, jackd, jack_metro, jack_connect, jack_lsp, taskset, a C
# compiler with libx11/libxtst/libxdamage/libxfixes (.ci/packages).
set -euo pipefail

# A private /dev/shm for JACK's registry, as in bench/standalone_cpu.sh.
if [ -z "${ORVANE_BENCH_PRIVATE_SHM:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null \
   && unshare -m true 2>/dev/null; then
    export ORVANE_BENCH_PRIVATE_SHM=1
    exec unshare -m --propagation private bash -c 'mount -t tmpfs -o size=256m tmpfs /dev/shm && exec "$0" "$@"' "$0" "$@"
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
clicks="${2:-20}"
shift $(( $# >= 2 ? 2 : $# ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(design 2x max)
core="${CORE:-0}"
runs="${RUNS:-1}"
timeout_s="${CLICK_TIMEOUT:-15}"
app="$build/OrvaneEQ_artefacts/Release/Standalone/Orvane EQ"

# The "i" button's middle in the window at its design size (window pixels)
# and that width. The application scales its layout with the width, inside
# a frame that keeps its size: a border at either side and a title bar.
button_x="${BUTTON_X:-18}"
button_y="${BUTTON_Y:-58}"
design_width="${DESIGN_WIDTH:-816}"
frame_left="${FRAME_LEFT:-4}"
frame_top="${FRAME_TOP:-22}"

for tool in Xvfb openbox jackd jack_metro jack_connect jack_lsp taskset cc; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see .ci/packages)" >&2; exit 2; }
done
[ -x "$app" ] || { echo "not built: $app" >&2; exit 2; }

# Everything from here on (the servers, the application and the clicker)
# shares the one core.
taskset -pc "$core" $$ >/dev/null

work="$(mktemp -d)"
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

wait_for() { # seconds, command...
    local limit=$(( $1 * 10 )); shift
    for ((n = 0; n < limit; n++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

cc -O2 -o "$work/click_latency" "$root/bench/click_latency.c" -lX11 -lXtst -lXdamage -lXfixes -lm \
    || { echo "could not build the clicker" >&2; exit 2; }

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 30 grep -q . "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)

export JACK_DEFAULT_SERVER="orvane-click-$$"
export JACK_NO_START_SERVER=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
wait_for 30 sh -c 'jack_lsp | grep -q system:playback_1' || { echo "jackd did not start" >&2; exit 1; }

jack_metro -n tone -b "${TONE_BPM:-120}" -f 1000 -A 0.3 -D "${TONE_MS:-250}" >"$work/metro.log" 2>&1 &
pids+=($!)
wait_for 30 sh -c 'jack_lsp | grep -q "^tone:"' || { echo "no tone" >&2; exit 1; }
tone_port="$(jack_lsp | grep '^tone:' | head -n1)"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export ORVANE_USER_DATA_ROOT="$work/user-data" ORVANE_COMMON_DATA_ROOT="$work/common-data"

ticks() { # pid [tid]: utime + stime of the thread (or the whole process)
    local stat
    if [ -n "${2:-}" ]; then stat="$(cat /proc/"$1"/task/"$2"/stat)"; else stat="$(cat /proc/"$1"/stat)"; fi
    echo "${stat##*) }" | awk '{ print $12 + $13 }'
}

stop_pid() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

: > "$work/results"
run_size() { # label size
    local label="$1" size="$2"
    rm -rf "$work/home" "$work/user-data" "$work/common-data"; mkdir -p "$HOME"
    "$app" >"$work/app.out" 2>"$work/app.err.$label" &
    local pid=$!
    pids+=($pid)
    wait_for 60 sh -c 'jack_lsp | grep -q "Orvane EQ:in_1"' \
        || { echo "the application did not open the JACK device" >&2; cat "$work/app.err.$label" >&2; stop_pid "$pid"; return 1; }
    jack_connect "$tone_port" "Orvane EQ:in_1"
    jack_connect "$tone_port" "Orvane EQ:in_2"
    sleep 3

    local hz main0 all0 t0 main1 all1 t1
    hz="$(getconf CLK_TCK)"
    main0="$(ticks "$pid" "$pid")"; all0="$(ticks "$pid")"; t0="$(date +%s.%N)"
    "$work/click_latency" click "$pid" "$clicks" "$size" "$button_x" "$button_y" "$design_width" "$frame_left" "$frame_top" "$timeout_s" \
        >"$work/clicks.$label" 2>&1 || { echo "$label: the clicker failed" >&2; cat "$work/clicks.$label" >&2; stop_pid "$pid"; return 1; }
    main1="$(ticks "$pid" "$pid")"; all1="$(ticks "$pid")"; t1="$(date +%s.%N)"
    kill -0 "$pid" 2>/dev/null || { echo "$label: the application ended during the clicks" >&2; return 1; }
    stop_pid "$pid"

    [ -z "${VERBOSE:-}" ] || grep '^click ' "$work/clicks.$label"
    [ -z "${KEEP:-}" ] || cp "$work/clicks.$label" "$work/app.err.$label" "$KEEP/"
    awk -v label="$label" -v hz="$hz" -v secs="$(echo "$t1 - $t0" | bc)" \
        -v main="$((main1 - main0))" -v all="$((all1 - all0))" '
        $1 == "clicks" {
            printf "%-7s %s, %d clicks: median %.3f s, worst %.3f s, not shown within the time-out %d; message thread %.1f %%, application %.1f %% of the core\n",
                   label, $8, $2, $4, $6, $10, main / hz / secs * 100, all / hz / secs * 100
            printf "result %s %s %s\n", label, $4, $6
        }' "$work/clicks.$label" | tee -a "$work/results" | grep -v '^result'
}

for ((r = 1; r <= runs; r++)); do
    [ "$runs" = 1 ] || echo "run $r"
    for size in "${sizes[@]}"; do
        case "$size" in
            design) run_size design design ;;
            2x)     run_size 2x 1690x925 ;;
            max)    run_size max max ;;
            *)      run_size "$size" "$size" ;;
        esac
    done
done

awk '$1 == "result" { n++; if ($3 > 0.100 || $4 > 0.250) { bad++; printf "over the target: %s (median %.3f s, worst %.3f s)\n", $2, $3, $4 } }
     END { if (n > 0 && bad == 0) print "target met: median <= 0.100 s and worst <= 0.250 s at every size" }' "$work/results"
