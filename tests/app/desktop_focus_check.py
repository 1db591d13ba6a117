#!/usr/bin/python3
"""Keyboard focus and stacking on a desktop with a window manager.

The program with announcements of all four categories every 0.3 s:
- ten task names typed into the editor, with real keys only, all reach the
  schedule: no announcement takes the keyboard from the editor;
- "Save" through the chooser under the same announcements saves under the
  typed name, the chooser stays on top while the user types in it;
- after a message box (a refused name) the keyboard is back on the control
  that had it;
- after a message box over the support form the form is on top and has the
  keyboard;
- every dialog stays above the window it belongs to.

    desktop_focus_check.py QUICK_PROGRAM OUT_FOLDER     (inside desktop_session.sh)
"""

import datetime
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import desktop as d  # noqa: E402
import pyatspi  # noqa: E402

MAIN = "Plenwick    version 1.0"
CHOOSER = "Save schedule"
NAMES = ["alpha one", "bravo two", "charlie three", "delta four", "echo five", "foxtrot six",
         "golf seven", "hotel eight", "india nine", "juliet ten"]
CATEGORIES = ["Present tasks", "Past tasks", "Going on tasks", "May going on tasks"]


def four_category_schedule(path):
    """Tasks that are, at the present minute, to begin now, going on, maybe going on and past."""
    now = datetime.datetime.now()
    year = now.year if now >= datetime.datetime(now.year, 1, 9) else now.year - 1
    w = int((now - datetime.datetime(year, 1, 2)).total_seconds() // 60)
    links = [("start", "past", 10),
             ("start", "now0", w), ("start", "now1", w + 1), ("start", "now2", w + 2),
             ("now0", "after", 600), ("now1", "after", 600), ("now2", "after", 600),
             ("start", "going", w - 30), ("going", "after", 600),
             ("start", "may", w - 300), ("start", "bridge", w - 150), ("bridge", "may", 150),
             ("may", "x", 10), ("may", "y", 100)]
    d.write_schedule(path, year, links)


def task_lines(path):
    lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    start, end = lines.index("Basic Element:"), lines.index("Basic Relation:")
    return lines[start + 1:end]


def stacking(pid):
    """The program's client windows, bottom to top (the window manager's stacking list)."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True,
                         text=True).stdout
    ids = [int(x.strip(" ,"), 16) for x in out.split("#")[-1].split(",") if x.strip(" ,")]
    return ids


def above(pid, upper, lower):
    """Whether the window titled `upper` lies above the window titled `lower`."""
    order = stacking(pid)
    # Of the windows with the title, the managed ones; the top-most of each title.
    ups = [order.index(w) for w in d.x_windows_of(upper, pid) if w in order]
    lows = [order.index(w) for w in d.x_windows_of(lower, pid) if w in order]
    return bool(ups) and bool(lows) and max(ups) > max(lows)


class FocusWatch:
    """Samples who holds the keyboard while announcements come and go."""

    def __init__(self, program, expected, what):
        self.program, self.expected, self.what = program, expected, what

    def hold(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            f = self.program.focused()
            if f is not None and f not in self.expected:
                raise d.Failure(f"{d.describe(f)} took the keyboard from {self.what}")
            time.sleep(0.05)


def main(program, out_folder):
    os.makedirs(out_folder, exist_ok=True)
    work = tempfile.mkdtemp()
    schedule = os.path.join(work, "four.schl")
    four_category_schedule(schedule)
    config = os.path.join(work, "config")
    env = dict(os.environ, XDG_CONFIG_HOME=config, HOME=work, ASAN_OPTIONS="detect_leaks=0")
    os.makedirs(os.path.join(work, "bin"))
    with open(os.path.join(work, "bin", "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(work, "bin", "xdg-open"), 0o755)
    env["PATH"] = os.path.join(work, "bin") + ":" + env["PATH"]
    wm = os.environ.get("PLENWICK_WM", "wm")
    shot = lambda name: d.screenshot(os.path.join(out_folder, f"focus-{wm}-{name}.png"))
    p = d.Program([program, schedule], os.path.join(out_folder, f"focus-{wm}-program.log"), env=env, cwd=work)
    pid = p.process.pid
    def checks():
        main_window = p.window(MAIN)
        d.click(d.control(main_window, "page tab", "Option"))
        for category in CATEGORIES:
            d.click(d.control(main_window, "check box", category))
        d.click(d.control(main_window, "push button", "Activate"))
        finished = p.window("Plenwick", role="alert")
        d.wait_focus_on(p, d.control(finished, "push button", "OK"), "the \"Finished\" box's OK")
        d.press("Return")
        p.gone(finished)
        seen = set()
        d.wait_for(lambda: seen.update(w.description.split(":")[0].strip()
                                       for w in p.windows_named("Announcement") if w.description)
                   or len(seen) >= 4, "announcements of all four categories", timeout=30)

        # ---- the editor: ten names typed under announcements --------------------
        editor = d.open_by_clicking(p, d.control(main_window, "push button", "Create ..."), "Create schedule")
        d.wait_for(lambda: above(pid, "Create schedule", MAIN), "the editor above the main window", timeout=5)
        name_box = d.control(editor, "text", "Tasks")
        d.wait_for(lambda: d.has_state(editor, pyatspi.STATE_ACTIVE), "the editor to be the active window")
        d.grab_focus(name_box)  # announcements may cover it: reached through the tree
        d.wait_focus_on(p, name_box, "the task name box")
        watch = FocusWatch(p, {d.editable_text(name_box)}, "the task name box")
        for name in NAMES:
            d.type_text(name, delay_ms=40)
            watch.hold(0.2)
            d.press("Tab", "space", "shift+Tab")
            d.wait_for(lambda: d.text_of(name_box) == "", f"\"{name}\" to be added")
            watch.hold(0.3)
        shot("editor-typed")

        # ---- a refused name: the message box, then the keyboard back where it was --
        d.type_text("(")
        d.press("Tab")
        add = p.focused()
        d.press("space")
        box = p.window("Plenwick", role="alert")
        d.wait_focus_on(p, d.control(box, "push button", "OK"), "the message box's OK")
        d.wait_for(lambda: above(pid, "Plenwick", "Create schedule"), "the message box above the editor", timeout=5)
        d.press("Return")
        p.gone(box)
        d.wait_for(lambda: p.focused() == add, "the keyboard back on \"Add\" after the message box")
        FocusWatch(p, {add}, "\"Add\"").hold(1.0)
        d.press("shift+Tab", "ctrl+a", "BackSpace")

        # ---- Save through the chooser under announcements -------------------------
        saved = os.path.join(work, "typed.schl")
        d.press("Return")
        chooser = p.window(CHOOSER)
        d.wait_for(lambda: d.has_state(chooser, pyatspi.STATE_ACTIVE), "the chooser to take the keyboard")
        # Announcements come and go while the chooser is open: each one goes below it.
        try:
            d.wait_for(lambda: p.windows_named("Announcement") and above(pid, CHOOSER, "Announcement"),
                       "an announcement below the open chooser", timeout=5)
        except d.Failure:
            shot("chooser-covered")
            raise d.Failure("an announcement lies above the open chooser")
        d.type_text(saved, delay_ms=30)
        if not d.has_state(chooser, pyatspi.STATE_ACTIVE):
            raise d.Failure("the chooser lost the keyboard while the user typed")
        shot("chooser")
        d.close_with(p, chooser, "Return", every=1.0)
        d.wait_for(lambda: os.path.exists(saved), "the schedule to be saved")
        missing = [n for n in NAMES if f"{n}(0,0)" not in task_lines(saved)]
        if missing:
            raise d.Failure(f"typed under announcements, {missing} did not reach the schedule: "
                            f"{task_lines(saved)}")
        d.wait_for(lambda: d.has_state(editor, pyatspi.STATE_ACTIVE), "the editor active after the chooser")
        d.press("Escape")
        p.gone(editor)

        # ---- the support form after a message box ---------------------------------
        # The announcements end: the four boxes cleared whenever the main window takes input.
        for category in CATEGORIES:
            box = d.control(main_window, "check box", category)
            def cleared():
                checked = lambda: d.has_state(box, pyatspi.STATE_CHECKED)
                if checked() and d.click_when_sensitive(box):
                    try:
                        d.wait_for(lambda: not checked(), "the click to take", timeout=1)
                    except d.Failure:
                        pass
                return not checked()
            d.wait_for(cleared, f"\"{category}\" cleared", timeout=60, step=0.2)
        d.wait_for(lambda: not p.windows_named("Announcement"), "the last announcement to close")
        form = d.open_by_clicking(p, d.control(main_window, "push button", "Help ?"), "Fennory")
        d.wait_for(lambda: d.has_state(form, pyatspi.STATE_ACTIVE), "the support form to be active")
        d.click(d.control(form, "push button", "Send"))
        box = p.window("Plenwick", role="alert")
        d.press("Return")
        p.gone(box)
        d.wait_for(lambda: d.has_state(form, pyatspi.STATE_ACTIVE),
                   "the support form active after the message box")
        d.wait_for(lambda: above(pid, "Fennory", MAIN), "the support form above the main window")
        shot("support-form")
        d.press("Escape")
        p.gone(form)

    return d.run_checks(f"desktop_focus_check ({wm})", p, checks,
                        os.path.join(out_folder, f"focus-{wm}-failure.png"))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
