#!/usr/bin/env bash
# End-to-end runs of the built program on a display of its own, with real key
# presses and clicks (xdotool): what a user meets, not the in-process seam.
#
# First run (the program as shipped): picks a schedule of 480 tasks through
# the real file chooser, checks "Past tasks", activates with Enter from the
# check box, answers "Finished" with Enter; Enter right after opening the
# editor saves (opens the Save chooser) and adds no task; Escape closes the
# editor, the viewer (whose list of 480 names shows its scroll bar) and the
# support form; "Help ?" opens the HTML pages when the desktop has no program
# for the help file; Escape in the main window ends the program.
#
# Second run (the same program with announcements every 0.3 s): text typed
# into the editor while announcements come and go is all saved, and an
# announcement over the open Save chooser closes with OK, the chooser staying
# above the main window.
#
# Screenshots of every window land in SCREENSHOT_FOLDER.
#
#   end_to_end.sh PROGRAM EXAMPLE_FILE SCREENSHOT_FOLDER QUICK_PROGRAM
set -euo pipefail
. "$(dirname "$0")/window_steps.sh"

# A display of our own, so no other test's window takes the focus.
on_own_display PLENWICK_E2E_DISPLAY "$0" "$@"

program=$1 example=$2 shots=$3 quick=${4:-}
mkdir -p "$shots"
rm -f "$shots/failure.png"  # left by an earlier failed run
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


# Place of window $1 in the stacking order of the screen: xwininfo lists the
# top-most window first, so a smaller place is further up.
stacking_index() {
  xwininfo -root -children | awk -v id="$(printf '0x%x' "$1")" '$1 == id { print NR; exit }'
}

# Picks FILE through the "Schedule..." chooser of main window $1.
choose_schedule() {
  local main=$1 file=$2 chooser
  # "Configuration" tab, then "Schedule..." (page 105, button at 271,42 within the tab control at 21,17).
  click_units "$main" 45 25 371 250
  sleep 0.3
  click_units "$main" $((21 + 271 + 25)) $((17 + 14 + 42 + 7)) 371 250
  chooser=$(wait_window "Select a file" 10) || fail "the file chooser did not open"
  xdotool windowfocus --sync "$chooser"
  xdotool type --delay 15 "$file"
  sleep 0.3
  xdotool key Return
  gone_window "$chooser" 10 || fail "the file chooser stayed open"
}

# The "Option" tab, then "Past tasks" (page 130, box at 32,33): the click
# leaves the focus on the check box.
check_past_tasks() {
  local main=$1
  click_units "$main" 101 25 371 250
  sleep 0.5
  click_units "$main" $((21 + 32 + 20)) $((17 + 14 + 33 + 5)) 371 250
  sleep 0.3
}

# Presses KEY in window $1 until the window is gone (a window of ours may
# take no input for a while, e.g. under an announcement).
key_until_gone() {
  local wid=$1 key=$2
  for _ in $(seq 40); do
    xdotool windowfocus --sync "$wid" 2>/dev/null || true
    xdotool key "$key"
    gone_window "$wid" 1 && return 0
  done
  return 1
}

# Clicks (DX, DY) of window $1 until a window named $2 opens; prints its id.
click_until_open() {
  local wid=$1 dx=$2 dy=$3 du_w=$4 du_h=$5 name=$6 opened
  for _ in $(seq 40); do
    click_units "$wid" "$dx" "$dy" "$du_w" "$du_h"
    opened=$(wait_window "$name" 1) && { echo "$opened"; return 0; }
  done
  return 1
}

# Task lines of a schedule file: those between "Basic Element:" and "Basic Relation:".
task_lines() {
  awk '/^Basic Element:/{on=1; next} /^Basic Relation:/{on=0} on' "$1"
}

# A schedule of 480 tasks in the past: a chain from "task 000" in the year 2000.
schedule480=$work/four-hundred-eighty.schl
{
  echo 2000
  echo "map configuration"
  echo "Basic Element:"
  for i in $(seq -w 0 479); do echo "task $i(0,0)"; done
  echo "Basic Relation:"
  for i in $(seq 1 479); do printf '(task %03d,task %03d)={%d}\n' $((i - 1)) "$i" 60; done
} > "$schedule480"

# A desktop without a program for the help file: a stand-in xdg-open records
# what it is asked to open and opens only the HTML pages.
mkdir -p "$work/bin"
cat > "$work/bin/xdg-open" <<EOS
#!/bin/sh
echo "\$1" >> "$work/opened"
case "\$1" in *.html) exit 0 ;; *) exit 3 ;; esac
EOS
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

cd "$work"

# ---- first run: the program as shipped ---------------------------------------
"$program" >"$log" 2>&1 &
pid=$!

main=$(wait_window "Plenwick    version 1.0" 20) || fail "the main window did not open"
sleep 0.5
xdotool windowfocus --sync "$main"
choose_schedule "$main" "$schedule480"
check_past_tasks "$main"
import -window "$main" "$shots/main-window.png"

# Enter on the check box runs "Activate", the default button; Enter answers "Finished".
xdotool key Return
finished=$(wait_window "Plenwick" 30) || fail "Enter in the main window did not activate (no \"Finished\")"
xdotool windowfocus --sync "$finished"
xdotool key Return
gone_window "$finished" 10 || fail "the message box stayed open"

announcement=$(wait_window "Announcement" 30) || fail "no announcement window"
sleep 1.5  # the text box is filled 0.6 s after the window opens
import -window "$announcement" "$shots/announcement.png"
import -window root "$shots/screen.png"
# OK closes it (the main window takes no input meanwhile).
click_units "$announcement" $((183 + 25)) $((84 + 7)) 306 112
gone_window "$announcement" 5 || fail "OK did not close the announcement"

# "Create ...", then Enter at once: "Save" runs (the Save chooser opens); no task is added.
editor=$(click_until_open "$main" $((94 + 25)) $((229 + 7)) 371 250 "Create schedule") ||
  fail "\"Create ...\" did not open the editor"
xdotool windowfocus --sync "$editor"
xdotool key Return
chooser=$(wait_window "Select a file" 10) || fail "Enter in the editor did not open the Save chooser"
xdotool windowfocus --sync "$chooser"
xdotool type --delay 15 "$work/saved.schl"
sleep 0.3
xdotool key Return
gone_window "$chooser" 10 || fail "the Save chooser stayed open"
for _ in $(seq 50); do [ -s "$work/saved.schl" ] && break; sleep 0.1; done
[ -s "$work/saved.schl" ] || fail "the editor saved nothing"
[ "$(task_lines "$work/saved.schl" | wc -l)" -eq 480 ] || fail "Enter in the editor added a task"
! task_lines "$work/saved.schl" | grep -qx '(0,0)' || fail "the saved file holds a task with an empty name"

# The number boxes: a seven-digit day count, for the screenshot.
click_units "$editor" $((17 + 15)) $((97 + 6)) 432 198
xdotool type --delay 15 "1491308"
sleep 0.5
import -window "$editor" "$shots/editor.png"
key_until_gone "$editor" Escape || fail "Escape did not close the editor"

# "View ...", "Finished": 480 names, more than the list shows; its scroll bar is drawn.
viewer=$(click_until_open "$main" $((239 + 25)) $((229 + 7)) 371 250 "Listing all tasks") ||
  fail "\"View ...\" did not open the viewer"
xdotool mousemove 0 0
read -r vx vy vw vh < <(geometry "$viewer")
bar_x=$(((22 + 268) * vw / 316 - 12)) bar_y=$((17 * vh / 184 + 4)) bar_h=$((115 * vh / 184 - 8))
import -window "$viewer" -crop "8x${bar_h}+${bar_x}+${bar_y}" "$work/bar-empty.png"
click_units "$viewer" $((7 + 25)) $((163 + 7)) 316 184
sleep 1
xdotool mousemove 0 0
sleep 0.5
import -window "$viewer" "$shots/viewer.png"
import -window "$viewer" -crop "8x${bar_h}+${bar_x}+${bar_y}" "$work/bar-full.png"
differing=$(compare -metric AE "$work/bar-empty.png" "$work/bar-full.png" null: 2>&1 || true)
[ "${differing%% *}" -gt 20 ] 2>/dev/null || fail "the viewer's list of 480 names shows no scroll bar ($differing pixels differ)"
key_until_gone "$viewer" Escape || fail "Escape did not close the viewer"

# "Help ?": no program for Plenwick.chm, so the HTML pages; then the support form.
form=$(click_until_open "$main" $((20 + 25)) $((229 + 7)) 371 250 "Fennory") ||
  fail "\"Help ?\" did not open the support form"
for _ in $(seq 50); do grep -q 'index.html$' "$work/opened" 2>/dev/null && break; sleep 0.1; done
grep -q 'Plenwick.chm$' "$work/opened" || fail "\"Help ?\" did not ask for Plenwick.chm"
grep -q 'help/index.html$' "$work/opened" || fail "\"Help ?\" did not fall back to the HTML pages"
key_until_gone "$form" Escape || fail "Escape did not close the support form"

# Escape in the main window ends the program.
key_until_gone "$main" Escape || fail "Escape did not close the main window"
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then fail "Escape did not end the program"; fi
wait "$pid" && status=0 || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"

# ---- second run: announcements every 0.3 s --------------------------------------
if [ -n "$quick" ]; then
  "$quick" >"$log" 2>&1 &
  pid=$!
  main=$(wait_window "Plenwick    version 1.0" 20) || fail "the main window did not open (second run)"
  sleep 0.5
  xdotool windowfocus --sync "$main"
  choose_schedule "$main" "$example"
  check_past_tasks "$main"
  xdotool key Return
  finished=$(wait_window "Plenwick" 30) || fail "no \"Finished\" (second run)"
  xdotool windowfocus --sync "$finished"
  xdotool key Return
  gone_window "$finished" 10 || fail "the message box stayed open (second run)"
  wait_window "Announcement" 10 >/dev/null || fail "no announcements (second run)"

  editor=$(click_until_open "$main" $((94 + 25)) $((229 + 7)) 371 250 "Create schedule") ||
    fail "\"Create ...\" did not open the editor (second run)"
  typed=("Zebra crossing 42" "wash the van" "Tea at five")
  for name in "${typed[@]}"; do
    click_units "$editor" $((243 + 60)) $((30 + 7)) 432 198  # the task name box
    xdotool type --delay 40 "$name"
    click_units "$editor" $((378 + 18)) $((29 + 7)) 432 198  # "Add"
    sleep 0.2
  done
  # Save: Enter from the name box, then an announcement over the open chooser closes with OK.
  click_units "$editor" $((243 + 60)) $((30 + 7)) 432 198
  xdotool key Return
  chooser=$(wait_window "Select a file" 10) || fail "no Save chooser (second run)"
  over=$(wait_window "Announcement" 10) || fail "no announcement over the chooser"
  sleep 0.3
  click_units "$over" $((183 + 25)) $((84 + 7)) 306 112
  gone_window "$over" 2 || fail "OK did not close the announcement over the chooser"
  above=$(stacking_index "$chooser") below=$(stacking_index "$main")
  [ -n "$above" ] && [ -n "$below" ] && [ "$above" -lt "$below" ] ||
    fail "the chooser went below the main window (stacking places: chooser $above, main window $below)"
  import -window root "$shots/chooser-with-announcements.png"
  # The chooser's own focus went to its file list meanwhile: back to its name
  # field. An announcement that opens between the click and the typing can
  # leave the focus on the list again, so the name is typed until it takes.
  saved=
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$chooser"
    read -r cx cy cw ch < <(geometry "$chooser")
    click_at $((cx + cw / 2)) $((cy + 26))
    xdotool key ctrl+a
    xdotool type --delay 15 "$work/typed.schl"
    sleep 0.3
    xdotool key Return
    if gone_window "$chooser" 4; then saved=1; break; fi
  done
  [ -n "$saved" ] || fail "the Save chooser stayed open (second run)"
  for _ in $(seq 50); do [ -s "$work/typed.schl" ] && break; sleep 0.1; done
  for name in "${typed[@]}"; do
    task_lines "$work/typed.schl" | grep -qxF "$name(0,0)" ||
      fail "typed under announcements, \"$name\" did not reach the schedule: $(task_lines "$work/typed.schl" | tr '\n' '|')"
  done
  key_until_gone "$editor" Escape || fail "Escape did not close the editor (second run)"
  key_until_gone "$main" Escape || fail "Escape did not close the main window (second run)"
  wait "$pid" && status=0 || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "the second run ended with status $status"
fi
echo "end_to_end: passed; screenshots in $shots"
