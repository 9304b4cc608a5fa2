#!/usr/bin/env bash
# Takes pictures of the main windows of Tolvane, Kestrum and novrel on a virtual X display
# (Xvfb) and stores them in docs/screenshots, where the README shows them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
ninja -C build -j 2 window-screenshots
mkdir -p docs/screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
  build/tests/screenshots/window-screenshots docs/screenshots
