#!/usr/bin/env bash
# Runs pluginval at strictness 10 on the built VST3 and LV2 over a table of
# seeds, with and without --randomise, and prints one line per run:
#   format seed randomise result
# where result is "pass", the names of the failed tests, or the signal that
# ended the run. Each run has its own HOME and data roots and its own log
# in the output folder.
#
#   bench/pluginval_table.sh PLUGINVAL BUILD_DIR OUT_DIR [JOBS]
set -u

pluginval=${1:?pluginval executable}
build=${2:?build folder}
out=${3:?output folder}
jobs=${4:-3}

artefacts="$(cd "$build" && pwd)/OrvaneEQ_artefacts/Release"
vst3="$artefacts/VST3/Orvane EQ.vst3"
lv2_dir="$artefacts/LV2"
lv2_uri="http://keldwright.software/plugins/orvane-eq"
seeds="1 2 3 5 7 11 42 99 100 1234 2026 31337"

mkdir -p "$out"
out=$(cd "$out" && pwd)

run_one() {
    local format=$1 seed=$2 randomise=$3 tag=$4
    local name="$format-$seed-$randomise-$tag"
    local root
    root=$(mktemp -d "$out/home-$name-XXXX")
    mkdir -p "$root/home/.config" "$root/home/.lv2" "$root/user-data" "$root/common-data"
    ln -s "$lv2_dir/Orvane EQ.lv2" "$root/home/.lv2/Orvane EQ.lv2"

    local target="$vst3"
    [ "$format" = LV2 ] && target="$lv2_uri"
    local extra=()
    [ "$randomise" = yes ] && extra+=(--randomise)

    HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" \
    ORVANE_USER_DATA_ROOT="$root/user-data" ORVANE_COMMON_DATA_ROOT="$root/common-data" \
    ORVANE_NO_CRASH_HANDLER=1 LV2_PATH="$lv2_dir" \
    timeout 900 taskset -c 1-7 xvfb-run -a "$pluginval" --strictness-level 10 --random-seed "$seed" \
        "${extra[@]}" --validate "$target" > "$out/$name.log" 2>&1
    local rc=$?

    local result
    if [ $rc -eq 0 ]; then
        result=pass
    else
        result=$(awk '/Starting tests in: /{ t=$0; sub(/.*Starting tests in: (pluginval \/ )?/, "", t); sub(/\.\.\.$/, "", t) }
                      /^!!! Test /{ print t }' "$out/$name.log" | sort -u | paste -sd ';' -)
        [ $rc -gt 128 ] && result="signal $((rc - 128)) ${result}"
        [ -z "$result" ] && result="exit $rc (see $name.log)"
    fi
    echo "$format $seed $randomise $result"
    rm -rf "$root"
}
export -f run_one
export vst3 lv2_dir lv2_uri out pluginval

{
    for i in 1 2 3 4 5; do
        echo "LV2 7 yes repeat$i"
    done
    for format in LV2 VST3; do
        for seed in $seeds; do
            for randomise in yes no; do
                [ "$format $seed $randomise" = "LV2 7 yes" ] || echo "$format $seed $randomise a"
            done
        done
    done
} | xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _ | sort -k1,1 -k2,2n -k3,3
