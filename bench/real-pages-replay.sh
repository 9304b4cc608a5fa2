#!/usr/bin/env bash
# Opening a capture of real pages: local HTML documentation (/usr/share/doc by default, its
# folders listed by nginx's own index pages) crawled with wget from nginx on loopback, in a
# network namespace of its own, ROUNDS times over (default 10), recorded by capture-to-file,
# then read by tcpdump alone
# (-r FILE -w /dev/null) and by tolvane-replay in the address mode with every row printed.
# Each runs three times at low priority; the median wall time is shown with the ratio to the
# read. With BEFORE naming another build's tolvane-replay, it runs in the same round.
#
#   sudo [BEFORE=PATH] [ROUNDS=N] bench/real-pages-replay.sh [DOCS]
set -euo pipefail
cd "$(dirname "$0")/.."
docs=$(realpath "${1:-/usr/share/doc}")
rounds=${ROUNDS:-10}
capture_tool=$PWD/build/bench/capture-to-file
builds=(build/bench/tolvane-replay)
[[ -n ${BEFORE:-} ]] && builds=("$BEFORE" build/bench/tolvane-replay)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/crawl"
cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
error_log $work/error.log;
pid $work/nginx.pid;
events {}
http {
  access_log off;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  types { text/html html htm; text/css css; image/png png; }
  server { listen 127.0.0.1:8080; root $docs; autoindex on; }
}
CONF

# Every page and folder index reachable from the top, nothing but HTML kept.
unshare -n bash -c "
    ip link set lo up
    nginx -c '$work/nginx.conf' -p '$work' & server=\$!
    for _ in \$(seq 100); do curl -s -o /dev/null http://127.0.0.1:8080/ && break; sleep 0.1; done
    '$capture_tool' lo '$work/pages.pcap' >/dev/null & recorder=\$!
    sleep 1
    for round in \$(seq $rounds); do
        rm -rf '$work/crawl'
        wget -q -r -l inf -np -e robots=off -A html,htm -P '$work/crawl' http://127.0.0.1:8080/ || true
    done
    sleep 1
    kill -INT \$recorder; wait \$recorder
    kill \$server; wait \$server 2>/dev/null || true
"
capture=$work/pages.pcap
frames=$(tcpdump -r "$capture" 2>/dev/null | wc -l)
echo "capture: $frames frames, $(($(stat -c %s "$capture") / 1048576)) MiB," \
    "$rounds rounds of $(find "$work/crawl" -type f | wc -l) pages"

# the run of median wall time of three: "SECONDS KIB USER_SECONDS KERNEL_SECONDS"
measure() {
    for _ in 1 2 3; do
        nice /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>&1 || true
        cat "$work/time"
    done | sort -n | sed -n 2p
}

ratio() { echo "scale=2; $1 / $2" | bc; }
printf '%-48s %8s %8s %8s %10s %8s\n' tool "wall s" "user s" "kernel s" "peak MiB" rows
read -r read_s read_k read_user read_kernel < <(measure tcpdump -r "$capture" -w /dev/null)
printf '%-48s %8s %8s %8s %10s\n' "tcpdump -r -w /dev/null" "$read_s" "$read_user" \
    "$read_kernel" "$((read_k / 1024))"
for build in "${builds[@]}"; do
    replay=("$build" --local 127.0.0.1 --mode address --settings resources/setting.ini "$capture")
    read -r s k u kernel < <(measure "${replay[@]}")
    rows=$("${replay[@]}" 2>/dev/null | wc -l)
    printf '%-48s %8s %8s %8s %10s %8s\n' "$build --mode address" "$s" "$u" "$kernel" \
        "$((k / 1024))" "$rows"
    echo "  $(ratio "$s" "$read_s") x the read (goal 3)"
done
