#!/bin/sh
# The end of the program does not wait for a standard output that nobody
# reads: PROBE --blocked-output fills such a pipe from a worker, then its main
# window closes; it must exit with code 3 within seconds.
#   blocked_output.sh PROBE
set -eu
dir=$(mktemp -d)
reader=
trap '[ -n "$reader" ] && kill "$reader" 2>/dev/null; rm -rf "$dir"' EXIT
mkfifo "$dir/out"
sleep 60 < "$dir/out" &  # holds the pipe open and never reads it
reader=$!
start=$(date +%s%N)
status=0
timeout 30 "$1" --blocked-output > "$dir/out" 2> "$dir/err" || status=$?
elapsed=$((($(date +%s%N) - start) / 1000000))
[ "$status" -eq 3 ] || { echo "blocked_output: the probe ended with $status after $elapsed ms" >&2; cat "$dir/err" >&2; exit 1; }
[ "$elapsed" -lt 10000 ] || { echo "blocked_output: the end took $elapsed ms" >&2; exit 1; }
grep -q "main window closed" "$dir/err" || { echo "blocked_output: the main window did not close" >&2; exit 1; }
echo "blocked_output: ended in $elapsed ms with a blocked standard output"
