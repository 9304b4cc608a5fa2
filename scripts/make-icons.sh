#!/usr/bin/env bash
# Renders the pictures in resources/icons from their SVG sources. Run after changing an SVG;
# the PNG files are committed.
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
command -v rsvg-convert >/dev/null || { echo "needs rsvg-convert (apt-get install librsvg2-bin)" >&2; exit 1; }
for name in start stop settings exit upgrade; do
  rsvg-convert -w 40 -h 40 "$name.svg" -o "$name.png"
done
rsvg-convert -w 64 -h 64 kestrum.svg -o kestrum.png
