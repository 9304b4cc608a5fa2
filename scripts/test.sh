#!/usr/bin/env bash
# Builds the suite and runs every test. ctest's summary is the last thing printed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
cd build
exec ctest --output-on-failure -j 2
