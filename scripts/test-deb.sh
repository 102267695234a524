#!/usr/bin/env bash
# The Debian package from end to end, on this machine: builds it (make deb), checks it with
# lintian, installs it with apt, starts the program from its launcher entry under a private Xvfb,
# waits for its window to paint and keeps a screenshot, then removes the package and checks that
# nothing of it is left but the user's data. Needs root (or sudo) for apt; changes the system's
# packages while it runs. Usage: [BUILD=<build folder>] scripts/test-deb.sh [screenshot file]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build}"
shot="$(realpath -m "${1:-$build/kelbo-from-menu.png}")"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
id=com.kelbo.canvas
entry=/usr/share/applications/$id.desktop
step() { echo "== $*"; }
die() { echo "test-deb: $*" >&2; exit 1; }

if dpkg -s kelbo >/dev/null 2>&1; then die "kelbo is installed already; remove it first"; fi
for tool in lintian desktop-file-validate appstreamcli xdotool xprop import; do
  command -v "$tool" >/dev/null || die "$tool is missing (lintian, desktop-file-utils, appstream, xdotool, x11-utils, imagemagick)"
done

step "make deb"
make deb BUILD="$build"
deb="$(ls "$build"/kelbo_*.deb | tail -n 1)"

step "lintian $deb"
lintian --fail-on error "$deb"

step "apt install ./$deb"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb"
mapfile -t files < <(dpkg -L kelbo | while read -r f; do [ -f "$f" ] && echo "$f"; done)
echo "installed: ${files[*]}"
desktop-file-validate "$entry"
appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml"

home="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "${kelbo_pid:-}" ] && kill "$kelbo_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

step "start it from its launcher entry under Xvfb"
exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r display <&3
export DISPLAY=":$display" HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" \
  XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" NO_AT_BRIDGE=1
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# The menu starts an entry the way GIO does: by its Exec line, from the user's home.
(cd "$HOME" && gio launch "$entry")

wm_class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
window=""
for _ in $(seq 600); do
  window="$(xdotool search --classname '^kelbo$' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || die "no window of the program appeared"
kelbo_pid="$(xdotool getwindowpid "$window")"
[ "$(readlink "/proc/$kelbo_pid/exe")" = /usr/bin/kelbo ] || die "the window is not the installed program's"
xprop -id "$window" WM_CLASS | grep -q "\"$wm_class\"" || die "WM_CLASS $(xprop -id "$window" WM_CLASS) does not match StartupWMClass=$wm_class"

painted=""
for _ in $(seq 600); do
  import -window root "$shot" 2>/dev/null || true
  colours="$(convert "$shot" -format %k info: 2>/dev/null || echo 0)"
  if [ "$colours" -gt 30 ]; then painted=1; break; fi
  sleep 0.2
done
[ -n "$painted" ] || die "the window never painted (screenshot $shot)"
echo "the window painted: $colours colours in $shot"
kill "$kelbo_pid"
for _ in $(seq 300); do kill -0 "$kelbo_pid" 2>/dev/null || break; sleep 0.1; done
kelbo_pid=""
[ -d "$XDG_DATA_HOME/$id" ] || die "the program made no data folder"

step "apt remove --purge kelbo"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -q kelbo
dpkg -s kelbo >/dev/null 2>&1 && die "the package is still installed"
for f in "${files[@]}"; do [ ! -e "$f" ] || die "$f was left behind"; done
[ ! -e /usr/share/doc/kelbo ] || die "/usr/share/doc/kelbo was left behind"
# The user's data stays, as every desktop program's does.
[ -d "$XDG_DATA_HOME/$id" ] || die "the user's data folder went with the package"
echo "test-deb: all checks passed"
