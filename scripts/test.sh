#!/usr/bin/env bash
# Builds the suite and runs every test. ctest's summary is the last thing printed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh -DTOLVANE_TSAN_BUILD="$PWD/build-tsan"

# The capture stress test is also run from a ThreadSanitizer build of just what it needs.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TSAN=ON -DTOLVANE_BENCH=OFF >/dev/null
ninja -C build-tsan -j 2 CaptureStressTest

cd build
exec ctest --output-on-failure -j 2
