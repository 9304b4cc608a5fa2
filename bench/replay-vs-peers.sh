#!/usr/bin/env bash
# The address harvest beside tools that read the same capture, whole processes: tcpdump only
# reading it (-r FILE -w /dev/null), urlsnarf finding its requests, httpry listing its HTTP
# lines, and tolvane-replay in both modes with every row printed. Each runs three times (at
# low priority, the machine is shared); the median wall time, with that run's processor time in
# user space and in the kernel and its peak memory, is shown with the ratios the harvest is
# held to. The kernel time shows what providing the kept bytes' pages costs. With BEFORE naming
# another build's tolvane-replay (the main branch's, say), that one runs in the same round and
# its ratios are printed beside the current build's.
#
#   [BEFORE=PATH] bench/replay-vs-peers.sh [FRAMES]   (default 1000000; the capture is generated)
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-1000000}
local_address=192.168.1.10

missing=()
command -v tcpdump >/dev/null || missing+=(tcpdump)
command -v urlsnarf >/dev/null || missing+=(dsniff)
command -v httpry >/dev/null || missing+=(httpry)
if ((${#missing[@]})); then
    apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
capture=$work/capture.pcap
build/bench/generate-capture --frames "$frames" --local "$local_address" "$capture"
echo "capture: $frames frames, $(($(stat -c %s "$capture") / 1048576)) MiB"

# the run of median wall time of three: "SECONDS KIB USER_SECONDS KERNEL_SECONDS"
measure() {
    for _ in 1 2 3; do
        nice /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>&1 || true
        cat "$work/time"
    done | sort -n | sed -n 2p
}

read -r read_s read_k read_user read_kernel < <(measure tcpdump -r "$capture" -w /dev/null)
read -r snarf_s snarf_k snarf_user snarf_kernel < <(measure urlsnarf -n -p "$capture")
read -r httpry_s httpry_k httpry_user httpry_kernel < <(measure httpry -r "$capture")
builds=(build/bench/tolvane-replay)
[[ -n ${BEFORE:-} ]] && builds=("$BEFORE" build/bench/tolvane-replay)
declare -A seconds kib user kernel kept
for build in "${builds[@]}"; do
    replay=("$build" --local "$local_address" --settings resources/setting.ini)
    for mode in address packet; do
        read -r "seconds[$build $mode]" "kib[$build $mode]" "user[$build $mode]" \
            "kernel[$build $mode]" < <(measure "${replay[@]}" --mode "$mode" "$capture")
        kept[$build $mode]=$("${replay[@]}" --mode "$mode" "$capture" 2>&1 >/dev/null |
            sed -n 's/^kept bytes //p')
    done
done

ratio() { echo "scale=2; $1 / $2" | bc; }
printf '%-48s %8s %8s %8s %10s\n' tool "wall s" "user s" "kernel s" "peak MiB"
row() { printf '%-48s %8s %8s %8s %10s\n' "$1" "$2" "$4" "$5" "$(($3 / 1024))"; }
row "tcpdump -r -w /dev/null" "$read_s" "$read_k" "$read_user" "$read_kernel"
row "urlsnarf -n -p" "$snarf_s" "$snarf_k" "$snarf_user" "$snarf_kernel"
row "httpry -r" "$httpry_s" "$httpry_k" "$httpry_user" "$httpry_kernel"
for build in "${builds[@]}"; do
    for mode in address packet; do
        key="$build $mode"
        row "$build --mode $mode" "${seconds[$key]}" "${kib[$key]}" "${user[$key]}" \
            "${kernel[$key]}"
    done
done
# Peak memory is held to 1.3 times the kept bytes plus 16 MiB.
memory() {
    local key=$1
    echo "peak $((${kib[$key]} / 1024)) MiB for $((${kept[$key]} / 1048576)) MiB kept" \
        "(goal $(((${kept[$key]} * 13 / 10 + 16777216) / 1048576)) MiB)"
}
for build in "${builds[@]}"; do
    echo
    echo "$build"
    key="$build address"
    echo "  address mode: $(ratio "${seconds[$key]}" "$snarf_s") x urlsnarf (goal 0.8)," \
        "$(ratio "${seconds[$key]}" "$read_s") x the read (goal 1.6), $(memory "$key")"
    key="$build packet"
    echo "  packet mode:  $(ratio "${seconds[$key]}" "$read_s") x the read (goal 2.5)," \
        "$(ratio "${seconds[$key]}" "$httpry_s") x httpry, $(memory "$key")"
done
