#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything into build/.
# The program folder is build/program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
ninja -C build -j 2
