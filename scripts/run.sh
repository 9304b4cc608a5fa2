#!/usr/bin/env bash
# Builds the suite and starts Tolvane from its program folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
program=build/program/tolvane

# Capture needs CAP_NET_RAW and CAP_NET_ADMIN: root has them; otherwise offer to grant them
# to the program once.
if [ "$(id -u)" -ne 0 ] && ! getcap "$program" 2>/dev/null | grep -q cap_net_raw; then
  if [ -t 0 ]; then
    read -r -p "Grant capture rights to $program with setcap (needs sudo)? [y/N] " answer
    if [[ "$answer" =~ ^[Yy] ]]; then
      sudo setcap cap_net_raw,cap_net_admin=eip "$program"
    fi
  else
    echo "Note: without root or 'setcap cap_net_raw,cap_net_admin=eip $program' capture cannot start." >&2
  fi
fi

cd build/program
exec ./tolvane
