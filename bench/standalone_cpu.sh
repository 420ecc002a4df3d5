#!/usr/bin/env bash
# CPU use of the standalone application with its editor open and audio playing.
#
# Starts a private X display (Xvfb) with openbox, a JACK server with the dummy
# back end (no sound card needed, real-time pacing), the built standalone
# application on that server, and a 1 kHz tone (jack_metro) into its inputs.
# After a warm-up it reads every thread's CPU time from /proc over the
# measuring window and reports, in % of one core:
#   total   the whole process
#   audio   the JACK process thread (the processor's audio work)
#   beyond  everything else (editor painting, analyser rendering, timers)
#
# Usage: bench/standalone_cpu.sh [build-folder] [seconds]
# Needs: Xvfb, openbox, jackd, jack_metro, jack_connect, jack_lsp (.ci/packages).
set -euo pipefail

# JACK keeps a per-user registry of servers in /dev/shm with room for eight.
# A server that is killed leaves its entry behind under its unique name, and
# after eight such runs no JACK server of that user starts any more (the
# standalone tests need one too). Where it is allowed (root, as in CI and in
# containers), the run gets a /dev/shm of its own that vanishes with it.
if [ -z "${ORVANE_BENCH_PRIVATE_SHM:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null \
   && unshare -m true 2>/dev/null; then
    export ORVANE_BENCH_PRIVATE_SHM=1
    exec unshare -m --propagation private bash -c 'mount -t tmpfs -o size=256m tmpfs /dev/shm && exec "$0" "$@"' "$0" "$@"
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-20}"
warmup="${WARMUP_SECONDS:-5}"
app="$build/OrvaneEQ_artefacts/Release/Standalone/Orvane EQ"

for tool in Xvfb openbox jackd jack_metro jack_connect jack_lsp; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see .ci/packages)" >&2; exit 2; }
done
[ -x "$app" ] || { echo "not built: $app" >&2; exit 2; }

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

# Display: Xvfb picks a free number and writes it once it accepts clients.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 30 grep -q . "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)

# Audio: a private JACK server with the dummy back end.
export JACK_DEFAULT_SERVER="orvane-bench-$$"
export JACK_NO_START_SERVER=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
wait_for 30 sh -c 'jack_lsp | grep -q system:playback_1' || { echo "jackd did not start" >&2; exit 1; }

# The application with private data folders.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export ORVANE_USER_DATA_ROOT="$work/user-data" ORVANE_COMMON_DATA_ROOT="$work/common-data"
mkdir -p "$HOME"
"$app" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
pids+=($app_pid)
wait_for 60 sh -c 'jack_lsp | grep -q "Orvane EQ:in_1"' || { echo "the application did not open the JACK device" >&2; cat "$work/app.err" >&2; exit 1; }

# A steady 1 kHz tone into both inputs.
jack_metro -n tone -b 60 -f 1000 -A 0.3 -D 990 >"$work/metro.log" 2>&1 &
pids+=($!)
wait_for 30 sh -c 'jack_lsp | grep -q "^tone:"' || { echo "no tone" >&2; exit 1; }
tone_port="$(jack_lsp | grep '^tone:' | head -n1)"
jack_connect "$tone_port" "Orvane EQ:in_1"
jack_connect "$tone_port" "Orvane EQ:in_2"

sleep "$warmup"

# Per-thread CPU ticks (utime + stime) of the application, "tid ticks name".
sample() {
    for task in /proc/"$app_pid"/task/*; do
        local stat name
        stat="$(cat "$task/stat" 2>/dev/null)" || continue
        name="$(cat "$task/comm" 2>/dev/null)"
        # Fields after the parenthesised name: 12 = utime, 13 = stime.
        echo "$(basename "$task") $(echo "${stat##*) }" | awk '{ print $12 + $13 }') $name"
    done
}

# The JACK process thread waits on a semaphore in JACK's shared memory (a
# futex in a /dev/shm/jack_sem.* mapping); the application's own threads wait
# on private futexes. Several looks, since a look may find it running.
find_audio_thread() {
    local maps task call addr start end
    maps="$(grep '/dev/shm/jack_sem' /proc/"$app_pid"/maps | awk '{ print $1 }')"
    for ((look = 0; look < 100; look++)); do
        for task in /proc/"$app_pid"/task/*; do
            read -r call addr _ < "$task/syscall" 2>/dev/null || continue
            [ "$call" = 202 ] || continue
            for range in $maps; do
                start=$((16#${range%-*})); end=$((16#${range#*-}))
                if (( addr >= start && addr < end )); then basename "$task"; return 0; fi
            done
        done
        sleep 0.02
    done
}
audio_tid="$(find_audio_thread || true)"

before="$(sample)"
sleep "$seconds"
after="$(sample)"
kill -0 "$app_pid" 2>/dev/null || { echo "the application ended during the measurement" >&2; exit 1; }

hz="$(getconf CLK_TCK)"
main_name="$(cat /proc/"$app_pid"/comm)"
# The JACK process thread is the one found above; failing that, one that
# libjack starts for the client: it keeps the process's name (as do JUCE
# threads whose names Linux refuses as too long, such as the analyser's render
# threads) and is taken as the busiest of those other than the message thread.
awk -v hz="$hz" -v secs="$seconds" -v main="$app_pid" -v mainName="$main_name" -v known="$audio_tid" '
    NR == FNR { start[$1] = $2; next }
    {
        used = ($2 - start[$1]) / hz / secs * 100
        total += used
        name = $3; for (i = 4; i <= NF; i++) name = name " " $i
        printf "  thread %-8s %-18s %6.2f %%\n", $1, name, used
        if (known != "" ? $1 == known : ($1 != main && name == mainName && used > audio)) { audio = used; audioTid = $1 }
    }
    END {
        printf "standalone CPU (%% of one core over %d s): total %.2f, audio %.2f (thread %s), beyond the audio work %.2f\n",
               secs, total, audio, audioTid, total - audio
    }' <(echo "$before") <(echo "$after")
