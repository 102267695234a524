#!/usr/bin/env bash
# The Debian package from end to end, on this machine: builds it twice (make deb, in two build
# folders, under two umasks) and checks that both are the same bytes, checks it with lintian
# (--pedantic, and --display-info for the hardening tags, which are info-level: none may show)
# and that its notices name every package bundled into the page, installs it with apt, starts
# the program from its launcher entry under a private Xvfb, waits for its window to paint and
# keeps a screenshot, checks that a second start ends its launch feedback and exits,
# checks the window's app id on a headless Weston, then removes the package and checks that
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
for tool in lintian desktop-file-validate appstreamcli xdotool xprop xev import weston; do
  command -v "$tool" >/dev/null || die "$tool is missing (lintian, desktop-file-utils, appstream, xdotool, x11-utils, imagemagick, weston)"
done

step "make deb twice: the same bytes"
scripts/check-reproducible.sh "$build" "$build-repro"
deb="$(ls "$build"/kelbo_*.deb | tail -n 1)"

# The hardening tags (hardening-no-fortify-functions, hardening-no-bindnow, …) are info-level:
# without --display-info a lost FORTIFY or BIND_NOW would not show at all.
step "lintian --pedantic --display-info $deb"
lintian_out="$(lintian --pedantic --display-info --fail-on error "$deb")" || { echo "$lintian_out"; die "lintian found errors"; }
echo "$lintian_out"
if echo "$lintian_out" | grep -q 'hardening-'; then
  die "lintian reports missing hardening: $(echo "$lintian_out" | grep 'hardening-' | tr '\n' ' ')"
fi

step "the notices name every bundled package"
unpacked="$(mktemp -d)"
dpkg-deb -x "$deb" "$unpacked"
notices="$unpacked/usr/share/doc/kelbo/THIRD-PARTY-NOTICES.txt"
[ -f "$notices" ] || die "the package has no THIRD-PARTY-NOTICES.txt"
mapfile -t bundled < <(sed -n 's|^Files: web/node_modules/\(.*\)/\*$|\1|p' "$unpacked/usr/share/doc/kelbo/copyright")
for name in react react-dom @xyflow/react three pdfjs-dist jszip mammoth mediabunny fflate nanoid zustand lucide-react; do
  printf '%s\n' "${bundled[@]}" | grep -qx "$name" || die "the copyright file has no paragraph for $name"
done
for name in "${bundled[@]}"; do
  grep -q "^$name [^ ]*\$" "$notices" || die "the notices file does not name $name"
done
# What the program carries that is no package: the fonts and CMaps in the page, the protocol code.
for name in pdfjs-dist/cmaps pdfjs-dist/standard_fonts/Foxit pdfjs-dist/standard_fonts/Liberation \
  wayland-protocols/xdg-activation-v1; do
  grep -q "^$name [^ ]*\$" "$notices" || die "the notices file does not name $name"
done
echo "${#bundled[@]} bundled packages, each with its licence"
rm -rf "$unpacked"

step "apt install ./$deb"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb"
mapfile -t files < <(dpkg -L kelbo | while read -r f; do [ -f "$f" ] && echo "$f"; done)
echo "installed: ${files[*]}"
desktop-file-validate "$entry"
appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml"

home="$(mktemp -d)"
xvfb_pid=""
xev_pid=""
weston_pid=""
cleanup() {
  [ -n "${kelbo_pid:-}" ] && kill "$kelbo_pid" 2>/dev/null || true
  [ -n "$xev_pid" ] && kill "$xev_pid" 2>/dev/null || true
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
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
  window="$(xdotool search --onlyvisible --classname "^$id\$" 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || die "no window of the program appeared"
kelbo_pid="$(xdotool getwindowpid "$window")"
[ "$(readlink "/proc/$kelbo_pid/exe")" = /usr/bin/kelbo ] || die "the window is not the installed program's"
[ "$wm_class" = "$id" ] || die "StartupWMClass=$wm_class is not the desktop id $id"
xprop -id "$window" WM_CLASS | grep -q "= \"$id\", \"$wm_class\"\$" || die "WM_CLASS $(xprop -id "$window" WM_CLASS) does not match StartupWMClass=$wm_class"

painted=""
for _ in $(seq 600); do
  import -window root "$shot" 2>/dev/null || true
  colours="$(convert "$shot" -format %k info: 2>/dev/null || echo 0)"
  if [ "$colours" -gt 30 ]; then painted=1; break; fi
  sleep 0.2
done
[ -n "$painted" ] || die "the window never painted (screenshot $shot)"
echo "the window painted: $colours colours in $shot"

step "a second start ends its launch feedback and does nothing else"
# What a launcher's feedback listens to: startup-notification messages on the root window.
xev -root -event property >"$home/xev.log" 2>&1 &
xev_pid=$!
sleep 1
second_start="$(DESKTOP_STARTUP_ID="kelbo-test-$$_TIME0" timeout 20 /usr/bin/kelbo 2>&1)" || die "the second start failed: $second_start"
echo "$second_start" | grep -qx "Kelbo is already running, exiting." || die "the second start said: $second_start"
for _ in $(seq 50); do grep -q _NET_STARTUP_INFO_BEGIN "$home/xev.log" && break; sleep 0.1; done
grep -q _NET_STARTUP_INFO_BEGIN "$home/xev.log" || die "the second start left its launch feedback running"
kill "$xev_pid"; xev_pid=""
[ "$(xdotool search --onlyvisible --classname "^$id\$" 2>/dev/null | wc -l)" -eq 1 ] || die "the second start opened a window"
kill -0 "$kelbo_pid" || die "the second start ended the first"
kill "$kelbo_pid"
for _ in $(seq 300); do kill -0 "$kelbo_pid" 2>/dev/null || break; sleep 0.1; done
kelbo_pid=""
[ -d "$XDG_DATA_HOME/$id" ] || die "the program made no data folder"

step "the app id on Wayland (headless Weston)"
# The requests the program sends its compositor, as it logs them (Weston's headless output has
# no seat, which GTK warns about).
weston --backend=headless-backend.so --socket=kelbo-test --idle-time=0 --no-config >"$home/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/kelbo-test" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/kelbo-test" ] || die "weston did not start: $(tail -n 5 "$home/weston.log")"
(cd "$HOME" && env -u DISPLAY WAYLAND_DISPLAY=kelbo-test GDK_BACKEND=wayland WAYLAND_DEBUG=client \
  /usr/bin/kelbo >"$home/wayland.log" 2>&1) &
wayland_pid=$!
for _ in $(seq 300); do grep -q 'set_app_id(' "$home/wayland.log" && break; sleep 0.1; done
kill "$wayland_pid" 2>/dev/null || true
wait "$wayland_pid" 2>/dev/null || true
app_id="$(grep -o 'set_app_id("[^"]*")' "$home/wayland.log" | head -n 1)"
[ "$app_id" = "set_app_id(\"$id\")" ] || die "the Wayland app id is ${app_id:-not set}, not $id"
echo "Wayland: $app_id"
kill "$weston_pid"; weston_pid=""

step "apt remove --purge kelbo"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -q kelbo
dpkg -s kelbo >/dev/null 2>&1 && die "the package is still installed"
for f in "${files[@]}"; do [ ! -e "$f" ] || die "$f was left behind"; done
[ ! -e /usr/share/doc/kelbo ] || die "/usr/share/doc/kelbo was left behind"
# The user's data stays, as every desktop program's does.
[ -d "$XDG_DATA_HOME/$id" ] || die "the user's data folder went with the package"
echo "test-deb: all checks passed"
