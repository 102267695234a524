#!/usr/bin/env bash
# Writes the built front end as a resource pack: a ZIP with every entry stored uncompressed and
# no data descriptors, named "<version>.zip" after the page's version in web/package.json.
#   scripts/make-pack.sh [built front end folder] [output folder]
# Defaults: web/dist and build/pack. Prints the path of the pack it wrote.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
src="${1:-$repo/web/dist}"
out_dir="${2:-$repo/build/pack}"

version="$(sed -n 's/^[[:space:]]*"version"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' "$repo/web/package.json" | head -n 1)"
if ! [[ "$version" =~ ^[0-9]{1,6}\.[0-9]{1,6}\.[0-9]{1,6}$ ]]; then
  echo "make-pack: web/package.json has no usable version (got '$version')" >&2
  exit 1
fi
if [ ! -f "$src/index.html" ]; then
  echo "make-pack: $src/index.html is missing; build the front end first (make web)" >&2
  exit 1
fi
command -v zip >/dev/null || { echo "make-pack: the zip tool is missing (make deps)" >&2; exit 1; }

mkdir -p "$out_dir"
out_dir="$(cd "$out_dir" && pwd)"
pack="$out_dir/$version.zip"
tmp="$out_dir/.pack-$$.zip"
rm -f "$tmp" # zip would otherwise add to an existing archive
trap 'rm -f "$tmp"' EXIT
# -0: stored only; -X: no extra attributes. Writing to a seekable file keeps the sizes in the
# local headers, which is all the shell's extractor reads. Links are followed and stored as the
# files they name.
(cd "$src" && zip -q -0 -X -r "$tmp" .)
mv -f "$tmp" "$pack"
trap - EXIT
echo "$pack"
