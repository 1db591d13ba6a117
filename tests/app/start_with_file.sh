#!/usr/bin/env bash
# The built program's command line: `plenwick --help` and `--version` answer
# on standard output without a display; `plenwick FILE` opens the main window
# with FILE chosen and nothing activated (no evaluation trace), and Enter
# ("Activate") then evaluates that file and shows "Finished".
#
#   start_with_file.sh PROGRAM EXAMPLE_FILE SCREENSHOT_FOLDER
set -euo pipefail

program=$1 example=$2 shots=$3
. "$(dirname "$0")/window_steps.sh"

if [ "${PLENWICK_START_DISPLAY:-}" != yes ]; then
  export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 ASAN_OPTIONS=detect_leaks=0
  # Without any display: the answers must not need one.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help)
  case $out in "usage: plenwick [FILE]"*) ;; *) echo "start_with_file: --help printed: $out" >&2; exit 1 ;; esac
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version)
  [ "$out" = "plenwick 1.0" ] || { echo "start_with_file: --version printed: $out" >&2; exit 1; }
  status=0
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --bogus 2>&1 >/dev/null) || status=$?
  [ "$status" -eq 2 ] && [[ $err == "plenwick: unknown option --bogus"* ]] ||
    { echo "start_with_file: --bogus gave status $status: $err" >&2; exit 1; }
fi
on_own_display PLENWICK_START_DISPLAY "$0" "$@"

mkdir -p "$shots"
work=$(mktemp -d)
log=$work/program.log
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "start_with_file: $*" >&2
  import -window root "$shots/start-with-file-failure.png" 2>/dev/null || true
  tail -n 20 "$log" >&2 || true
  exit 1
}


# A relative FILE, from the example's folder: the program makes it absolute.
cd "$(dirname "$example")"
"$program" "./$(basename "$example")" >"$log" 2>&1 &
pid=$!

main=$(wait_window "Plenwick    version 1.0" 20) || fail "the main window did not open"
sleep 1
import -window "$main" "$shots/start-with-file.png"
[ ! -s "$log" ] || fail "something ran before \"Activate\": $(head -3 "$log")"

xdotool windowfocus --sync "$main"
xdotool key Return
finished=$(wait_window "Plenwick" 30) || fail "Enter did not activate the chosen file"
grep -q "^min of task 0 " "$log" || fail "the chosen file was not evaluated"
xdotool windowfocus --sync "$finished"
xdotool key Return
sleep 0.5
click_units "$main" $((305 + 25)) $((229 + 7)) 371 250  # "Hide"
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "\"Hide\" did not end the program"
wait "$pid" && status=0 || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "start_with_file: passed"
