#!/usr/bin/env bash
# Installs what is needed, builds the product, installs the plug-ins where hosts find them
# and opens the standalone application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/.ci/setup"
# Every option is set here: .ci/test configures the same folder with tests on.
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release \
    -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCHMARKS=OFF -DORVANE_BUILD_PLUGIN=ON -DORVANE_FUZZ=OFF
cmake --build "$root/build" --parallel "$(nproc)"
if [ -d "$root/build/OrvaneEQ_artefacts" ]; then
    art="$root/build/OrvaneEQ_artefacts/Release"
    mkdir -p "$HOME/.vst3" "$HOME/.lv2"
    [ -d "$art/VST3/Orvane EQ.vst3" ] && rm -rf "$HOME/.vst3/Orvane EQ.vst3" && cp -r "$art/VST3/Orvane EQ.vst3" "$HOME/.vst3/"
    [ -d "$art/LV2/Orvane EQ.lv2" ] && rm -rf "$HOME/.lv2/Orvane EQ.lv2" && cp -r "$art/LV2/Orvane EQ.lv2" "$HOME/.lv2/"
    echo "Installed: $HOME/.vst3/Orvane EQ.vst3 and $HOME/.lv2/Orvane EQ.lv2 (open them from a VST3 or LV2 host)."
    if [ -x "$art/Standalone/Orvane EQ" ]; then
        echo "Opening the standalone application: $art/Standalone/Orvane EQ"
        exec "$art/Standalone/Orvane EQ"
    fi
else
    echo "Built; no plug-in target was configured."
fi
