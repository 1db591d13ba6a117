#!/usr/bin/env python3
"""plenwick-eval --timeline: the picture renders, and its bars sit where the
tasks' bounds say, in their state's colour and with their state's letter; the
evaluation time is marked where it lies, or at the edge with an arrow when it
lies far outside the schedule, and its label stays inside the picture.

Usage: timeline_check.py PLENWICK_EVAL SCREENSHOT_FOLDER SCRATCH_FOLDER SCHEDULE...

Every schedule given and a generated schedule of 2000 tasks is drawn, rendered
with rsvg-convert into SCREENSHOT_FOLDER/timeline-NAME.png, and read back:
each bar must begin at its task's earliest start and end at its latest start
on the picture's own time scale, and carry the colour of the rule that the
task's bounds fall under at the evaluation time.
"""
import json
import os
import random
import subprocess
import sys
import xml.etree.ElementTree as ET

from classification_rule import rule  # beside this script

EVAL, SHOTS, SCRATCH = sys.argv[1:4]
SVG = "{http://www.w3.org/2000/svg}"
NO_CHAIN = 2147483648.0
# The colour of each state, by rule: 1 can begin now (before the latest
# start), 2 going on, 3 may be going on, 4 must begin now, 5 past, 6 begins
# later, 7 not clear.
COLOURS = {1: "#e69f00", 2: "#2e9e44", 3: "#9bd06b", 4: "#d7263d", 5: "#9a9a9a", 6: "#3d7bd9", 7: "#8e63c4"}
LETTERS = {1: "B", 2: "G", 3: "M", 4: "N", 5: "P", 6: "L", 7: "?"}


def text_extent(element, font):
    """The left and right ends of a text element, with glyphs 0.64 of the font size wide."""
    x = float(element.get("x"))
    width = len(element.text) * font * 0.64
    anchor = element.get("text-anchor", "start")
    left = x - width if anchor == "end" else x - width / 2 if anchor == "middle" else x
    return left, left + width
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def bounds_from_text(output):
    """The engine's own numbers of every task, codes included, from the text output."""
    tasks = []
    for line in output.split(b"\n"):
        if line.startswith(b"task\t"):
            fields = line.split(b"\t")
            e, l, mn, mx = (float(f) for f in fields[3:7])
            tasks.append({"index": int(fields[1]), "earliest_start": e, "latest_start": l, "min_link": mn,
                          "max_link": mx})
    return tasks


def check_timeline(path, at, name):
    svg_path = os.path.join(SCRATCH, f"timeline-{name}.svg")
    done = subprocess.run([EVAL, "--at", at, "--format", "json", "--timeline", svg_path, path],
                          capture_output=True, timeout=300)
    if done.returncode != 0:
        raise SystemExit(f"{path}: status {done.returncode}: {done.stderr!r}")
    doc = json.loads(done.stdout)
    text = subprocess.run([EVAL, "--at", at, path], capture_output=True, timeout=300)
    doc["tasks"] = bounds_from_text(text.stdout)
    png = os.path.join(SHOTS, f"timeline-{name}.png")
    rendered = subprocess.run(["rsvg-convert", "--format", "png", "--output", png, svg_path],
                              capture_output=True, timeout=300)
    check(rendered.returncode == 0 and rendered.stderr == b"", f"{name}: rsvg-convert: {rendered.stderr!r}")
    check(os.path.getsize(png) > 1000, f"{name}: the rendered picture is empty")

    root = ET.parse(svg_path).getroot()
    plot = root.find(f".//{SVG}g[@id='plot']")
    lo, hi = float(plot.get("data-minute-lo")), float(plot.get("data-minute-hi"))
    x_lo, x_hi = float(plot.get("data-x-lo")), float(plot.get("data-x-hi"))

    def x(minute):
        return x_lo + (minute - lo) / (hi - lo) * (x_hi - x_lo)

    w = doc["evaluated_at"]["schedule_minute"]
    bars = {r.get("id"): r for r in root.iter(f"{SVG}rect") if r.get("class") == "bar"}
    checked = 0
    unbounded = []
    letters = 0
    for task in doc["tasks"]:
        group = root.find(f".//{SVG}g[@id='task-{task['index']}']")
        letter = next((t for t in group.iter(f"{SVG}text") if t.get("class") == "state-letter"), None)
        if letter is not None:
            want = LETTERS[rule(task["earliest_start"], task["latest_start"], task["min_link"], task["max_link"], w)]
            check(letter.text == want, f"{name}: task {task['index']} has the letter {letter.text!r}, not {want!r}")
            left, right = text_extent(letter, float(letter.get("font-size")))
            check(x_lo - 1 <= left and right <= x_hi + 1, f"{name}: task {task['index']}'s letter leaves the plot")
            letters += 1
        e, l = task["earliest_start"], task["latest_start"]
        if task["index"] == 0:
            e_bar = l_bar = 0.0  # the first task stands at minute 0
        elif e < NO_CHAIN and e <= l < NO_CHAIN:
            e_bar, l_bar = e, l
        else:
            check(f"bar-{task['index']}" not in bars, f"{name}: task {task['index']} without both bounds has a bar")
            if e >= NO_CHAIN:
                group = root.find(f".//{SVG}g[@id='task-{task['index']}']")
                marks = [r for r in group.iter(f"{SVG}rect") if r.get("class") == "no-bounds"]
                check(len(marks) == 1, f"{name}: task {task['index']} is not marked as having no bounds")
                unbounded.append(task["index"])
            continue
        bar = bars.get(f"bar-{task['index']}")
        if bar is None:
            failures.append(f"{name}: no bar for task {task['index']}")
            continue
        left = float(bar.get("x"))
        right = left + float(bar.get("width"))
        check(abs(left - x(e_bar)) < 0.011, f"{name}: task {task['index']} bar begins at {left}, not {x(e_bar)}")
        check(abs(right - x(l_bar)) < 0.021, f"{name}: task {task['index']} bar ends at {right}, not {x(l_bar)}")
        check(x_lo <= left <= right <= x_hi, f"{name}: task {task['index']} bar leaves the plot")
        expected = COLOURS[rule(e, l, task["min_link"], task["max_link"], w)]
        check(bar.get("fill") == expected, f"{name}: task {task['index']} bar is {bar.get('fill')}, not {expected}")
        checked += 1
    check(checked > 0 or not doc["tasks"], f"{name}: no bar checked")
    # A letter on every row that has room for its name (every row up to 66 tasks).
    every = 1 if len(doc["tasks"]) <= 66 else 2
    check(letters >= len(doc["tasks"]) // every, f"{name}: {letters} letters for {len(doc['tasks'])} tasks")
    now_group = root.find(f".//{SVG}g[@id='now']")
    now = now_group.find(f"{SVG}line")
    label = now_group.find(f"{SVG}text")
    outside = now_group.get("data-outside")
    if outside is None:
        check(lo <= w <= hi, f"{name}: the now line is drawn in place, but {w} is not within {lo}..{hi}")
        check(abs(float(now.get("x1")) - x(w)) < 0.011, f"{name}: the now line is at {now.get('x1')}, not {x(w)}")
        check(label.text == f"now {at}", f"{name}: now label {label.text!r}")
    else:
        edge, arrow = (x_hi, f"now: {at} \u2192") if outside == "after" else (x_lo, f"\u2190 now: {at}")
        check((w > hi) if outside == "after" else (w < lo), f"{name}: now {w} is not {outside} {lo}..{hi}")
        check(abs(float(now.get("x1")) - edge) < 0.011, f"{name}: the outside now line is at {now.get('x1')}")
        check(label.text == arrow, f"{name}: now label {label.text!r}, not {arrow!r}")
    left, right = text_extent(label, float(label.get("font-size")))
    check(0 <= left and right <= float(root.get("width")), f"{name}: the now label runs from {left} to {right}")
    swatches = {int(r.get("data-rule")): r.get("fill") for r in root.iter(f"{SVG}rect")
                if r.get("class") == "swatch"}
    check(all(swatches.get(k) == v for k, v in COLOURS.items()), f"{name}: legend colours {swatches}")
    legend_letters = {int(t.get("data-rule")): t.text for t in root.iter(f"{SVG}text")
                      if t.get("class") == "swatch-letter"}
    check(all(legend_letters.get(k) == v for k, v in LETTERS.items()), f"{name}: legend letters {legend_letters}")
    ticks = [t for t in root.iter(f"{SVG}g") if t.get("class") == "tick"]
    check(3 <= len(ticks) <= 12, f"{name}: {len(ticks)} axis ticks")
    rows = len(doc["tasks"])
    height = float(root.get("height"))
    check(height < 9000, f"{name}: {height} pixels high for {rows} rows")
    spread = 0.0
    if bars:
        ends = [(float(b.get("x")), float(b.get("x")) + float(b.get("width"))) for b in bars.values()]
        spread = (max(e for _, e in ends) - min(b for b, _ in ends)) / (x_hi - x_lo)
    return checked, unbounded, outside, spread


def big_schedule(count):
    rng = random.Random(2000)
    names = [f"task {i:04d} " + "long name " * rng.randint(0, 6) for i in range(count)]
    lines = ["2026", "map configuration", "Basic Element:"] + [f"{n}(0,0)" for n in names] + ["Basic Relation:"]
    for i in range(1, count):
        lines.append(f"({names[rng.randrange(max(0, i - 20), i)]},{names[i]})={{{rng.choice([30, 60, 240, 1440])}}}")
    path = os.path.join(SCRATCH, "big.schl")
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return path


def main():
    os.makedirs(SHOTS, exist_ok=True)
    os.makedirs(SCRATCH, exist_ok=True)
    for path in sys.argv[4:]:
        with open(path, "rb") as f:
            year = int(f.readline())
        name = os.path.splitext(os.path.basename(path))[0]
        for at, suffix in ((f"{year}-01-02 08:30", ""), (f"{year}-01-20 12:00", "-later")):
            check_timeline(path, at, name + suffix)
    # The evaluation time far from the schedule: the schedule keeps the axis,
    # the time is marked at the edge it lies beyond.
    shed = [p for p in sys.argv[4:] if p.endswith("garden-shed.schl")][0]
    _, _, outside, spread = check_timeline(shed, "2031-05-01 12:00", "garden-shed-years-later")
    check(outside == "after" and spread > 0.8, f"years later: now {outside}, the bars span {spread:.2f} of the axis")
    wash = [p for p in sys.argv[4:] if p.endswith("wash-and-dry.schl")][0]
    with open(wash, "rb") as f:
        year = int(f.readline())
    _, _, outside, spread = check_timeline(wash, f"{year}-01-01 12:00", "wash-and-dry-day-before")
    check(outside == "before" and spread > 0.8, f"a day before: now {outside}, the bars span {spread:.2f} of the axis")
    # Near the right edge: the label ends at the line instead of running out.
    _, _, outside, _ = check_timeline(shed, "2026-01-29 23:59", "garden-shed-right-edge")
    check(outside is None, f"right edge: now {outside}")
    checked, _, _, _ = check_timeline(big_schedule(2000), "2026-03-01 12:00", "2000-tasks")
    check(checked == 2000, f"2000 tasks: {checked} bars checked")
    # Tasks the first task does not reach, and a link to a task the list lacks.
    islands = os.path.join(SCRATCH, "islands.schl")
    with open(islands, "w") as f:
        f.write("2026\nmap configuration\nBasic Element:\nstart(0,0)\nnext(0,0)\nalone(0,0)\nafter alone(0,0)\n"
                "Basic Relation:\n(start,next)={120}\n(alone,after alone)={60}\n(next,missing)={5}")
    _, unbounded, _, _ = check_timeline(islands, "2026-01-02 01:00", "islands")
    check(unbounded == [2, 3], f"islands: tasks without bounds {unbounded}")
    for failure in failures[:40]:
        print("FAIL:", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
