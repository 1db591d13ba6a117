#!/usr/bin/env bash
# Runs a command inside a desktop session of its own, as a user's desktop
# would host the program: a virtual screen (Xvfb), a session bus, the
# accessibility bus with its registry (AT-SPI; the toolkit's bridge on) and a
# real window manager. Everything it starts ends with it.
#
#   desktop_session.sh [--wm xfwm4|openbox|metacity] [--screen WxHxD] -- COMMAND...
#
# The command sees DISPLAY, DBUS_SESSION_BUS_ADDRESS, PLENWICK_WM (the
# window manager's name) and empty XDG_CONFIG_HOME and XDG_DATA_HOME folders;
# its exit status is the script's.
set -euo pipefail

wm=xfwm4 screen=1280x1024x24
while [ $# -gt 0 ]; do
  case $1 in
    --wm) wm=$2; shift 2 ;;
    --screen) screen=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "desktop_session: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "desktop_session: no command" >&2; exit 2; }

if [ "${PLENWICK_DESKTOP_INSIDE:-}" != yes ]; then
  # A virtual screen on a display number the server picks itself: two
  # sessions started at once never share one.
  work=$(mktemp -d)
  xvfb_pid=
  stop_screen() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
  }
  trap stop_screen EXIT
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 "$screen" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=
  for _ in $(seq 100); do
    read -r -t 0.1 -u "$fd" display || true
    [ -n "$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
  done
  [ -n "$display" ] || { echo "desktop_session: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  status=0
  env -u NO_AT_BRIDGE -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS \
    DISPLAY=":$display" PLENWICK_DESKTOP_INSIDE=yes \
    dbus-run-session -- "$0" --wm "$wm" --screen "$screen" -- "$@" || status=$?
  exit "$status"
fi

# Inside the session bus: the accessibility bus, then the window manager.
unset PLENWICK_DESKTOP_INSIDE
export PLENWICK_WM=$wm
export GSETTINGS_BACKEND=${GSETTINGS_BACKEND:-memory}
# Settings and data folders of the session's own, as a fresh user account
# has: nothing the programs remember leaks into the user's own or into
# another session.
user_folders=$(mktemp -d)
export XDG_CONFIG_HOME=$user_folders/config XDG_DATA_HOME=$user_folders/data
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
pids=()
stop_session() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$user_folders"
}
trap stop_session EXIT

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
case $wm in
  xfwm4) xfwm4 --compositor=off --sm-client-disable >/dev/null 2>&1 & ;;
  openbox) openbox --sm-disable >/dev/null 2>&1 & ;;
  metacity) metacity --replace --no-composite >/dev/null 2>&1 & ;;
  *) echo "desktop_session: unknown window manager $wm" >&2; exit 2 ;;
esac
pids+=($!)

# The window manager is up once it names itself on the root window (EWMH).
up=
for _ in $(seq 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then up=1; break; fi
  sleep 0.1
done
[ -n "$up" ] || { echo "desktop_session: the window manager $wm did not start" >&2; exit 1; }
# The accessibility bus answers on the session bus.
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null 2>&1 && break
  sleep 0.1
done
# Assistive technology is on, as when a screen reader runs.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
  >/dev/null 2>&1 || true

status=0
"$@" || status=$?
exit "$status"
