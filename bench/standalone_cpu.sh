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
# It also counts what each window draws (X Damage, bench/damage_count.c):
# frames and drawn pixels over the window, and the cost per drawn pixel-frame
# (ns of CPU beyond the audio work per damaged pixel).
#
# Runs, each with a fresh start of the program measured:
#   tone     1 kHz tone, analyser showing, design size
#   tone-2x  the same at twice the design size
#   idle     no tone (silent, nothing moving), design size
#   idle-max no tone, window enlarged to 1600 x 1000 (as maximised)
#   peer     LSP para_equalizer_x16_stereo in jalv.gtk3 with its analyser on
#            and the same tone (skipped with a message when not installed)
#   floor-idle, floor-fill, floor-image
#            the floor under any editor on this JUCE: one JUCE window of the
#            design size that rests (idle), repaints all of itself 60 times a
#            second with one solid fill (fill), or with one cached translucent
#            image over the fill (image); bench/floor/JuceFloorWindow.cpp,
#            built as orvane_juce_floor with the benchmarks (skipped with a
#            message when not built)
#   tone-mod8  (only when asked for) the tone run with eight LFOs moving
#            bands 1-4: LFOs 1-4 on the bands' frequencies, 5-8 on their
#            gains, depth 50 %, rates 0.5 to 3.7 Hz. They come from
#            bench/standalone_eight_lfos.fx, put in place as the user's
#            "Default" preset, which the application loads when it starts.
# and prints the ratio of the cost per drawn pixel-frame against the peer.
#
# Usage: bench/standalone_cpu.sh [build-folder] [seconds] [runs...]
# Needs: Xvfb, openbox, jackd, jack_metro, jack_connect, jack_lsp, a C
# compiler with libx11/libxdamage/libxfixes (.ci/packages); the peer needs
# jalv and lsp-plugins-lv2.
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
shift $(( $# >= 2 ? 2 : $# ))
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(tone tone-2x idle idle-max floor-idle floor-fill floor-image peer)
warmup="${WARMUP_SECONDS:-5}"
app="$build/OrvaneEQ_artefacts/Release/Standalone/Orvane EQ"
floor_app="$build/bench/orvane_juce_floor"
peer_uri="http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo"

for tool in Xvfb openbox jackd jack_metro jack_connect jack_lsp cc; do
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

cc -O2 -o "$work/damage_count" "$root/bench/damage_count.c" -lX11 -lXdamage -lXfixes \
    || { echo "could not build the damage counter" >&2; exit 2; }

# Display: Xvfb picks a free number and writes it once it accepts clients.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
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

# A steady 1 kHz tone, connected to a program's inputs when a run wants it.
jack_metro -n tone -b 60 -f 1000 -A 0.3 -D 990 >"$work/metro.log" 2>&1 &
pids+=($!)
wait_for 30 sh -c 'jack_lsp | grep -q "^tone:"' || { echo "no tone" >&2; exit 1; }
tone_port="$(jack_lsp | grep '^tone:' | head -n1)"

# Private data folders.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export ORVANE_USER_DATA_ROOT="$work/user-data" ORVANE_COMMON_DATA_ROOT="$work/common-data"
mkdir -p "$HOME"

# Per-thread CPU ticks (utime + stime) of a process, "tid ticks name".
sample() {
    for task in /proc/"$1"/task/*; do
        local stat name
        stat="$(cat "$task/stat" 2>/dev/null)" || continue
        name="$(cat "$task/comm" 2>/dev/null)"
        # Fields after the parenthesised name: 12 = utime, 13 = stime.
        echo "$(basename "$task") $(echo "${stat##*) }" | awk '{ print $12 + $13 }') $name"
    done
}

# The JACK process thread waits on a semaphore in JACK's shared memory (a
# futex in a /dev/shm/jack_sem.* mapping); a program's own threads wait on
# private futexes. Several looks, since a look may find it running.
find_audio_thread() {
    local pid="$1" maps task call addr start end
    maps="$(grep '/dev/shm/jack_sem' /proc/"$pid"/maps | awk '{ print $1 }')"
    for ((look = 0; look < 100; look++)); do
        for task in /proc/"$pid"/task/*; do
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

# measure <label> <pid>: CPU of every thread and what the windows drew over
# the measuring window; one summary line "result <label> ..." at the end.
measure() {
    local label="$1" pid="$2" audio_tid before after damage hz main_name
    audio_tid="$(find_audio_thread "$pid" || true)"
    "$work/damage_count" "$pid" "$seconds" >"$work/damage.$label" 2>&1 &
    local damage_pid=$!
    before="$(sample "$pid")"
    sleep "$seconds"
    after="$(sample "$pid")"
    wait "$damage_pid" || true
    damage="$(cat "$work/damage.$label")"
    kill -0 "$pid" 2>/dev/null || { echo "$label: the program ended during the measurement" >&2; return 1; }

    hz="$(getconf CLK_TCK)"
    main_name="$(cat /proc/"$pid"/comm)"
    # The JACK process thread is the one found above; failing that, one that
    # libjack starts for the client: it keeps the process's name (as do JUCE
    # threads whose names Linux refuses as too long, such as the analyser's
    # render threads) and is taken as the busiest of those other than the
    # message thread.
    awk -v hz="$hz" -v secs="$seconds" -v main="$pid" -v mainName="$main_name" -v known="$audio_tid" \
        -v label="$label" -v damage="$damage" '
        NR == FNR { start[$1] = $2; next }
        {
            used = ($2 - start[$1]) / hz / secs * 100
            total += used
            name = $3; for (i = 4; i <= NF; i++) name = name " " $i
            printf "  thread %-8s %-18s %6.2f %%\n", $1, name, used
            if (known != "" ? $1 == known : ($1 != main && name == mainName && used > audio)) { audio = used; audioTid = $1 }
        }
        END {
            split (damage, d, " ")
            frames = d[1] == "frames" ? d[2] : 0; pixels = d[1] == "frames" ? d[4] : 0; size = d[6]
            beyond = total - audio
            ns = pixels > 0 ? beyond / 100 * secs * 1e9 / pixels : 0
            printf "%s: CPU %% of one core over %d s: total %.2f, audio %.2f (thread %s), beyond the audio work %.2f\n",
                   label, secs, total, audio, audioTid, beyond
            printf "%s: window %s, %.1f frames/s, %.0f drawn pixels/s, %.2f ns per drawn pixel-frame\n",
                   label, size, frames / secs, pixels / secs, ns
            printf "result %s %.4f %.4f\n", label, beyond, ns
        }' <(echo "$before") <(echo "$after")
}

stop_pid() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

run_orvane() { # label connect-tone(0/1) size(WxH or "") [preset file loaded at start]
    local label="$1" tone="$2" size="$3" preset="${4:-}"
    rm -rf "$work/home" "$work/user-data" "$work/common-data"; mkdir -p "$HOME"
    if [ -n "$preset" ]; then
        mkdir -p "$ORVANE_USER_DATA_ROOT/Presets/Orvane EQ/User"
        cp "$preset" "$ORVANE_USER_DATA_ROOT/Presets/Orvane EQ/User/Default.fx"
    fi
    "$app" >"$work/app.out" 2>"$work/app.err" &
    local pid=$!
    pids+=($pid)
    wait_for 60 sh -c 'jack_lsp | grep -q "Orvane EQ:in_1"' \
        || { echo "the application did not open the JACK device" >&2; cat "$work/app.err" >&2; stop_pid "$pid"; return 1; }
    if [ "$tone" = 1 ]; then
        jack_connect "$tone_port" "Orvane EQ:in_1"
        jack_connect "$tone_port" "Orvane EQ:in_2"
    fi
    if [ -n "$size" ]; then
        sleep 1
        "$work/damage_count" "$pid" 0 "$size" >/dev/null 2>&1 || echo "$label: could not resize to $size" >&2
    fi
    sleep "$warmup"
    measure "$label" "$pid" | tee -a "$work/results"
    stop_pid "$pid"
}

run_floor() { # label mode
    local label="$1" mode="$2"
    if [ ! -x "$floor_app" ]; then
        echo "$label: skipped (build the benchmarks for $floor_app)"
        return 0
    fi
    "$floor_app" "$mode" >"$work/floor.out" 2>"$work/floor.err" &
    local pid=$!
    pids+=($pid)
    wait_for 30 "$work/damage_count" "$pid" 0 \
        || { echo "$label: the window did not appear" >&2; cat "$work/floor.err" >&2; stop_pid "$pid"; return 1; }
    sleep "$warmup"
    measure "$label" "$pid" | tee -a "$work/results"
    stop_pid "$pid"
}

run_peer() {
    if ! command -v jalv.gtk3 >/dev/null || ! grep -rqs "para_equalizer_x16_stereo" /usr/lib/lv2/lsp-plugins.lv2/manifest.ttl; then
        echo "peer: skipped (needs jalv.gtk3 and lsp-plugins-lv2: apt-get install jalv lsp-plugins-lv2)"
        return 0
    fi
    jalv.gtk3 -n lsp_peq -c fft=1 "$peer_uri" >"$work/peer.out" 2>"$work/peer.err" </dev/null &
    local pid=$!
    pids+=($pid)
    wait_for 60 sh -c 'jack_lsp | grep -q "^lsp_peq:in_l"' \
        || { echo "peer: jalv did not start" >&2; cat "$work/peer.err" >&2; stop_pid "$pid"; return 1; }
    jack_connect "$tone_port" "lsp_peq:in_l"
    jack_connect "$tone_port" "lsp_peq:in_r"
    sleep "$warmup"
    measure peer "$pid" | tee -a "$work/results"
    stop_pid "$pid"
}

: > "$work/results"
for run in "${runs[@]}"; do
    case "$run" in
        tone)     run_orvane tone 1 "" ;;
        tone-2x)  run_orvane tone-2x 1 "2x" ;;
        idle)     run_orvane idle 0 "" ;;
        idle-max) run_orvane idle-max 0 "1600x1000" ;;
        tone-mod8) run_orvane tone-mod8 1 "" "$root/bench/standalone_eight_lfos.fx" ;;
        floor-idle)  run_floor floor-idle idle ;;
        floor-fill)  run_floor floor-fill fill ;;
        floor-image) run_floor floor-image image ;;
        peer)     run_peer ;;
        *) echo "unknown run: $run" >&2 ;;
    esac
done

# Cost per drawn pixel-frame of each run against the peer's.
awk '$1 == "result" { beyond[$2] = $3; ns[$2] = $4; order[n++] = $2 }
     END {
         if (! ("peer" in ns) || ns["peer"] <= 0) { print "ratio: no peer figures"; exit }
         for (i = 0; i < n; i++)
             if (order[i] != "peer" && ns[order[i]] > 0)
                 printf "ratio %s / peer, cost per drawn pixel-frame: %.3f\n", order[i], ns[order[i]] / ns["peer"]
     }' "$work/results"
