#!/usr/bin/env bash
# Runs one fuzz target for a time on its corpus and fails on any finding:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is a name in fuzz/CMakeLists.txt (HandlePacketFuzz, ...). The seeds in
# fuzz/corpus/TARGET are read, never written; what the run learns goes to
# build-asan/fuzz/corpus/TARGET, a finding to build-asan/fuzz/findings/TARGET-*.
# Builds the target first, unless TOLVANE_FUZZ_BUILD names a build that already holds it.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 2)); then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

build=${TOLVANE_FUZZ_BUILD:-}
if [ -z "$build" ]; then
  bash scripts/build-sanitized.sh -- "fuzz/$target"
  build=build-asan
fi

options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
case $target in
  # Answers whose header reaches the readers' 64 KiB limits.
  DownloadAnswerFuzz | NovrelHttpAnswerFuzz) options+=(-max_len=70000) ;;
esac
[ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")

work=$build/fuzz/corpus/$target
findings=$build/fuzz/findings
mkdir -p "$work" "$findings"
exec "$build/fuzz/$target" "${options[@]}" -artifact_prefix="$findings/$target-" "$@" \
  "$work" "fuzz/corpus/$target"
