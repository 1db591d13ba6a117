#!/usr/bin/python3
"""The program as shipped, end to end on a desktop, as a user works it.

Picks a schedule of 480 tasks through the real file chooser, ticks "Past
tasks", activates with Enter from the check box and answers "Finished" with
Enter; an announcement comes and closes with OK; Enter right after opening
the editor saves through the Save chooser and adds no task; Escape closes
the editor, the viewer (whose list of 479 past tasks shows its scroll bar) and
the support form; "Help ?" opens the HTML pages when the desktop has no
program for the help file; Escape in the main window ends the program with
status 0. Windows and controls are found through the accessibility tree;
screenshots of every window land in OUT_FOLDER.

    end_to_end.py PROGRAM OUT_FOLDER     (inside desktop_session.sh)
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import desktop as d  # noqa: E402
import pyatspi  # noqa: E402

MAIN = "Plenwick    version 1.0"
OPEN_CHOOSER = "Choose schedule"
SAVE_CHOOSER = "Save schedule"


def task_lines(path):
    lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    return lines[lines.index("Basic Element:") + 1:lines.index("Basic Relation:")]


def choose_in_chooser(program, path, title):
    """Types `path` into the open chooser and presses Enter until it takes
    (the chooser's completion may take the first Enter)."""
    chooser = program.window(title)
    d.wait_for(lambda: d.has_state(chooser, pyatspi.STATE_ACTIVE), "the chooser to take the keyboard")
    d.type_text(path, delay_ms=15)
    d.close_with(program, chooser, "Return")


def main(program, out_folder):
    os.makedirs(out_folder, exist_ok=True)
    work = tempfile.mkdtemp()
    schedule = os.path.join(work, "four-hundred-eighty.schl")
    with open(schedule, "w") as f:
        f.write("2000\nmap configuration\nBasic Element:\n")
        f.writelines(f"task {i:03d}(0,0)\n" for i in range(480))
        f.write("Basic Relation:\n")
        f.writelines(f"(task {i - 1:03d},task {i:03d})={{60}}\n" for i in range(1, 480))
    # A desktop without a program for the help file: a stand-in xdg-open
    # records what it is asked to open and opens only the HTML pages.
    opened = os.path.join(work, "opened")
    os.makedirs(os.path.join(work, "bin"))
    with open(os.path.join(work, "bin", "xdg-open"), "w") as f:
        f.write(f'#!/bin/sh\necho "$1" >> "{opened}"\ncase "$1" in *.html) exit 0 ;; *) exit 3 ;; esac\n')
    os.chmod(os.path.join(work, "bin", "xdg-open"), 0o755)
    env = dict(os.environ, PATH=os.path.join(work, "bin") + ":" + os.environ["PATH"],
               XDG_CONFIG_HOME=os.path.join(work, "config"), ASAN_OPTIONS="detect_leaks=0")
    shot = lambda name: d.screenshot(os.path.join(out_folder, f"{name}.png"))
    p = d.Program([program], os.path.join(out_folder, "end-to-end-program.log"), env=env, cwd=work)
    def checks():
        main_window = p.window(MAIN)
        d.click(d.control(main_window, "push button", "Schedule..."))
        choose_in_chooser(p, schedule, OPEN_CHOOSER)
        path_box = d.control(main_window, "text", "Settings: schedule file")
        d.wait_for(lambda: d.text_of(path_box) == schedule, "the chosen path in the path box")

        d.click(d.control(main_window, "page tab", "Option"))
        past = d.control(main_window, "check box", "Past tasks")
        d.click(past)
        d.wait_focus_on(p, past, "\"Past tasks\"")
        shot("main-window")
        d.press("Return")  # "Activate", the default button
        finished = p.window("Plenwick", role="alert")
        d.wait_focus_on(p, d.control(finished, "push button", "OK"), "the \"Finished\" box's OK")
        d.press("Return")
        p.gone(finished)

        announcement = d.wait_for(
            lambda: next((w for w in p.windows_named("Announcement") if "task" in w.description), None),
            "an announcement of past tasks", timeout=30)
        shot("announcement")
        d.click(d.control(announcement, "push button", "OK"))
        p.gone(announcement)

        # "Create ...", then Enter at once: "Save" runs; no task is added.
        editor = d.open_by_clicking(p, d.control(main_window, "push button", "Create ..."), "Create schedule")
        d.wait_for(lambda: d.has_state(editor, pyatspi.STATE_ACTIVE), "the editor to be active")
        d.wait_focus_on(p, d.control(editor, "combo box", "First Task"), "the editor's first field")
        d.press("Return")
        saved = os.path.join(work, "saved.schl")
        choose_in_chooser(p, saved, SAVE_CHOOSER)
        d.wait_for(lambda: os.path.exists(saved), "the editor to save")
        if len(task_lines(saved)) != 480:
            raise d.Failure(f"Enter in the editor changed the tasks: {len(task_lines(saved))} saved")
        if "(0,0)" in task_lines(saved):
            raise d.Failure("the saved file holds a task with an empty name")
        day = d.control(editor, "combo box", "Day")
        d.grab_focus(day)
        d.wait_focus_on(p, day, "the Day box")
        d.type_text("1491308")
        d.wait_for(lambda: d.text_of(day) == "1491308", "the seven-digit day count")
        shot("editor")
        d.close_with(p, editor, "Escape")

        # "View ...", "Finished": 480 names, more than the list shows; its scroll bar is shown.
        viewer = d.open_by_clicking(p, d.control(main_window, "push button", "View ..."), "Listing all tasks")
        d.click(d.control(viewer, "push button", "Finished"))
        listed = d.control(viewer, "table", "Finished")
        # Every task but the first, which stands at minute 0 (its state cannot be told).
        rows = lambda: listed.queryTable().nRows
        try:
            d.wait_for(lambda: rows() == 479, "479 names in the list")
        except d.Failure:
            raise d.Failure(f"the list shows {rows()} names, not 479")
        def scroll_bar_shown():
            for acc in d.walk(viewer):
                if d.role_of(acc) == pyatspi.ROLE_SCROLL_BAR and d.is_showing(acc):
                    _, _, w, h = d.extents(acc)
                    if h > w > 0:
                        return True
            return False
        d.wait_for(scroll_bar_shown, "the list's scroll bar")
        shot("viewer")
        d.close_with(p, viewer, "Escape")

        # "Help ?": no program for Plenwick.chm, so the HTML pages; then the support form.
        form = d.open_by_clicking(p, d.control(main_window, "push button", "Help ?"), "Fennory")
        d.wait_for(lambda: os.path.exists(opened) and "index.html" in open(opened).read(),
                   "the HTML help pages to be opened")
        asked = open(opened).read().split()
        if not asked[0].endswith("Plenwick.chm") or not asked[-1].endswith("help/index.html"):
            raise d.Failure(f"\"Help ?\" asked the desktop to open {asked}")
        shot("support-form")
        d.close_with(p, form, "Escape")

        # Escape in the main window ends the program.
        def ended():
            if p.process.poll() is None:
                d.press("Escape")
                time.sleep(0.3)
            return p.process.poll() is not None
        d.wait_for(ended, "Escape to end the program", timeout=40, step=0.1)
        if p.process.returncode != 0:
            raise d.Failure(f"the program ended with status {p.process.returncode}")

    return d.run_checks("end_to_end", p, checks, os.path.join(out_folder, "failure.png"))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
