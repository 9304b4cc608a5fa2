#!/usr/bin/env bash
# Downloads one 1 GiB file from nginx on 127.0.0.1 with kestrum-fetch and with curl, in the
# same run, and prints both times and their ratio. Installs nginx when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v nginx >/dev/null || ! command -v bc >/dev/null; then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq nginx-light bc >/dev/null
fi

work=$(mktemp -d)
trap 'nginx -p "$work" -c "$work/nginx.conf" -s stop 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/logs"
head -c 1073741824 /dev/urandom > "$work/www/big.bin"
port=18089
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events {}
http {
  access_log off;
  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
chmod -R a+rX "$work"  # nginx's workers run as another user
nginx -p "$work" -c "$work/nginx.conf"
sleep 0.5

printf 'GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nAccept: */*\r\n' "$port" > "$work/request.txt"
start=$(date +%s.%N)
build/bench/kestrum-fetch "$work/kestrum.bin" "$work/request.txt" >/dev/null
mid=$(date +%s.%N)
curl -s -o "$work/curl.bin" "http://127.0.0.1:$port/big.bin"
end=$(date +%s.%N)

cmp "$work/kestrum.bin" "$work/www/big.bin"
kestrum=$(echo "$mid - $start" | bc -l)
curl_time=$(echo "$end - $mid" | bc -l)
printf 'kestrum-fetch %.3f s\ncurl %.3f s\nratio %.2f\n' "$kestrum" "$curl_time" "$(echo "$kestrum / $curl_time" | bc -l)"

# The same download through the real window (offscreen): the window thread's CPU time.
build/bench/kestrum-window-bench "$work/window.bin" 127.0.0.1 "$port" /big.bin
cmp "$work/window.bin" "$work/www/big.bin"
