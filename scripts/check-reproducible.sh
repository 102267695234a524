#!/usr/bin/env bash
# Builds the Debian package twice, in two build folders, and checks that both are the same bytes;
# the page is built again for the second one, and the two builds run under different umasks (022
# and 002, the two that builders' accounts have), so no mode is taken from the builder. When they differ it says which members of the
# package differ, and how (diffoscope's report when it is installed).
# Usage: scripts/check-reproducible.sh [first build folder] [second build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
first="${1:-build}"
second="${2:-build-repro}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
die() { echo "check-reproducible: $*" >&2; exit 1; }

build_deb() {
  local folder="$1" out="$2" mask="$3"
  rm -f "$folder"/kelbo_*.deb
  (umask "$mask" && make deb BUILD="$folder") >"$work/$(basename "$out").log" 2>&1 ||
    { tail -n 30 "$work/$(basename "$out").log" >&2; die "make deb BUILD=$folder failed"; }
  cp "$(ls "$folder"/kelbo_*.deb | tail -n 1)" "$out"
}

echo "== make deb BUILD=$first (umask 022)"
build_deb "$first" "$work/first.deb" 022
echo "== make deb BUILD=$second (umask 002)"
build_deb "$second" "$work/second.deb" 002
if cmp -s "$work/first.deb" "$work/second.deb"; then
  echo "check-reproducible: both builds are the same bytes ($(sha256sum <"$work/first.deb" | cut -c1-16)…)"
  exit 0
fi

echo "check-reproducible: the two packages differ" >&2
if command -v diffoscope >/dev/null; then
  diffoscope --text - "$work/first.deb" "$work/second.deb" | head -n 200 >&2 || true
  exit 1
fi
for which in first second; do
  mkdir -p "$work/$which"
  (cd "$work/$which" && ar x "../$which.deb" && mkdir data control &&
    tar -xf data.tar.* -C data && tar -xf control.tar.* -C control)
done
# The package's own members: their modes, owners and times are in the ar headers.
diff -u <(ar tv "$work/first.deb") <(ar tv "$work/second.deb") >&2 ||
  echo "  (above: the package's own members differ in mode, owner, time or size)" >&2
for member in debian-binary control.tar.gz data.tar.gz control.tar.xz data.tar.xz control.tar.zst data.tar.zst; do
  [ -e "$work/first/$member" ] || continue
  cmp -s "$work/first/$member" "$work/second/$member" || echo "  member $member differs" >&2
done
for which in first second; do
  (cd "$work/$which" && tar -tvf data.tar.* | sort -k6) >"$work/$which.list"
done
diff -u "$work/first.list" "$work/second.list" >&2 && true || echo "  (above: names, modes, owners or times in data.tar differ)" >&2
(cd "$work/first" && find control data -type f) | sort | while read -r f; do
  a="$work/first/$f" b="$work/second/$f"
  [ -f "$b" ] || { echo "  $f only in the first" >&2; continue; }
  cmp -s "$a" "$b" && continue
  if file -b "$a" | grep -q ELF; then
    echo "  $f differs in $(cmp -l "$a" "$b" | wc -l) bytes; sections that differ:" >&2
    for s in $(readelf -SW "$a" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p'); do
      cmp -s <(objcopy -O binary --only-section="$s" "$a" /dev/stdout 2>/dev/null) \
        <(objcopy -O binary --only-section="$s" "$b" /dev/stdout 2>/dev/null) || echo "    $s" >&2
    done
  elif file -b "$a" | grep -q gzip; then
    echo "  $f differs:" >&2
    diff <(zcat "$a") <(zcat "$b") | head -n 20 >&2 || true
  else
    echo "  $f differs:" >&2
    diff -u "$a" "$b" | head -n 40 >&2 || true
  fi
done
exit 1
