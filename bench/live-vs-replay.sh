#!/usr/bin/env bash
# The capture engine live: a generated capture is replayed with tcpreplay onto one end of a
# veth pair in a private network namespace made here (RATE frames a second for SECONDS), while
# live-capture-bench captures on the other end with the capture list shown and its event loop
# timed. Then the live rows are compared with tolvane-replay's rows for the same file, and the
# library's drop counts and the worst event-loop delay are shown beside the goals. RUNS runs
# are made one after another on the same capture, and a table of them is printed.
#
#   bench/live-vs-replay.sh [RATE [SECONDS [MODE [RUNS]]]]   (defaults 100000, 20, address, 1)
#   bench/live-vs-replay.sh highest [SECONDS [MODE]]
#
# The second form looks for the highest rate at which a run still drops nothing: rates from
# 100000 up, half as much again each step, one run each, until a run drops frames or tcpreplay
# cannot send at the rate any more (the rows are not compared there).
#
# LIVE (default build/bench/live-capture-bench) may name another build of the live bench.
set -euo pipefail
cd "$(dirname "$0")/.."
highest=false
if [[ ${1:-} == highest ]]; then
    highest=true
    shift
    set -- 100000 "${1:-5}" "${2:-address}" 1
fi
rate=${1:-100000}
seconds=${2:-20}
mode=${3:-address}
runs=${4:-1}
local_address=192.168.1.10
settings=resources/setting.ini
live=${LIVE:-build/bench/live-capture-bench}
# The highest rate tried: far above what one core handles. The search replays one capture of
# search_frames frames in a loop, as many frames as each run needs.
top_rate=1000000
search_frames=500000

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

frames=$((rate * seconds))
$highest && frames=$search_frames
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

if ! $highest; then
    build/bench/tolvane-replay --local "$local_address" --mode "$mode" --settings "$settings" \
        "$work/capture.pcap" >"$work/replay.rows" 2>/dev/null
fi

# One run at a rate: the live bench's report in $work/live.err, its rows in $work/live.rows,
# tcpreplay's in $work/replay.out.
live_run() {
    local run_rate=$1
    rm -f "$work/live.err"  # the last run's report says nothing of this one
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
    in_namespace tcpreplay --pps="$run_rate" --loop=0 --limit=$((run_rate * seconds)) -i tvl0 \
        "$work/capture.pcap" >"$work/replay.out" 2>&1 || true
    # The capture ends once it has handled every frame that reached it.
    touch "$work/stop"
    wait "$live_pid" || { echo "live-capture-bench failed:"; cat "$work/live.err"; exit 1; }
    live_pid=
    rm -f "$work/stop"
}
report() { sed -n "s/^$1 //p" "$work/live.err"; }
sent_rate() { sed -n 's/.* \([0-9.]*\) pps$/\1/p' "$work/replay.out" | cut -d. -f1; }

if $highest; then
    best=none
    while ((rate <= top_rate)); do
        live_run "$rate"
        sent=$(sent_rate)
        dropped=$(report "dropped by the library")
        echo "rate $rate: sent $sent frames/s, dropped by the library $dropped," \
            "worst event-loop delay $(report "worst event-loop delay")"
        # A rate tcpreplay could not keep says nothing about the capture.
        ((sent * 100 >= rate * 95)) || break
        [[ $dropped == 0 ]] || break
        best=$rate
        rate=$((rate * 3 / 2))
    done
    echo "highest rate without a drop: $best frames/s (runs of $seconds s, $mode mode)"
    exit 0
fi

# received: the frames the library saw; fewer than sent (with none dropped) were lost on the
# way in, before the capture (the kernel's backlog, when the machine is busy).
# delay: the window's worst wait; batch: the longest the list itself took for one batch.
printf '%-4s %10s %10s %8s %8s %10s %10s %s\n' run "sent/s" received dropped rows "delay" \
    batch "rows equal"
clean=0
for run in $(seq "$runs"); do
    live_run "$rate"
    dropped=$(report "dropped by the library")
    delay=$(report "worst event-loop delay")
    equal=no
    cmp -s "$work/live.rows" "$work/replay.rows" && equal=yes
    [[ $dropped == 0 && $equal == yes && ${delay% ms} -le 50 ]] && clean=$((clean + 1))
    printf '%-4s %10s %10s %8s %8s %10s %10s %s\n' "$run" "$(sent_rate)" \
        "$(report "frames received")" "$dropped" "$(report rows)" "$delay" \
        "$(report "worst batch (rows and repaint)")" "$equal"
    if ((run == runs)); then
        sed -n '/^frames handled/,$p' "$work/live.err"
    fi
done
echo "replay: $(wc -l <"$work/replay.rows") rows"
echo "runs meeting every goal: $clean of $runs"
echo "goals: no frame dropped, equal rows, worst event-loop delay within 50 ms"
