#!/usr/bin/env bash
# Downloads one 1 GiB file from nginx on 127.0.0.1 with kestrum-fetch and with curl, in the
# same run, over plain HTTP and over HTTPS (TLS with a certificate made here), and prints the
# times and their ratios (goal over HTTPS: at most 1.3). Then the same downloads through the
# real window (offscreen), with the share of one core its thread used (goal: under 5 %).
# Installs nginx when it is missing.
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
tls_port=18443
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events {}
http {
  access_log off;
  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }
  server {
    listen 127.0.0.1:$tls_port ssl;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $work/www;
  }
}
CONF
chmod -R a+rX "$work"  # nginx's workers run as another user
nginx -p "$work" -c "$work/nginx.conf"
sleep 0.5

# Kestrum trusts the certificate made here as curl is told to.
export SSL_CERT_FILE="$work/cert.pem"

# Seconds a command took.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# kestrum-fetch beside curl for one address; the file must arrive whole.
compare() {
  local name=$1 address=$2 kestrum curl_time
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n' "$address" > "$work/request.txt"
  kestrum=$(timed build/bench/kestrum-fetch "$work/kestrum.bin" "$work/request.txt")
  curl_time=$(timed curl -s --cacert "$work/cert.pem" -o "$work/curl.bin" "$address")
  cmp "$work/kestrum.bin" "$work/www/big.bin"
  cmp "$work/curl.bin" "$work/www/big.bin"
  printf '%s: kestrum-fetch %.3f s, curl %.3f s, ratio %.2f\n' "$name" "$kestrum" "$curl_time" \
    "$(echo "$kestrum / $curl_time" | bc -l)"
  rm -f "$work/kestrum.bin" "$work/curl.bin"
}

compare HTTP "http://127.0.0.1:$port/big.bin"
compare HTTPS "https://127.0.0.1:$tls_port/big.bin"

# The same downloads through the real window (offscreen): the window thread's share of a core.
for address in "/big.bin" "https://127.0.0.1:$tls_port/big.bin"; do
  out=$(build/bench/kestrum-window-bench "$work/window.bin" 127.0.0.1 \
    "$([ "$address" = /big.bin ] && echo "$port" || echo "$tls_port")" "$address")
  cmp "$work/window.bin" "$work/www/big.bin"
  seconds=$(echo "$out" | awk '/^seconds/ {print $2}')
  cpu=$(echo "$out" | awk '/^window-thread-cpu-seconds/ {print $2}')
  printf 'window, %s: %.3f s, window thread %.1f %% of one core\n' "$address" "$seconds" \
    "$(echo "100 * $cpu / $seconds" | bc -l)"
  rm -f "$work/window.bin"
done
