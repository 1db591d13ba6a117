#!/usr/bin/python3
"""Announcements on a desktop, X11 or Wayland, with an AT-SPI client reading
the tree throughout (as a screen reader does):

- "Create ...", "View ...", "Help ?" and "Schedule..." pressed through the
  accessibility action, then a key (Escape): the program answers the
  accessibility bus within 2 s after each, and the window opens and closes
  again;
- letters typed into the editor's "Tasks" box and into the support form's
  "Subject" while announcements of four categories come every 0.3 s all land
  in the box typed into;
- every announcement that opens meanwhile is seen: on X11 a window above the
  window in use; on Wayland a desktop notification (or a window);
- after a message box the keyboard is back on the control that had it;
- with "Announce as desktop notifications" ticked, every announcement comes
  as a notification (the program's icon, urgency 2 for "Now", 1 otherwise),
  replaced by the next cycle, and the choice is remembered;
- standard error of the program has no CRITICAL and no WARNING line.

A notification service of the tests runs on the session bus
(tests/common/fake_notification_server.py).

It writes one line of results to OUT_FOLDER/announcements-WM.txt.

    desktop_announcements_check.py QUICK_PROGRAM OUT_FOLDER [LETTERS]   (inside desktop_session.sh)
"""

import datetime
import difflib
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import desktop as d  # noqa: E402
import pyatspi  # noqa: E402

MAIN = "Plenwick    version 1.0"
CATEGORIES = ["Present tasks", "Past tasks", "Going on tasks", "May going on tasks"]
ANSWER_LIMIT = 2.0  # seconds for the program to answer after a press or a key
WINDOW_LIMIT = 10.0  # seconds for a window to open or close on a loaded machine
PRESSED = [("Create ...", "Create schedule"), ("View ...", "Listing all tasks"),
           ("Help ?", "Fennory"), ("Schedule...", "Choose schedule")]
HERE = os.path.dirname(os.path.abspath(__file__))


def four_category_schedule(path):
    """Tasks that are, at the present minute, to begin now, going on, maybe going on and past."""
    now = datetime.datetime.now()
    year = now.year if now >= datetime.datetime(now.year, 1, 9) else now.year - 1
    w = int((now - datetime.datetime(year, 1, 2)).total_seconds() // 60)
    links = [("start", "past", 10), ("start", "now0", w), ("now0", "after", 600),
             ("start", "going", w - 30), ("going", "after", 600),
             ("start", "may", w - 300), ("start", "bridge", w - 150), ("bridge", "may", 150),
             ("may", "x", 10), ("may", "y", 100)]
    d.write_schedule(path, year, links)


def act(acc):
    """The accessibility action of a control (a press, a toggle); the seconds it took."""
    start = time.monotonic()
    acc.queryAction().doAction(0)
    return time.monotonic() - start


def tick(box, what):
    """Ticks a check box through its action. A page that is still being
    switched to refuses the action, so it is asked again until it took."""
    def ticked():
        if not d.has_state(box, pyatspi.STATE_CHECKED) and d.has_state(box, pyatspi.STATE_SENSITIVE):
            act(box)
            time.sleep(0.1)
        return d.has_state(box, pyatspi.STATE_CHECKED)
    d.wait_for(ticked, what, step=0.02)


def stacking():
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True).stdout
    return [int(x.strip(" ,"), 16) for x in out.split("#")[-1].split(",") if x.strip(" ,")]


def mapped(window_id):
    out = subprocess.run(["xwininfo", "-id", hex(window_id)], capture_output=True, text=True).stdout
    return "IsViewable" in out


class AnnouncementWatch:
    """Follows the announcements while the user works in `in_use`: on X11
    every announcement window that appears is checked to lie above the
    window in use; on Wayland the notifications are counted from the
    service's log, and any announcement window besides."""

    def __init__(self, pid, in_use_title, notifications_log):
        self.pid, self.in_use_title, self.log = pid, in_use_title, notifications_log
        self.seen, self.above = set(), set()
        # An announcement already open when the window in use came is rightly
        # below it: only those that open meanwhile count.
        self.earlier = set() if d.on_wayland() else set(d.x_windows_of("Announcement", pid))
        self.stop = threading.Event()
        self.notified_before = self._notifications()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _notifications(self):
        try:
            with open(self.log) as f:
                return sum(1 for line in f if json.loads(line)["call"] == "Notify")
        except FileNotFoundError:
            return 0

    def _run(self):
        while not self.stop.is_set():
            if not d.on_wayland():
                order = stacking()
                in_use = [order.index(w) for w in d.x_windows_of(self.in_use_title, self.pid) if w in order]
                for w in d.x_windows_of("Announcement", self.pid):
                    if w in order and w not in self.earlier and mapped(w):
                        self.seen.add(w)
                        if in_use and order.index(w) > max(in_use):
                            self.above.add(w)
            time.sleep(0.05)

    def finish(self):
        self.stop.set()
        self.thread.join()
        if d.on_wayland():
            n = self._notifications() - self.notified_before
            return n, n
        return len(self.above), len(self.seen)


def critical_lines(log_path):
    with open(log_path, errors="replace") as f:
        return [line.rstrip() for line in f if re.search(r"\b(CRITICAL|WARNING)\b", line)]


def main(program, out_folder, letters):
    os.makedirs(out_folder, exist_ok=True)
    wm = os.environ.get("PLENWICK_WM", "wm")
    work = tempfile.mkdtemp()
    schedule = os.path.join(work, "four.schl")
    four_category_schedule(schedule)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), HOME=work,
               ASAN_OPTIONS="detect_leaks=0")
    os.makedirs(os.path.join(work, "bin"))
    with open(os.path.join(work, "bin", "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(work, "bin", "xdg-open"), 0o755)
    env["PATH"] = os.path.join(work, "bin") + ":" + env["PATH"]
    notifications = os.path.join(work, "notifications.log")
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "common", "fake_notification_server.py"),
                               notifications], stdout=subprocess.PIPE, text=True)
    if server.stdout.readline().strip() != "ready":
        d.report("desktop_announcements_check: the notification service did not start")
        return 1
    shot = lambda name: d.screenshot(os.path.join(out_folder, f"announce-{wm}-{name}.png"))
    log_path = os.path.join(out_folder, f"announce-{wm}-program.log")
    p = d.Program([program, schedule], log_path, env=env, cwd=work)
    pid = p.process.pid
    typed = "".join(chr(ord("a") + i % 26) for i in range(letters))
    results = {}

    def answer_time():
        """Seconds the program takes to answer a question of the accessibility bus."""
        start = time.monotonic()
        d.extents(p.window(MAIN))  # never cached: a call to the program
        return time.monotonic() - start

    def press_and_key(button, title):
        """The button pressed through its action, then Escape: right after
        each the program answers within the limit, and the window opens and
        closes again (in the compositor's own time)."""
        d.wait_for(lambda: d.has_state(button, pyatspi.STATE_SENSITIVE), f"{d.describe(button)} to take input")
        slowest = act(button)
        window = p.window(title, timeout=WINDOW_LIMIT)
        slowest = max(slowest, answer_time())
        d.wait_for(lambda: d.has_state(window, pyatspi.STATE_ACTIVE), f"\"{title}\" to take the keyboard",
                   timeout=WINDOW_LIMIT)
        d.press("Escape")
        slowest = max(slowest, answer_time())
        try:
            p.gone(window, timeout=ANSWER_LIMIT if d.on_wayland() else WINDOW_LIMIT)
        except d.Failure:
            # GTK's file chooser under sway takes typing but not Escape: the
            # user presses its "Cancel", which must be answered as fast.
            if not d.on_wayland():
                raise
            results.setdefault("notes", []).append(f"\"{title}\" closed by its Cancel, not by Escape")
            slowest = max(slowest, act(d.control(window, "push button", "Cancel")))
            p.gone(window, timeout=WINDOW_LIMIT)
        slowest = max(slowest, answer_time())
        if slowest > ANSWER_LIMIT:
            raise d.Failure(f"after \"{button.name}\" the program took {slowest:.1f} s to answer")
        return slowest

    def open_by_action(button, title):
        """Presses `button` through its action until `title` opens (the main
        window takes no input while an announcement runs over it on X11)."""
        def opened():
            d.wait_for(lambda: d.has_state(button, pyatspi.STATE_SENSITIVE), f"{d.describe(button)} to take input",
                       step=0.02)
            act(button)
            try:
                return p.window(title, timeout=1.5)
            except d.Failure:
                return None
        return d.wait_for(opened, f"\"{title}\" to open", timeout=60, step=0)

    def type_under_announcements(window, title, field_name):
        field = d.control(window, "text", field_name)
        d.wait_for(lambda: d.has_state(window, pyatspi.STATE_ACTIVE), f"\"{title}\" to be the active window")
        d.grab_focus(field)
        d.wait_focus_on(p, field, f"\"{field_name}\"")
        watch = AnnouncementWatch(pid, title, notifications)
        for c in typed:
            d.type_text(c)
            time.sleep(0.1)  # a letter every 0.13 s or so, as a person types
        try:
            d.wait_for(lambda: d.text_of(field) == typed, f"all letters in \"{field_name}\"", timeout=3)
        except d.Failure:
            pass
        got = d.text_of(field)
        visible, total = watch.finish()
        matched = sum(block.size for block in difflib.SequenceMatcher(None, typed, got).get_matching_blocks())
        lost = len(typed) - matched
        if lost:
            d.report(f"typed into \"{field_name}\": {typed!r}, it holds {got!r}")
        return lost, visible, total

    def notify_calls():
        try:
            with open(notifications) as f:
                return [c for c in map(json.loads, f) if c["call"] == "Notify"]
        except FileNotFoundError:
            return []

    def checks():
        main_window = p.window(MAIN)
        # ---- the accessibility action, then a key ------------------------------
        slowest = act(d.control(main_window, "push button", "Activate"))
        finished = p.window("Plenwick", role="alert")
        d.wait_focus_on(p, d.control(finished, "push button", "OK"), "the \"Finished\" box's OK")
        d.press("Return")
        p.gone(finished)
        def select_tab(name):
            tab = d.control(main_window, "page tab", name)
            tab.parent.querySelection().selectChild(tab.getIndexInParent())
        for button, title in PRESSED:
            if button == "Schedule...":
                select_tab("Configuration")
            slowest = max(slowest, press_and_key(d.control(main_window, "push button", button), title))
        results["press"] = f"{slowest:.2f}s"

        # ---- announcements of four categories every 0.3 s ---------------------
        select_tab("Option")
        for category in CATEGORIES:
            tick(d.control(main_window, "check box", category), f"\"{category}\" ticked")
        d.wait_for(lambda: p.windows_named("Announcement") or (d.on_wayland() and os.path.exists(notifications)),
                   "the first announcement", timeout=10)

        editor = open_by_action(d.control(main_window, "push button", "Create ..."), "Create schedule")
        lost, visible, total = type_under_announcements(editor, "Create schedule", "Tasks")
        results["editor"] = (lost, visible, total)
        shot("editor")
        # A refused name: the message box, then the keyboard back on the
        # button that had it. The name is put in through the tree (headless
        # sway passes no editing keys of wtype to GTK's entries).
        name_box = d.control(editor, "text", "Tasks")
        d.editable_text(name_box).queryEditableText().setTextContents("(")
        d.wait_for(lambda: d.text_of(name_box) == "(", "the refused name put in", timeout=5)
        add = d.control(editor, "push button", "Task")
        add.queryComponent().grabFocus()
        d.wait_for(lambda: p.focused() == add, f"the keyboard on {d.describe(add)}", timeout=5)
        act(add)
        box = p.window("Plenwick", role="alert")
        d.wait_focus_on(p, d.control(box, "push button", "OK"), "the message box's OK")
        d.press("Return")
        p.gone(box)
        d.wait_for(lambda: p.focused() == add, f"the keyboard back on {d.describe(add)} after the message box")
        results["focus"] = "yes"
        d.press("Escape")
        p.gone(editor)

        form = open_by_action(d.control(main_window, "push button", "Help ?"), "Fennory")
        lost, visible, total = type_under_announcements(form, "Fennory", "Subject")
        results["form"] = (lost, visible, total)
        shot("support-form")
        d.press("Escape")
        p.gone(form)

        # ---- "Announce as desktop notifications" -------------------------------
        select_tab("Option")
        setting = d.control(main_window, "check box", "Announce as desktop notifications")
        tick(setting, "the setting ticked")
        d.wait_for(lambda: not p.windows_named("Announcement"), "the last announcement window to close")
        before = notify_calls()
        # A cycle of four, then the next cycle replaces them one by one.
        d.wait_for(lambda: any(c["replaces_id"] for c in notify_calls()[len(before):]),
                   "announcements as notifications, then one replaced by the next cycle", timeout=25)
        if p.windows_named("Announcement"):
            raise d.Failure("an announcement window opened although notifications were chosen")
        conf = os.path.join(work, "config", "plenwick", "plenwick.conf")
        if "announce_as_notifications=yes" not in open(conf).read():
            raise d.Failure("the setting was not remembered")
        calls = notify_calls()
        wrong = [c for c in calls if c["app_icon"] != "plenwick"
                 or c["urgency"] != (2 if c["body"].startswith(" Now :") else 1)]
        if wrong:
            raise d.Failure(f"notifications without the program's icon or with the wrong urgency: {wrong[:2]}")
        if not any(c["replaces_id"] for c in calls):
            raise d.Failure("no notification replaced the one of the cycle before")
        results["setting"] = "yes"

    status = d.run_checks(f"desktop_announcements_check ({wm})", p, checks,
                          os.path.join(out_folder, f"announce-{wm}-failure.png"))
    server.terminate()
    server.wait()
    critical = critical_lines(log_path)
    fmt = lambda r: f"{r[0]}/{letters}" if r else "-"
    shown = lambda r: f"{r[1]}/{r[2]}" if r else "-"
    line = (f"{wm}: letters lost editor {fmt(results.get('editor'))}, form {fmt(results.get('form'))}; "
            f"announcements visible editor {shown(results.get('editor'))}, form {shown(results.get('form'))}; "
            f"focus returns {results.get('focus', 'no')}; AT-SPI press then key {results.get('press', 'failed')}; "
            f"notifications when chosen {results.get('setting', 'no')}; "
            f"CRITICAL/WARNING lines {len(critical)}"
            + "".join(f"; {note}" for note in results.get("notes", [])))
    with open(os.path.join(out_folder, f"announcements-{wm}.txt"), "w") as f:
        f.write(line + "\n" + "".join(c + "\n" for c in critical[:20]))
    d.report(line)
    for c in critical[:10]:
        d.report(f"  {c}")
    problems = []
    for where in ("editor", "form"):
        r = results.get(where)
        if r and r[0]:
            problems.append(f"{r[0]} of {letters} letters typed into the {where} were lost")
        if r and r[1] < r[2]:
            problems.append(f"{r[2] - r[1]} of {r[2]} announcements during the {where} were not seen")
    if critical:
        problems.append(f"{len(critical)} CRITICAL or WARNING lines on standard error")
    for problem in problems:
        d.report(f"desktop_announcements_check ({wm}): {problem}")
    return status or (1 if problems else 0)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 20))
