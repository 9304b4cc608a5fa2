#!/usr/bin/env bash
# The address harvest beside tools that read the same capture, whole processes: tcpdump only
# reading it (-r FILE -w /dev/null), urlsnarf finding its requests, httpry listing its HTTP
# lines, and tolvane-replay in both modes with every row printed. Each runs three times (at
# low priority, the machine is shared); the median wall time, with that run's processor time in
# user space and in the kernel and its peak memory, is shown with the ratios the harvest is
# held to. The kernel time shows what providing the kept bytes' pages costs.
#
#   bench/replay-vs-peers.sh [FRAMES]      (default 1000000; the capture is generated)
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
replay=(build/bench/tolvane-replay --local "$local_address" --settings resources/setting.ini)
read -r address_s address_k address_user address_kernel \
    < <(measure "${replay[@]}" --mode address "$capture")
read -r packet_s packet_k packet_user packet_kernel \
    < <(measure "${replay[@]}" --mode packet "$capture")
kept() {
    "${replay[@]}" --mode "$1" "$capture" 2>&1 >/dev/null | sed -n 's/^kept bytes //p'
}
address_kept=$(kept address)
packet_kept=$(kept packet)

ratio() { echo "scale=2; $1 / $2" | bc; }
printf '%-34s %8s %8s %8s %10s\n' tool "wall s" "user s" "kernel s" "peak MiB"
row() { printf '%-34s %8s %8s %8s %10s\n' "$1" "$2" "$4" "$5" "$(($3 / 1024))"; }
row "tcpdump -r -w /dev/null" "$read_s" "$read_k" "$read_user" "$read_kernel"
row "urlsnarf -n -p" "$snarf_s" "$snarf_k" "$snarf_user" "$snarf_kernel"
row "httpry -r" "$httpry_s" "$httpry_k" "$httpry_user" "$httpry_kernel"
row "tolvane-replay --mode address" "$address_s" "$address_k" "$address_user" "$address_kernel"
row "tolvane-replay --mode packet" "$packet_s" "$packet_k" "$packet_user" "$packet_kernel"
echo
echo "address mode: $(ratio "$address_s" "$snarf_s") x urlsnarf (goal 0.8)," \
    "$(ratio "$address_s" "$read_s") x the read (goal 1.6)," \
    "peak memory $(ratio "$address_k * 1024" "$address_kept") x kept bytes (goal 1.3)"
echo "packet mode:  $(ratio "$packet_s" "$read_s") x the read (goal 3)," \
    "$(ratio "$packet_s" "$httpry_s") x httpry," \
    "peak memory $(ratio "$packet_k * 1024" "$packet_kept") x kept bytes (goal 1.3)"
