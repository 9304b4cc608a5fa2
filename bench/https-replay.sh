#!/usr/bin/env bash
# The stream layer's cost beside the plain path's: the same files fetched from a real web
# server (nginx, certificate made here) over plain HTTP/1.1, then over TLS 1.3 with HTTP/2 and
# TLS 1.2 with HTTP/1.1 (curl writing its key log), each run captured on loopback in a network
# namespace of its own, then replayed by tolvane-replay in the address mode (the TLS capture
# with its key log). Each replay runs three times; the median wall time, its processor time
# and peak memory are printed with frames, bytes and rows.
#
#   sudo bench/https-replay.sh [FILES]     (default 2000 files of 16 KiB, each fetched in
#                                           both TLS forms, and 20 gzip pages of 400 links)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-2000}
source_dir=$PWD
replay=$PWD/build/bench/tolvane-replay
capture=$PWD/build/bench/capture-to-file

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/www/media" "$work/tmp"
head -c 16384 /dev/urandom >"$work/piece"
for ((i = 0; i < files; i++)); do
    ln "$work/piece" "$work/www/media/$i.mp3"
done
for ((p = 0; p < 20; p++)); do
    for ((l = 0; l < 400; l++)); do
        echo "<a href=\"https://cdn$p.example/v/$l.flv\">clip $l</a>"
    done >"$work/www/page$p.html"
done
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
    -subj /CN=localhost -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
sed "s|@ROOT@|$work|g" tests/support/nginx-tls.conf >"$work/nginx.conf"

# One curl run fetching every file on one connection, with these options and this base.
fetch_all() {
    local options=$1 base=$2
    local urls=()
    for ((i = 0; i < files; i++)); do urls+=("$base/media/$i.mp3"); done
    for ((p = 0; p < 20; p++)); do urls+=("$base/page$p.html"); done
    # shellcheck disable=SC2086
    SSLKEYLOGFILE=$work/keys.log curl -g -s -k --compressed $options \
        $(printf -- '-o /dev/null %s ' "${urls[@]}") >/dev/null
}

# Captures what the commands after the file name fetch, in a network namespace of its own.
record() {
    local out=$1
    shift
    unshare -n bash -c "
        ip link set lo up
        nginx -c "$work/nginx.conf" -p "$work" & server=\$!
        for _ in \$(seq 100); do curl -s -o /dev/null http://127.0.0.1:8080/ && break; sleep 0.1; done
        '$capture' lo '$out' >/dev/null & recorder=\$!
        sleep 1
        $*
        sleep 1
        kill -INT \$recorder; wait \$recorder
        kill \$server; wait \$server 2>/dev/null || true
    "
}

export -f fetch_all
export work files
record "$work/plain.pcap" "fetch_all '--http1.1' http://127.0.0.1:8080"
record "$work/tls.pcap" "fetch_all '--http2' https://127.0.0.1:8443; fetch_all '--http1.1 --tlsv1.2 --tls-max 1.2' https://127.0.0.1:8444"

# The median of three runs: "SECONDS USER KERNEL KIB ROWS".
measure() {
    for _ in 1 2 3; do
        /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >"$work/rows" 2>/dev/null
        echo "$(cat "$work/time") $(wc -l <"$work/rows")"
    done | sort -n | sed -n 2p
}

printf '%-28s %8s %8s %9s %8s %10s %7s\n' capture frames MiB seconds user+sys "peak KiB" rows
for name in plain tls; do
    options=(--local 127.0.0.1,::1 --mode address --settings "$source_dir/resources/setting.ini")
    [[ $name == tls ]] && options+=(--keylog "$work/keys.log")
    read -r seconds user kernel kib rows < <(measure "$replay" "${options[@]}" "$work/$name.pcap")
    frames=$("$replay" "${options[@]}" "$work/$name.pcap" 2>&1 >/dev/null | awk '/^frames /{print $2}')
    mib=$(($(stat -c %s "$work/$name.pcap") / 1048576))
    printf '%-28s %8s %8s %9s %8.2f %10s %7s\n' "$name" "$frames" "$mib" "$seconds" \
        "$(echo "$user + $kernel" | bc)" "$kib" "$rows"
done
