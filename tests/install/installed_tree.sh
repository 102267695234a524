#!/usr/bin/env bash
# Installs the built program into staging roots and checks what lands where: the program, its
# launcher entry and metainfo (both passing their validators), an icon at every shipped size, and
# the links to the media helpers only where the helper lookup would not find the system's own.
# Usage: installed_tree.sh <build folder> <source folder>
set -euo pipefail
build="$1"
src="$2"
id=com.kelbo.canvas
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_file() { [ -f "$1" ] || fail "missing $1"; }

# The package's layout: prefix /usr, staged under DESTDIR.
DESTDIR="$stage/deb" cmake --install "$build" --prefix /usr >/dev/null
root="$stage/deb/usr"
[ -x "$root/bin/kelbo" ] || fail "the program is not at $root/bin/kelbo"
expect_file "$root/share/applications/$id.desktop"
expect_file "$root/share/metainfo/$id.metainfo.xml"
expect_file "$root/share/doc/kelbo/copyright"
# The manual page: compressed without name or time (gzip -9n), and man reads it without warnings.
man="$root/share/man/man1/kelbo.1.gz"
expect_file "$man"
if [ -f "$man" ]; then
  gzip -t "$man" || fail "the manual page is not a sound gzip file"
  # header bytes 3..7: the flags (no file name stored) and the time (zero)
  [ "$(od -An -tx1 -j3 -N5 "$man" | tr -d ' \n')" = 0000000000 ] ||
    fail "the manual page's gzip keeps a file name or a time"
  # the check lintian makes
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man warns on the manual page: $warnings"
  gzip -dc "$man" | grep -q '^\.TH KELBO 1 ' || fail "the manual page has no title line"
fi
for icon in "$src"/manifest/icons/*x*.png; do
  size="$(basename "$icon" .png)"
  cmp -s "$icon" "$root/share/icons/hicolor/$size/apps/$id.png" || fail "icon $size not installed"
done
# Beside /usr/bin/kelbo the lookup finds the system's ffmpeg itself: the package ships no link
# (it would clash with the ffmpeg package's own file).
for helper in ffmpeg ffprobe; do
  [ ! -e "$root/bin/$helper" ] && [ ! -L "$root/bin/$helper" ] || fail "the package would ship $helper"
done
desktop-file-validate "$root/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --explain "$root/share/metainfo/$id.metainfo.xml" ||
  fail "appstreamcli validate"
grep -q "<release version=\"$(sed -n 's/^project(kelbo VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")\"" \
  "$root/share/metainfo/$id.metainfo.xml" || fail "the metainfo's release is not this version"
grep -qx "Exec=kelbo" "$root/share/applications/$id.desktop" || fail "the entry does not start kelbo"

# Another prefix gets links to the system's helpers beside the program, and keeps a file of
# that name that is already there.
mkdir -p "$stage/opt/kelbo/bin"
echo "own ffprobe" >"$stage/opt/kelbo/bin/ffprobe"
cmake --install "$build" --prefix "$stage/opt/kelbo" >/dev/null
[ "$(readlink "$stage/opt/kelbo/bin/ffmpeg")" = /usr/bin/ffmpeg ] || fail "no ffmpeg link beside the program"
[ "$(cat "$stage/opt/kelbo/bin/ffprobe")" = "own ffprobe" ] || fail "an existing ffprobe was replaced"
# Installing again over the same place changes nothing and does not fail.
cmake --install "$build" --prefix "$stage/opt/kelbo" >/dev/null || fail "a second install failed"

[ "$failures" -eq 0 ] && echo "installed tree: all checks passed"
exit $((failures > 0))
