#!/usr/bin/env bash
# Builds the suite and runs every test. ctest's summary of the main build is the last thing
# printed (followed only by a line naming the sanitized run when that one failed).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh -DTOLVANE_TSAN_BUILD="$PWD/build-tsan"

# The capture stress test is also run from a ThreadSanitizer build of just what it needs.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TSAN=ON -DTOLVANE_BENCH=OFF >/dev/null
ninja -C build-tsan -j 2 CaptureStressTest

# Every test once more from a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), where each fuzz target also runs for a few seconds on its corpus; any finding
# fails the run.
bash scripts/build-sanitized.sh
sanitized=0
(cd build-asan && ctest --output-on-failure -j 2) || sanitized=$?

status=0
(cd build && ctest --output-on-failure -j 2) || status=$?
if ((sanitized)); then
  echo "The sanitized build (build-asan) failed: see its ctest output above."
  exit "$sanitized"
fi
exit "$status"
