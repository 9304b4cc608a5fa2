#!/usr/bin/env bash
# Configures and builds build-asan: everything but the benchmarks, compiled by clang with
# AddressSanitizer and UndefinedBehaviorSanitizer, plus the libFuzzer targets in fuzz/.
# Extra arguments go to cmake; a target list after "--" limits what ninja builds.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake_args=()
while (($#)) && [ "$1" != "--" ]; do
  cmake_args+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift

bash scripts/install-deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTOLVANE_FUZZ=ON -DTOLVANE_BENCH=OFF "${cmake_args[@]}" >/dev/null
ninja -C build-asan -j 2 "$@"
