#!/usr/bin/env python3
"""plenwick-eval's JSON and iCalendar outputs agree with its text output.

Usage: eval_exports_check.py PLENWICK_EVAL SCRATCH_FOLDER SCHEDULE...

For each schedule given, and for random schedules, at several times: the JSON
document parses with the json module, the iCalendar file with the icalendar
package, and both carry the bounds, statuses and names the text output lists.
"""
import datetime
import json
import os
import random
import subprocess
import sys

import icalendar

EVAL = sys.argv[1]
SCRATCH = sys.argv[2]
NO_CHAIN = 2147483648.0
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*args):
    done = subprocess.run([EVAL, *args], capture_output=True, timeout=120)
    if done.returncode != 0:
        raise SystemExit(f"{EVAL} {args}: status {done.returncode}: {done.stderr!r}")
    return done.stdout


def decoded(name):
    try:
        return name.decode("utf-8")
    except UnicodeDecodeError:
        return name.decode("cp1252")


def text_tasks(output):
    tasks = []
    for line in output.split(b"\n"):
        if line.startswith(b"task\t"):
            fields = line.split(b"\t")
            index, name = int(fields[1]), fields[2]
            numbers = [float(f) for f in fields[3:8]]
            tasks.append((index, decoded(name), *numbers))
    return tasks


def span(index, earliest, latest):
    """The start interval the exports use, or None for a task without bounds."""
    if index == 0:
        return (0.0, 0.0)
    if earliest >= NO_CHAIN:
        return None
    if latest >= earliest and latest < NO_CHAIN:
        return (earliest, latest)
    return "earliest_only"


def check_schedule(path, at, year):
    label = f"{os.path.basename(path)} at {at}"
    text = text_tasks(run("--at", at, path))
    doc = json.loads(run("--at", at, "--format", "json", path))
    check(doc["beginning_year"] == year, f"{label}: beginning year {doc['beginning_year']}")
    check(doc["evaluated_at"]["local_time"] == at, f"{label}: evaluated_at {doc['evaluated_at']}")
    check(len(doc["tasks"]) == len(text), f"{label}: {len(doc['tasks'])} tasks in JSON, {len(text)} in text")
    for row, task in zip(text, doc["tasks"]):
        index, name, earliest, latest, min_link, max_link, status = row
        got = (task["index"], task["name"], task["earliest_start"], task["latest_start"],
               task["min_link"], task["max_link"], task["status"])
        check(got == row, f"{label}: JSON task {got} != text {row}")
        check(1 <= task["rule"] <= 7, f"{label}: rule {task['rule']}")
        check(task["status_text"] != "", f"{label}: task {index} has no status text")

    calendar = icalendar.Calendar.from_ical(run("--at", at, "--format", "ics", path))
    events = [c for c in calendar.walk() if c.name == "VEVENT"]
    origin = datetime.datetime(year, 1, 2)
    expected = []
    for index, name, earliest, latest, *_ in text:
        s = span(index, earliest, latest)
        if isinstance(s, tuple):
            expected.append((name, s))
    check(len(events) == len(expected), f"{label}: {len(events)} events for {len(expected)} tasks with bounds")
    uids = set()
    for event, (name, (first, last)) in zip(events, expected):
        check(str(event["SUMMARY"]) == name, f"{label}: SUMMARY {event['SUMMARY']!r} != {name!r}")
        start = event.decoded("DTSTART")
        end = event.decoded("DTEND") if "DTEND" in event else start
        check(start == origin + datetime.timedelta(minutes=first), f"{label}: {name} starts {start}")
        check(end == origin + datetime.timedelta(minutes=last), f"{label}: {name} ends {end}")
        check("Status: " in str(event["DESCRIPTION"]), f"{label}: {name} has no status")
        uids.add(str(event["UID"]))
    check(len(uids) == len(events), f"{label}: UIDs are not unique")
    return {str(e["SUMMARY"]): str(e["UID"]) for e in events}


def random_schedule(rng, number):
    year = rng.randint(2020, 2030)
    count = rng.randint(1, 40)
    pool = ["plan", "dig; level", "pour concrete", "Überprüfung", "caf\u00e9", "wait \\ see", "x" * 90]
    names = []
    for i in range(count):
        base = rng.choice(pool)
        names.append(f"{base} {i}" if rng.random() < 0.8 else base)  # repeats happen
    lines = [str(year), "map configuration", "Basic Element:"]
    lines += [f"{n}(0,0)" for n in names]
    lines.append("Basic Relation:")
    for _ in range(rng.randint(0, count * 2)):
        a, b = rng.randrange(count), rng.randrange(count)
        if rng.random() < 0.7 and a > b:
            a, b = b, a  # mostly forward, sometimes a cycle
        lines.append(f"({names[a]},{names[b]})={{{rng.choice([0, 15, 60, 90, 1440, 4000, 20000])}}}")
    encoding = "cp1252" if rng.random() < 0.3 else "utf-8"
    path = os.path.join(SCRATCH, f"random-{number}.schl")
    with open(path, "wb") as f:
        f.write("\n".join(lines).encode(encoding))
    return path, year


def main():
    os.makedirs(SCRATCH, exist_ok=True)
    for path in sys.argv[3:]:
        with open(path, "rb") as f:
            year = int(f.readline())
        for at in (f"{year}-01-02 00:00", f"{year + 1}-06-01 08:00"):
            first = check_schedule(path, at, year)
        # The UID of a task stays when the time changes.
        check(check_schedule(path, f"{year}-03-01 12:00", year) == first, f"{path}: UIDs changed")
    rng = random.Random(16)
    for number in range(24):
        path, year = random_schedule(rng, number)
        at = f"{year}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d} {rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}"
        check_schedule(path, at, year)
    for failure in failures[:40]:
        print("FAIL:", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
