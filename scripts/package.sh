#!/usr/bin/env bash
# Builds the Debian package build-deb/tolvane_<version>_<arch>.deb: the three programs and
# their shipped files in /opt/tolvane, desktop entries and icons in /usr/share.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF \
  -DTOLVANE_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/opt/tolvane -DTOLVANE_SHARE_DIR=/usr/share \
  -DTOLVANE_PACKAGE=ON "$@"
ninja -C build-deb -j 2
(cd build-deb && cpack -G DEB)
dpkg-deb -I build-deb/tolvane_*.deb
