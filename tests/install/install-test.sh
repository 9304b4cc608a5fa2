#!/usr/bin/env bash
# cmake --install into a fresh folder: the program folder, and desktop entries in Chinese and
# English whose commands start the installed programs, with their icons.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
check() {  # description, command...
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
for program in tolvane kestrum novrel; do
  check "$program in the program folder" test -x "$prefix/$program"
done
check "shipped settings file" test -f "$prefix/setting.ini"
for program in tolvane kestrum; do
  entry="$prefix/share/applications/$program.desktop"
  check "$program desktop entry" test -f "$entry"
  check "$program entry starts the installed program" grep -qx "Exec=$prefix/$program" "$entry"
  check "$program entry runs in the program folder" grep -qx "Path=$prefix" "$entry"
  check "$program entry has an English name" grep -q "^Name=" "$entry"
  check "$program entry has a Chinese name" grep -q "^Name\[zh_CN\]=" "$entry"
  check "$program icon" test -f "$prefix/share/icons/hicolor/64x64/apps/$program.png"
done
[ "$failures" -eq 0 ]
