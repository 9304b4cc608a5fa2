#!/usr/bin/env bash
# The capture engine live: a generated capture is replayed with tcpreplay onto one end of a
# veth pair in a private network namespace made here (RATE frames a second for SECONDS), while
# live-capture-bench captures on the other end with the capture list shown and its event loop
# timed. Then the live rows are compared with tolvane-replay's rows for the same file, and the
# library's drop counts and the worst event-loop delay are shown beside the goals.
#
#   bench/live-vs-replay.sh [RATE [SECONDS [MODE]]]     (defaults 100000, 20, address)
set -euo pipefail
cd "$(dirname "$0")/.."
rate=${1:-100000}
seconds=${2:-20}
mode=${3:-address}
frames=$((rate * seconds))
local_address=192.168.1.10
settings=resources/setting.ini
live=${LIVE:-build/bench/live-capture-bench}

command -v tcpreplay >/dev/null || apt-get install -y --no-install-recommends tcpreplay >/dev/null

work=$(mktemp -d)
namespace=tvlive$$
live_pid=
cleanup() {
    [[ -n $live_pid ]] && kill "$live_pid" 2>/dev/null || true
    ip netns del "$namespace" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

build/bench/generate-capture --frames "$frames" --local "$local_address" "$work/capture.pcap"
echo "capture: $frames frames, $(($(stat -c %s "$work/capture.pcap") / 1048576)) MiB"

# Only this namespace's two ends carry the frames; no other traffic is on them.
ip netns add "$namespace"
in_namespace() { ip netns exec "$namespace" "$@"; }
in_namespace sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
ip -n "$namespace" link add tvl0 type veth peer name tvl1
for end in tvl0 tvl1; do
    # Room for the largest generated frame.
    ip -n "$namespace" link set "$end" mtu 65535 up
done

in_namespace "$live" --adapter tvl1 --local "$local_address" \
    --mode "$mode" --settings "$settings" --stop "$work/stop" \
    >"$work/live.rows" 2>"$work/live.err" &
live_pid=$!
for _ in $(seq 300); do
    grep -q '^capturing' "$work/live.err" 2>/dev/null && break
    kill -0 "$live_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q '^capturing' "$work/live.err" || { cat "$work/live.err"; exit 1; }

in_namespace tcpreplay --pps="$rate" -i tvl0 "$work/capture.pcap" 2>&1 |
    grep -E 'Actual|Rated|Failed|Retried' || true
# The capture ends once it has handled every frame that reached it.
touch "$work/stop"
wait "$live_pid"
live_pid=

build/bench/tolvane-replay --local "$local_address" --mode "$mode" --settings "$settings" \
    "$work/capture.pcap" >"$work/replay.rows" 2>/dev/null
cat "$work/live.err"
if cmp -s "$work/live.rows" "$work/replay.rows"; then
    echo "rows: equal to tolvane-replay's ($(wc -l <"$work/replay.rows") rows)"
else
    echo "rows: DIFFERENT from tolvane-replay's (live $(wc -l <"$work/live.rows"), replay" \
        "$(wc -l <"$work/replay.rows"))"
fi
echo "goals: no frame dropped, equal rows, worst event-loop delay within 50 ms"
