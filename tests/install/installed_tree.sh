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
# The icon at every size the desktops ask for, and scalable; all rendered from the one SVG.
for size in 16 24 32 48 64 128 256; do
  icon="$src/manifest/icons/${size}x${size}.png"
  cmp -s "$icon" "$root/share/icons/hicolor/${size}x${size}/apps/$id.png" || fail "icon ${size}x${size} not installed"
done
cmp -s "$src/manifest/icons/kelbo.svg" "$root/share/icons/hicolor/scalable/apps/$id.svg" || fail "no scalable icon"
if command -v rsvg-convert >/dev/null; then
  "$src/scripts/render-icons.sh" "$stage/icons"
  for png in "$stage"/icons/*.png; do
    cmp -s "$png" "$src/manifest/icons/$(basename "$png")" ||
      fail "manifest/icons/$(basename "$png") is not rendered from kelbo.svg (run scripts/render-icons.sh)"
  done
fi
# The licences of the page's bundled packages travel with the program: the notices file, and a
# machine-readable copyright with a paragraph for each of those packages.
notices="$root/share/doc/kelbo/THIRD-PARTY-NOTICES.txt"
copyright="$root/share/doc/kelbo/copyright"
expect_file "$notices"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
mapfile -t bundled < <(sed -n 's|^Files: web/node_modules/\(.*\)/\*$|\1|p' "$copyright")
[ "${#bundled[@]}" -ge 10 ] || fail "the copyright file names only ${#bundled[@]} bundled packages"
for name in react react-dom three pdfjs-dist zustand; do
  printf '%s\n' "${bundled[@]}" | grep -qx "$name" || fail "the copyright file has no paragraph for $name"
done
for name in "${bundled[@]}"; do
  grep -q "^$name [^ ]*\$" "$notices" || fail "the notices file does not name $name"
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

# Another prefix gets links to the system's helpers in the program's own helper folder (never
# in bin/, on PATH), and keeps a file of that name that is already there.
helpers="$stage/opt/kelbo/libexec/kelbo"
mkdir -p "$helpers"
echo "own ffprobe" >"$helpers/ffprobe"
cmake --install "$build" --prefix "$stage/opt/kelbo" >/dev/null
[ "$(readlink "$helpers/ffmpeg")" = /usr/bin/ffmpeg ] || fail "no ffmpeg link in libexec/kelbo"
[ "$(cat "$helpers/ffprobe")" = "own ffprobe" ] || fail "an existing ffprobe was replaced"
for helper in ffmpeg ffprobe; do
  [ ! -e "$stage/opt/kelbo/bin/$helper" ] && [ ! -L "$stage/opt/kelbo/bin/$helper" ] || fail "$helper was put on PATH"
done
# Installing again over the same place changes nothing and does not fail.
cmake --install "$build" --prefix "$stage/opt/kelbo" >/dev/null || fail "a second install failed"

# make install into a staging root and make uninstall: the manifest lists every file once,
# without the staging root, and uninstalling leaves nothing behind.
make -s -C "$src" install BUILD="$build" PREFIX=/usr/local DESTDIR="$stage/make" >/dev/null
manifest="$build/install_manifest.txt"
while IFS= read -r path || [ -n "$path" ]; do
  case "$path" in
    /usr/local/*) [ -e "$stage/make$path" ] || [ -L "$stage/make$path" ] || fail "the manifest lists $path, which is not installed" ;;
    *) fail "the manifest lists $path, outside the prefix" ;;
  esac
done <"$manifest"
listed="$( (cat "$manifest"; echo) | sed '/^$/d' | sort)"
staged="$(cd "$stage/make" && find . ! -type d | sed 's|^\.||' | sort)"
[ "$listed" = "$staged" ] || fail "the manifest and the installed files differ: $(diff <(echo "$listed") <(echo "$staged") | tr '\n' ' ')"
make -s -C "$src" uninstall BUILD="$build" DESTDIR="$stage/make" >/dev/null
[ -z "$(ls -A "$stage/make")" ] || fail "make uninstall left $(cd "$stage/make" && find . | tr '\n' ' ')"
# Nothing built: make install says so in one line, and installs nothing.
mkdir "$stage/empty-build"
if hint="$(make -s -C "$src" install BUILD="$stage/empty-build" DESTDIR="$stage/none" 2>&1)"; then
  fail "make install without a build succeeded"
fi
[ "$(echo "$hint" | grep -c 'make build')" -eq 1 ] || fail "make install without a build gave no hint: $hint"
[ ! -e "$stage/none" ] || fail "make install without a build installed something"

# sudo make install from a user's build leaves nothing of root's in that build (its manifest
# included), or the user's next install there fails. A stand-in build of another owner, whose
# install writes only its manifest, as cmake's does.
if [ "$(id -u)" -eq 0 ]; then
  user_build="$stage/user-build"
  mkdir "$user_build"
  printf '#!/bin/sh\n' >"$user_build/kelbo"
  chmod +x "$user_build/kelbo"
  echo 'file(WRITE "${CMAKE_CURRENT_LIST_DIR}/install_manifest.txt" "${CMAKE_INSTALL_PREFIX}/bin/kelbo\n")' \
    >"$user_build/cmake_install.cmake"
  chown -R 65534:65534 "$user_build"
  make -s -C "$src" install BUILD="$user_build" DESTDIR="$stage/as-root" >/dev/null || fail "make install as root failed"
  [ -f "$user_build/install_manifest.txt" ] || fail "the stand-in install wrote no manifest"
  left="$(find "$user_build" ! -uid 65534)"
  [ -z "$left" ] || fail "make install as root left files of root's in the build: $left"
fi

[ "$failures" -eq 0 ] && echo "installed tree: all checks passed"
exit $((failures > 0))
