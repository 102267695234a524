#!/usr/bin/env bash
# make uninstall: removes every file that the last `make install` listed in its manifest (paths
# without DESTDIR, so the same DESTDIR is given again), then the folders that this left empty:
# all of them inside a staging root, only the program's own ones (named kelbo) elsewhere.
# Usage: scripts/uninstall.sh <install_manifest.txt> [DESTDIR]
set -euo pipefail
manifest="$1"
destdir="${2:-}"
destdir="${destdir%/}"
if [ ! -f "$manifest" ]; then
  echo "make uninstall: $manifest not found; nothing was installed from this build" >&2
  exit 1
fi
declare -A folders=()
while IFS= read -r path || [ -n "$path" ]; do
  [ -n "$path" ] || continue
  case "$path" in
    /*) ;;
    *) echo "make uninstall: skipping $path (not an absolute path)" >&2; continue ;;
  esac
  target="$destdir$path"
  if [ -e "$target" ] || [ -L "$target" ]; then
    if [ -d "$target" ] && [ ! -L "$target" ]; then
      echo "make uninstall: skipping $target (a folder)" >&2
      continue
    fi
    echo "Removing: $target"
    rm -f -- "$target"
  fi
  folders["$(dirname -- "$target")"]=1
done <"$manifest"
# The deepest folders first, then up towards the root, as long as they are empty.
mapfile -t sorted < <(printf '%s\n' "${!folders[@]}" | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)
for dir in "${sorted[@]}"; do
  while [ -d "$dir" ] && [ -z "$(ls -A -- "$dir")" ]; do
    if [ -n "$destdir" ]; then
      [ "$dir" != "$destdir" ] && [ "${dir#"$destdir"/}" != "$dir" ] || break
    else
      [ "$(basename -- "$dir")" = kelbo ] || break
    fi
    rmdir -- "$dir"
    dir="$(dirname -- "$dir")"
  done
done
