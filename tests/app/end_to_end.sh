#!/usr/bin/env bash
# End-to-end run of the built program on a display of its own: picks an
# example schedule through the real file chooser, checks "Past tasks",
# activates, answers "Finished", waits for an announcement, saves screenshots
# of the main window and the announcement, and ends the program with "Hide".
#
#   end_to_end.sh PROGRAM EXAMPLE_FILE SCREENSHOT_FOLDER
set -euo pipefail

if [ "${PLENWICK_E2E_DISPLAY:-}" != yes ]; then
  # A display of our own, so no other test's window takes the focus.
  PLENWICK_E2E_DISPLAY=yes exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

program=$1 example=$2 shots=$3
mkdir -p "$shots"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 ASAN_OPTIONS=detect_leaks=0
work=$(mktemp -d)
log=$work/program.log
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "end_to_end: $*" >&2
  import -window root "$shots/failure.png" 2>/dev/null || true
  echo "--- program output (last lines) ---" >&2
  tail -n 20 "$log" >&2 || true
  exit 1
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

# Clicks the point (DX, DY) in dialog units of window $1 that is DU_W x DU_H
# dialog units large.
click_units() {
  local wid=$1 dx=$2 dy=$3 du_w=$4 du_h=$5 x y w h
  read -r x y w h < <(geometry "$wid")
  xdotool mousemove --sync $((x + dx * w / du_w)) $((y + dy * h / du_h)) click 1
}

cd "$work"
"$program" >"$log" 2>&1 &
pid=$!

main=$(wait_window "Plenwick    version 1.0" 20) || fail "the main window did not open"
sleep 0.5
xdotool windowfocus --sync "$main"

# "Schedule..." (page 105, button at 271,42 within the tab control at 21,17).
click_units "$main" $((21 + 271 + 25)) $((17 + 14 + 42 + 7)) 371 250
chooser=$(wait_window "Select a file" 10) || fail "the file chooser did not open"
xdotool windowfocus --sync "$chooser"
xdotool type --delay 15 "$example"
sleep 0.3
xdotool key Return
gone_window "$chooser" 10 || fail "the file chooser stayed open"

# The "Option" tab, then "Past tasks" (page 130, box at 32,33).
click_units "$main" 101 25 371 250
sleep 0.5
click_units "$main" $((21 + 32 + 20)) $((17 + 14 + 33 + 5)) 371 250
sleep 0.3
import -window "$main" "$shots/main-window.png"

# "Activate", then OK on "Finished".
click_units "$main" $((167 + 25)) $((229 + 7)) 371 250
finished=$(wait_window "Plenwick" 30) || fail "no \"Finished\" message box"
xdotool windowfocus --sync "$finished"
xdotool key Return
gone_window "$finished" 10 || fail "the message box stayed open"

announcement=$(wait_window "Announcement" 30) || fail "no announcement window"
sleep 1.5  # the text box is filled 0.6 s after the window opens
import -window "$announcement" "$shots/announcement.png"
import -window root "$shots/screen.png"

# The announcement closes by itself after about 6.6 s; then "Hide".
gone_window "$announcement" 15 || fail "the announcement did not close by itself"
click_units "$main" $((305 + 25)) $((229 + 7)) 371 250
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then fail "\"Hide\" did not end the program"; fi
wait "$pid" && status=0 || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "end_to_end: passed; screenshots in $shots"
