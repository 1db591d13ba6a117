# Window steps shared by the end-to-end scripts: sourced, not run. They find
# the program's windows by name with xdotool and click them by dialog units.

# Runs the calling script again on a display of its own, unless it runs on
# one already (the variable named $1 says so); the script's own path and
# arguments follow. xvfb-run -a can hand two scripts started at once the same
# display number: a run whose display does not answer exits with 75, and
# the script is tried on another display, three times at most.
on_own_display() {
  local flag=$1 status attempt
  shift
  if [ "${!flag:-}" != yes ]; then
    for attempt in 1 2 3; do
      status=0
      env "$flag=yes" xvfb-run -a -s "-screen 0 1280x1024x24" "$@" || status=$?
      [ "$status" -eq 75 ] || exit "$status"
      echo "$(basename "$1"): display $attempt did not answer, starting another" >&2
      sleep 1
    done
    exit 1
  fi
  for _ in $(seq 1 50); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  exit 75
}

# The first window whose name is exactly $1, waiting up to $2 seconds.
wait_window() {
  local name=$1 limit=$2 wid
  for _ in $(seq $((limit * 10))); do
    wid=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -1 || true)
    if [ -n "$wid" ]; then echo "$wid"; return 0; fi
    sleep 0.1
  done
  return 1
}

gone_window() {
  local wid=$1 limit=$2
  for _ in $(seq $((limit * 10))); do
    xdotool getwindowname "$wid" >/dev/null 2>&1 || return 0
    xwininfo -id "$wid" 2>/dev/null | grep -q "IsViewable" || return 0
    sleep 0.1
  done
  return 1
}

# Window geometry: X Y WIDTH HEIGHT.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
                            /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}

# Clicks the screen point (X, Y). Moving with --sync waits for the pointer to
# move, which it never does when it is there already (xdotool then gives up
# after 15 s): a second click on the same spot clicks where it stands.
click_at() {
  if xdotool getmouselocation | grep -q "^x:$1 y:$2 "; then
    xdotool click 1
  else
    xdotool mousemove --sync "$1" "$2" click 1
  fi
}

# Clicks the point (DX, DY) in dialog units of window $1 that is DU_W x DU_H
# dialog units large.
click_units() {
  local wid=$1 dx=$2 dy=$3 du_w=$4 du_h=$5 x y w h
  read -r x y w h < <(geometry "$wid")
  click_at $((x + dx * w / du_w)) $((y + dy * h / du_h))
}
