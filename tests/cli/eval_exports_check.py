#!/usr/bin/env python3
"""plenwick-eval's JSON and iCalendar outputs agree with its text output.

Usage: eval_exports_check.py PLENWICK_EVAL SCRATCH_FOLDER SCHEDULE...

For each schedule given, and for random schedules, at several times: the JSON
document parses with the json module, the iCalendar file with the icalendar
package, and both carry the bounds, statuses and names the text output lists:
the same numbers where they are bounds, null where the engine holds one of
its codes for "no bound", and each state in plain words. The calendar's
event times name the local time zone (TZID), and its VTIMEZONE gives the
offsets the zone database has at every event, under several values of TZ.
"""
import datetime
import json
import math
import os
import random
import subprocess
import sys
import zoneinfo

import icalendar
import pytz

from classification_rule import rule  # beside this script

EVAL = sys.argv[1]
SCRATCH = sys.argv[2]
NO_CHAIN = 2147483648.0
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*args, tz=None):
    env = dict(os.environ)
    env.pop("TZ", None)
    if tz is not None:
        env["TZ"] = tz
    done = subprocess.run([EVAL, *args], capture_output=True, timeout=120, env=env)
    if done.returncode != 0:
        raise SystemExit(f"{EVAL} {args}: status {done.returncode}: {done.stderr!r}")
    return done.stdout


def decoded(name):
    try:
        return name.decode("utf-8")
    except UnicodeDecodeError:
        return name.decode("cp1252")


def is_code(v):
    """A value no chain of links can have: the engine's fills, marks and overflow."""
    return not math.isfinite(v) or v >= 2147483647 or v <= -2147483648


def minutes_text(m):
    m = round(m)
    days, hours, minutes = m // 1440, m % 1440 // 60, m % 60
    if days:
        return f"{days} d {hours} h {minutes} min"
    if hours:
        return f"{hours} h {minutes} min"
    return f"{minutes} min"


STATE_WORDS = {1: "must begin before its latest start", 2: "going on", 3: "may be going on", 4: "must begin now",
               5: "lies in the past", 6: "not yet due", 7: "its state cannot be told"}


def expected_task(row, count, w):
    """What the JSON document says of a task the text output lists as `row`."""
    index, name, e, l, mn, mx, status = row
    kind = span_kind(index, e, l)
    r = rule(e, l, mn, mx, w)
    earliest = None if is_code(e) else e
    latest = None if is_code(l) or l == -1 or (l == 0 and kind not in ("anchor", "range")) else l
    minutes = None
    if r == 4:
        minutes = 0
    elif (r == 1 and latest is not None or r == 6 and earliest is not None) and not is_code(status):
        minutes = status
    words = STATE_WORDS[r]
    if r == 1 and minutes is not None:
        words = "must begin within " + minutes_text(minutes)
    elif r == 6:
        words = ("not yet due: begins in " + minutes_text(minutes) if minutes is not None
                 else "not yet due (its earliest start is not known)")
    return {
        "index": index, "name": name, "earliest_start": earliest, "latest_start": latest,
        "min_link": None if is_code(mn) or (mx == 0 and mn == count) else mn,
        "max_link": None if is_code(mx) or mx == 0 else mx,
        "status": minutes, "rule": r, "status_text": words, "span": kind,
    }


def text_tasks(output):
    tasks = []
    for line in output.split(b"\n"):
        if line.startswith(b"task\t"):
            fields = line.split(b"\t")
            index, name = int(fields[1]), fields[2]
            numbers = [float(f) for f in fields[3:8]]
            tasks.append((index, decoded(name), *numbers))
    return tasks


def span_kind(index, earliest, latest):
    if index == 0:
        return "anchor"
    if earliest >= NO_CHAIN or earliest <= -NO_CHAIN:
        return "none"
    if earliest <= latest < NO_CHAIN:
        return "range"
    return "earliest_only"


def span(index, earliest, latest):
    """The start interval the exports use, or None for a task without bounds."""
    kind = span_kind(index, earliest, latest)
    if kind == "anchor":
        return (0.0, 0.0)
    if kind == "range":
        return (earliest, latest)
    return None if kind == "none" else kind


def check_schedule(path, at, year):
    label = f"{os.path.basename(path)} at {at}"
    output = run("--at", at, path)
    text = text_tasks(output)
    trace = set(decoded(line) for line in output.split(b"\n"))
    doc = json.loads(run("--at", at, "--format", "json", path))
    check(doc["beginning_year"] == year, f"{label}: beginning year {doc['beginning_year']}")
    check(doc["evaluated_at"]["local_time"] == at, f"{label}: evaluated_at {doc['evaluated_at']}")
    check(len(doc["tasks"]) == len(text), f"{label}: {len(doc['tasks'])} tasks in JSON, {len(text)} in text")
    w = doc["evaluated_at"]["schedule_minute"]
    words = {}
    for row, task in zip(text, doc["tasks"]):
        want = expected_task(row, len(text), w)
        got = {key: task[key] for key in want}
        check(got == want, f"{label}: JSON task {got} != {want} (text {row})")
        words[row[0]] = want["status_text"]
        # The trace's own words stay beside the plain ones, line for line.
        check(task["status_text_trace"] != "", f"{label}: task {row[0]} has no trace text")
        for line in task["status_text_trace"].split("\n"):
            check(line in trace, f"{label}: trace text {line!r} is not in the trace")

    calendar = icalendar.Calendar.from_ical(run("--at", at, "--format", "ics", path))
    check_zone(calendar, label, None)
    events = [c for c in calendar.walk() if c.name == "VEVENT"]
    origin = datetime.datetime(year, 1, 2)
    expected = []
    for index, name, earliest, latest, *_ in text:
        s = span(index, earliest, latest)
        if isinstance(s, tuple):
            expected.append((index, name, s))
    check(len(events) == len(expected), f"{label}: {len(events)} events for {len(expected)} tasks with bounds")
    uids = set()
    for event, (index, name, (first, last)) in zip(events, expected):
        check(str(event["SUMMARY"]) == name, f"{label}: SUMMARY {event['SUMMARY']!r} != {name!r}")
        start = event.decoded("DTSTART").replace(tzinfo=None)
        end = event.decoded("DTEND").replace(tzinfo=None) if "DTEND" in event else start
        check(start == origin + datetime.timedelta(minutes=first), f"{label}: {name} starts {start}")
        check(end == origin + datetime.timedelta(minutes=last), f"{label}: {name} ends {end}")
        description = str(event["DESCRIPTION"])
        check(description.startswith(f"Status: {words[index]}\n"), f"{label}: {name}: {description!r}")
        check("days" not in description and "2147" not in description, f"{label}: {name}: {description!r}")
        uids.add(str(event["UID"]))
    check(len(uids) == len(events), f"{label}: UIDs are not unique")
    return {str(e["SUMMARY"]): str(e["UID"]) for e in events}


def system_zone():
    """The zone the C library takes without TZ, by the name plenwick-eval gives it."""
    try:
        target = os.readlink("/etc/localtime")
        if "zoneinfo/" in target:
            return target.rsplit("zoneinfo/", 1)[1]
    except OSError:
        pass
    with open("/etc/timezone") as f:
        return f.readline().strip()


# TZ, the TZID it gives, and a zone of the database with the same offsets
# (the rule is Berlin's since 1996).
ZONES = [
    (None, system_zone(), system_zone()),
    ("Europe/Berlin", "Europe/Berlin", "Europe/Berlin"),
    (":America/New_York", "America/New_York", "America/New_York"),
    ("Australia/Lord_Howe", "Australia/Lord_Howe", "Australia/Lord_Howe"),  # half an hour of summer time
    ("Asia/Kolkata", "Asia/Kolkata", "Asia/Kolkata"),
    ("UTC", "UTC", "UTC"),
    ("CET-1CEST,M3.5.0,M10.5.0/3", "Plenwick local time", "Europe/Berlin"),
]


def check_zone(calendar, label, tz):
    """Event times carry the TZID of the one VTIMEZONE, whose offsets are the zone's."""
    _, tzid, reference_name = next(z for z in ZONES if z[0] == tz)
    reference = zoneinfo.ZoneInfo(reference_name)
    zones = [c for c in calendar.walk() if c.name == "VTIMEZONE"]
    events = [c for c in calendar.walk() if c.name == "VEVENT"]
    if not events:
        check(not zones, f"{label}: a VTIMEZONE without events")
        return
    check(len(zones) == 1, f"{label}: {len(zones)} VTIMEZONE components")
    if not zones:
        return
    check(str(zones[0]["TZID"]) == tzid, f"{label}: TZID {zones[0]['TZID']!r}, not {tzid!r}")
    local = zones[0].to_tz()
    for event in events:
        for prop in ("DTSTART", "DTEND"):
            if prop not in event:
                continue
            check(event[prop].params.get("TZID") == tzid, f"{label}: {prop} of {event['SUMMARY']} has no TZID")
            moment = event.decoded(prop)
            check(moment.tzinfo is not None, f"{label}: {prop} of {event['SUMMARY']} is a floating time")
            naive = moment.replace(tzinfo=None)
            for when in (naive, naive.replace(hour=12, minute=0)):
                want = reference.utcoffset(when)
                if want != reference.utcoffset(when.replace(fold=1)):
                    continue  # an hour the clocks repeat or skip
                try:
                    got = local.utcoffset(when, is_dst=None)
                except (pytz.AmbiguousTimeError, pytz.NonExistentTimeError) as error:
                    got = repr(error)
                check(got == want, f"{label}: at {when} the VTIMEZONE says {got}, the zone {want}")


def check_zones(path, at):
    for tz, _, _ in ZONES[1:]:
        calendar = icalendar.Calendar.from_ical(run("--at", at, "--format", "ics", path, tz=tz))
        check_zone(calendar, f"{os.path.basename(path)} at {at} under TZ={tz}", tz)


def far_schedule():
    """Events years apart: the zone is described around each of them."""
    path = os.path.join(SCRATCH, "far.schl")
    with open(path, "w") as f:
        f.write("2026\nmap configuration\nBasic Element:\nbegin(0,0)\nsummer(0,0)\nlater(0,0)\nmuch later(0,0)\n"
                "Basic Relation:\n(begin,summer)={250000}\n(begin,later)={1100000}\n(summer,much later)={5000000}")
    return path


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
        check_zones(path, f"{year}-03-01 12:00")
    far = far_schedule()
    check_schedule(far, "2030-01-01 00:00", 2026)
    check_zones(far, "2030-01-01 00:00")
    rng = random.Random(16)
    for number in range(24):
        path, year = random_schedule(rng, number)
        at = f"{year}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d} {rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}"
        check_schedule(path, at, year)
        if number < 6:
            check_zones(path, at)
    for failure in failures[:40]:
        print("FAIL:", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
