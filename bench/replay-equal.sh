#!/usr/bin/env bash
# Guards the capture path while it is reworked: the replay's rows, in both work modes, must
# stay byte-identical to those saved before the change.
#
#   bench/replay-equal.sh save  DIR CAPTURE...   keep the current output as the reference
#   bench/replay-equal.sh check DIR CAPTURE...   compare the current output with it
#
# REPLAY (default build/bench/tolvane-replay), SETTINGS (default resources/setting.ini) and
# LOCAL (default 192.168.1.10, as generate-capture writes) may be set in the environment.
set -euo pipefail
cd "$(dirname "$0")/.."
action=${1:?save or check}
dir=${2:?reference folder}
shift 2
replay=${REPLAY:-build/bench/tolvane-replay}
settings=${SETTINGS:-resources/setting.ini}
local_address=${LOCAL:-192.168.1.10}
mkdir -p "$dir"
status=0
for capture in "$@"; do
    for mode in address packet; do
        reference="$dir/$(basename "$capture" .pcap).$mode.rows"
        current=$(mktemp)
        "$replay" --local "$local_address" --mode "$mode" --settings "$settings" "$capture" \
            >"$current" 2>/dev/null
        if [[ $action == save ]]; then
            mv "$current" "$reference"
            echo "saved $reference ($(wc -l <"$reference") rows)"
        elif cmp -s "$current" "$reference"; then
            echo "same  $reference"
            rm -f "$current"
        else
            echo "DIFFERENT $reference (current output kept in $current)"
            status=1
        fi
    done
done
exit $status
