#!/usr/bin/python3
"""Times "Task" in the schedule editor of the built program, from the key
press to a program that answers again, on schedules of several sizes; then
Alt+Down in "First Task", from the key press to its list shown.

The program runs on a desktop of its own (tests/common/desktop_session.sh):
the schedule (a chain of N tasks) is activated at start, "Create ..." opens
the editor on it, a new name is typed into "Tasks" and "Task" is pressed
with the space bar. The clock stops when the name box, read through the
accessibility bus, is empty again: the program answers that question on its
GUI thread, so the answer comes only once the add is done and the thread is
free. Each size is timed REPEATS times, with a new name each time; the list
as often, closed with Escape in between.

    desktop_session.sh -- task_to_idle.py PROGRAM [N ...]
"""

import datetime
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "common"))
import desktop as d  # noqa: E402
import pyatspi  # noqa: E402

MAIN = "Plenwick    version 1.0"
REPEATS = 5


def chain_schedule(path, tasks):
    year = datetime.datetime.now().year - 1
    d.write_schedule(path, year, [(f"task {i - 1:05d}", f"task {i:05d}", 60) for i in range(1, tasks)])


def time_adds(program, tasks, work):
    schedule = os.path.join(work, f"chain-{tasks}.schl")
    chain_schedule(schedule, tasks)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, f"config-{tasks}"))
    p = d.Program([program, "--activate", "--no-trace", schedule],
                  os.path.join(work, f"program-{tasks}.log"), env=env, cwd=work)
    times = []
    drops = []
    try:
        main_window = p.window(MAIN, timeout=120)
        editor = d.open_by_clicking(p, d.control(main_window, "push button", "Create ..."), "Create schedule",
                                    timeout=120)
        name_box = d.control(editor, "text", "Tasks")
        task = d.control(editor, "push button", "Task")
        for n in range(REPEATS):
            d.grab_focus(name_box)
            d.wait_focus_on(p, name_box, "the task name box", timeout=60)
            d.type_text(f"new task {n}", delay_ms=5)
            d.wait_for(lambda: d.text_of(name_box) == f"new task {n}", "the typed name", timeout=60)
            d.grab_focus(task)
            d.wait_focus_on(p, task, "\"Task\"", timeout=60)
            start = time.monotonic()
            d.press("space")
            d.wait_for(lambda: d.text_of(name_box) == "", "the add to finish", timeout=120, step=0.001)
            times.append((time.monotonic() - start) * 1000)
        first = d.control(editor, "combo box", "First Task")
        d.grab_focus(first)
        d.wait_focus_on(p, first, "\"First Task\"", timeout=60)
        for _ in range(REPEATS):
            start = time.monotonic()
            d.press("alt+Down")
            d.wait_for(lambda: list_shown(editor), "the list to drop down", timeout=120, step=0.001)
            drops.append((time.monotonic() - start) * 1000)
            d.press("Escape")
            d.wait_for(lambda: not list_shown(editor), "the list to close", timeout=60)
    finally:
        p.kill()
    return times, drops


def list_shown(window):
    return any(d.role_of(acc) == pyatspi.ROLE_TABLE and d.is_showing(acc) for acc in d.walk(window))


def main():
    program = sys.argv[1]
    sizes = [int(n) for n in sys.argv[2:]] or [3000, 5000]
    work = tempfile.mkdtemp()
    for tasks in sizes:
        times, drops = time_adds(program, tasks, work)
        print(f"{tasks} tasks: \"Task\" to an idle program, median {statistics.median(times):.0f} ms, "
              f"slowest {max(times):.0f} ms, over {len(times)} adds ({', '.join(f'{t:.0f}' for t in times)} ms)",
              flush=True)
        print(f"{tasks} tasks: Alt+Down to the list shown, median {statistics.median(drops):.0f} ms, "
              f"slowest {max(drops):.0f} ms ({', '.join(f'{t:.0f}' for t in drops)} ms)", flush=True)


if __name__ == "__main__":
    main()
