#!/usr/bin/env bash
# Renders the program's icon at every size the hicolor theme is given from its one source,
# manifest/icons/kelbo.svg, into manifest/icons/<size>x<size>.png (the 32 px one is also the
# window icon compiled into the program). Run after changing the SVG and commit the result;
# tests/install checks that the PNGs are this script's output.
# Usage: scripts/render-icons.sh [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-manifest/icons}"
command -v rsvg-convert >/dev/null || { echo "render-icons: rsvg-convert is missing (librsvg2-bin)" >&2; exit 1; }
mkdir -p "$out"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --format png --output "$out/${size}x${size}.png" manifest/icons/kelbo.svg
done
