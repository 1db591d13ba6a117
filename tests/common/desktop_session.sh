#!/usr/bin/env bash
# Runs a command inside a desktop session of its own, as a user's desktop
# would host the program: a virtual screen (Xvfb), a session bus, the
# accessibility bus with its registry (AT-SPI; the toolkit's bridge on) and a
# real window manager. Everything it starts ends with it.
#
#   desktop_session.sh [--wm WM] [--screen WxHxD] -- COMMAND...
#
# WM is an X11 window manager on Xvfb (xfwm4, openbox, metacity, mutter,
# kwin) or a headless Wayland compositor (sway-wayland, mutter-wayland), in
# which GTK programs run natively (GDK_BACKEND=wayland) and keys are typed
# with wtype. sway refuses to run as root: it runs as the user nobody then.
#
# The command sees DBUS_SESSION_BUS_ADDRESS, PLENWICK_WM (the window
# manager's name), PLENWICK_DISPLAY_SERVER (x11 or wayland), DISPLAY or
# WAYLAND_DISPLAY, and empty XDG_CONFIG_HOME and XDG_DATA_HOME folders; its
# exit status is the script's.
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

wayland=
case $wm in *-wayland) wayland=yes ;; esac

if [ "${PLENWICK_DESKTOP_INSIDE:-}" != yes ] && [ -n "$wayland" ]; then
  # No X server: the compositor starts inside the session bus.
  status=0
  env -u NO_AT_BRIDGE -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
    PLENWICK_DESKTOP_INSIDE=yes \
    dbus-run-session -- "$0" --wm "$wm" --screen "$screen" -- "$@" || status=$?
  exit "$status"
fi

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
  # They may still write into the session's folders while they end.
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$user_folders" || true
}
trap stop_session EXIT
wm_log=$user_folders/wm.log

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
width=${screen%%x*} rest=${screen#*x} height=${rest%%x*}
case $wm in
  xfwm4) xfwm4 --compositor=off --sm-client-disable >"$wm_log" 2>&1 & ;;
  openbox) openbox --sm-disable >"$wm_log" 2>&1 & ;;
  metacity) metacity --replace --no-composite >"$wm_log" 2>&1 & ;;
  mutter) mutter --x11 --replace --sm-disable >"$wm_log" 2>&1 & ;;
  # Without compositing, as on a machine without accelerated graphics.
  kwin)
    export XDG_RUNTIME_DIR=$user_folders/runtime
    mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
    KWIN_COMPOSE=N QT_QPA_PLATFORM=xcb kwin_x11 --replace >"$wm_log" 2>&1 & ;;
  mutter-wayland)
    export XDG_RUNTIME_DIR=$user_folders/runtime
    mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
    export WAYLAND_DISPLAY=wayland-plenwick
    mutter --headless --wayland --no-x11 --wayland-display="$WAYLAND_DISPLAY" \
      --virtual-monitor "${width}x${height}" >"$wm_log" 2>&1 & ;;
  sway-wayland)
    export XDG_RUNTIME_DIR=$user_folders/runtime
    mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
    printf 'output HEADLESS-1 resolution %sx%s\n' "$width" "$height" >"$user_folders/sway.conf"
    as_user=()
    if [ "$(id -u)" -eq 0 ]; then
      chown nobody "$XDG_RUNTIME_DIR"
      chmod a+rx "$user_folders"
      chmod a+r "$user_folders/sway.conf"
      as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    "${as_user[@]}" env HOME="$XDG_RUNTIME_DIR" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
      WLR_RENDERER=pixman sway -c "$user_folders/sway.conf" >"$wm_log" 2>&1 & ;;
  *) echo "desktop_session: unknown window manager $wm" >&2; exit 2 ;;
esac
pids+=($!)

up=
if [ -n "$wayland" ]; then
  # The compositor is up once its socket takes connections.
  export PLENWICK_DISPLAY_SERVER=wayland GDK_BACKEND=wayland
  for _ in $(seq 150); do
    if [ -z "${WAYLAND_DISPLAY:-}" ]; then
      for socket in "$XDG_RUNTIME_DIR"/wayland-*; do
        case $socket in *.lock) ;; *) [ -S "$socket" ] && export WAYLAND_DISPLAY=${socket##*/} ;; esac
      done
    fi
    if [ -n "${WAYLAND_DISPLAY:-}" ] && [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]; then up=1; break; fi
    sleep 0.1
  done
  # Programs of the session other than the compositor reach its socket.
  [ -n "$up" ] && [ "$wm" = sway-wayland ] && [ "$(id -u)" -eq 0 ] && chmod a+rw "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
else
  # The window manager is up once it names itself on the root window (EWMH).
  export PLENWICK_DISPLAY_SERVER=x11
  for _ in $(seq 150); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then up=1; break; fi
    sleep 0.1
  done
fi
[ -n "$up" ] || { echo "desktop_session: the window manager $wm did not start" >&2; cat "$wm_log" >&2; exit 1; }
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
