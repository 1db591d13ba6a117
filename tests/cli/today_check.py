#!/usr/bin/env python3
"""examples/today.sh writes a schedule in which every announced category has
a task, whenever it is run, for the 20 minutes it promises.

Usage: today_check.py TODAY_SH PLENWICK_EVAL SCRATCH_FOLDER

At dates that test the calendar (New Year on both sides, a leap day, the days
the clocks change under TZ=Europe/Berlin), the script writes the schedule for
that time; plenwick-eval --format json evaluates it then and at later minutes,
and each of the four categories the program announces (must begin now, going
on, may be going on, in the past) must hold at least one task.
"""
import datetime
import json
import os
import subprocess
import sys

TODAY, EVAL, SCRATCH = sys.argv[1:4]
ANNOUNCED = ("must_begin_now", "going_on", "may_be_going_on", "past")
failures = []

# (TZ, the current time, the beginning year the schedule must have)
CASES = [
    ("UTC", "2026-01-01 00:10", 2025),         # before 2 January: the year before
    ("UTC", "2027-01-02 00:00", 2026),         # schedule minute 0 of 2027: too early in it
    ("UTC", "2026-01-02 23:59", 2025),
    ("UTC", "2026-01-03 00:00", 2026),
    ("UTC", "2028-02-29 12:00", 2028),         # a leap day
    ("UTC", "2025-03-01 00:05", 2025),
    ("Europe/Berlin", "2026-03-29 01:50", 2026),  # the clocks go forward at 02:00
    ("Europe/Berlin", "2026-03-29 03:10", 2026),  # tasks lie in the skipped hour
    ("Europe/Berlin", "2026-10-25 02:30", 2026),  # the hour the clocks repeat
    ("America/New_York", "2026-11-01 01:45", 2026),
    ("UTC", "2026-12-31 23:50", 2026),         # the minutes after it are in the next year
]


def check(condition, what):
    if not condition:
        failures.append(what)


def environment(tz, **extra):
    env = {k: v for k, v in os.environ.items() if k not in ("TZ", "PLENWICK_NOW")}
    env["TZ"] = tz
    env.update(extra)
    return env


def evaluate(path, at, tz):
    """The tasks of each state at `at`, or None when the clocks skip that time."""
    done = subprocess.run([EVAL, "--at", at, "--format", "json", path], capture_output=True,
                          env=environment(tz), timeout=60)
    if done.returncode == 2 and b"the clocks skip it" in done.stderr:
        return None
    if done.returncode != 0:
        raise SystemExit(f"{EVAL} --at {at!r} {path}: status {done.returncode}: {done.stderr!r}")
    states = {}
    for task in json.loads(done.stdout)["tasks"]:
        states.setdefault(task["state"], []).append(task["name"])
    return states


def main():
    os.makedirs(SCRATCH, exist_ok=True)
    for number, (tz, now, year) in enumerate(CASES):
        path = os.path.join(SCRATCH, f"today-{number}.schl")
        done = subprocess.run(["sh", TODAY, "--now", now, path], capture_output=True, env=environment(tz),
                              timeout=60)
        check(done.returncode == 0 and done.stderr == b"", f"{now}: today.sh: {done.returncode} {done.stderr!r}")
        with open(path, "rb") as f:
            written = f.read()
        first_line = written.split(b"\n")[0]
        check(first_line == str(year).encode(), f"{now}: beginning year {first_line!r}")
        # The same schedule through the environment variable.
        other = os.path.join(SCRATCH, f"today-{number}-env.schl")
        subprocess.run(["sh", TODAY, other], env=environment(tz, PLENWICK_NOW=now), check=True, timeout=60)
        with open(other, "rb") as f:
            check(f.read() == written, f"{now}: PLENWICK_NOW writes another schedule than --now")

        start = datetime.datetime.strptime(now, "%Y-%m-%d %H:%M")
        checked = 0
        for later in (0, 1, 7, 19):
            at = (start + datetime.timedelta(minutes=later)).strftime("%Y-%m-%d %H:%M")
            states = evaluate(path, at, tz)
            if states is None:
                continue
            checked += 1
            for state in ANNOUNCED:
                check(states.get(state), f"{tz} {now}, evaluated at {at}: no task {state}: {states}")
            # The soup stirred at this very minute is the one that must begin now.
            check(states.get("must_begin_now") == [f"stir the soup at {at[11:]}"],
                  f"{now} at {at}: must begin now: {states.get('must_begin_now')}")
        check(checked >= 3, f"{now}: only {checked} times evaluated")

    # Bad input: a clear message and status 2, no file.
    bad = os.path.join(SCRATCH, "bad.schl")
    for args, message in ((["--now", "2026-02-30 10:00", bad], b"there is no date and time \"2026-02-30 10:00\""),
                          (["--now", "tomorrow", bad], b"bad date and time \"tomorrow\""),
                          (["--now", "0999-05-01 10:00", bad], b"the year must be 1000 or later"),
                          (["--now"], b"usage:"),
                          ([], b"usage:"),
                          (["--colour", bad], b"unknown option --colour")):
        done = subprocess.run(["sh", TODAY, *args], capture_output=True, env=environment("UTC"), timeout=60)
        check(done.returncode == 2 and message in done.stderr, f"today.sh {args}: {done.returncode} {done.stderr!r}")
        check(not os.path.exists(bad), f"today.sh {args} wrote a file")

    for failure in failures[:40]:
        print("FAIL:", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
