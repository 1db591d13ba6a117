#!/usr/bin/python3
"""The resident program never stands in its own way:
- `--activate` (as at login) shows no "Finished" box: the outcome goes to
  standard error and a desktop notification, and the announcements come at
  once; "Activate" pressed in the window keeps its box, and the
  announcements wait until it is closed;
- the editor closes at once on Escape when nothing changed, and asks "Save
  the changes to the schedule?" (Save, Discard, Cancel) when something did;
- a later start handed over while the editor is open waits until it closes,
  then chooses and activates its file, and the launcher's startup ID reaches
  the main window;
- a cancelled "Schedule..." keeps the remembered file;
- the main window comes back where it was left, within the screen;
- a start while the program closes runs on its own.

    resident_requests_check.py PROGRAM EXAMPLE_FILE OTHER_FILE OUT_FOLDER   (inside desktop_session.sh)
"""

import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import desktop as d  # noqa: E402
import pyatspi  # noqa: E402

MAIN = "Plenwick    version 1.0"
OPEN_CHOOSER = "Choose schedule"
QUESTION = "Save the changes to the schedule?"
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
HERE = os.path.dirname(os.path.abspath(__file__))


def run(program, *args, env=ENV):
    return subprocess.run([program, *args], capture_output=True, text=True, env=env, timeout=60)


class Notifications:
    """The fake notification server of the session and what it was shown."""

    def __init__(self, log_path):
        self.log_path = log_path
        self.server = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "common", "fake_notification_server.py"), log_path],
                                       stdout=subprocess.PIPE, text=True)
        if self.server.stdout.readline().strip() != "ready":
            raise d.Failure("the fake notification server did not start")

    def shown(self):
        if not os.path.exists(self.log_path):
            return []
        return [n for n in map(json.loads, open(self.log_path).read().splitlines()) if n["call"] == "Notify"]

    def stop(self):
        self.server.terminate()
        self.server.wait()


def alerts(p):
    """Message boxes and questions (the announcements are alerts too)."""
    return [w for w in p.windows() if d.role_of(w) == d.ROLE_NAMES["alert"] and d.name_of(w) == "Plenwick"]


def announcements(p):
    return p.windows_named("Announcement")


def close_announcements(p):
    for w in announcements(p):
        try:
            d.click(d.control(w, "push button", "OK", timeout=2))
            p.gone(w)
        except d.Failure:
            pass


def x_geometry(pid):
    """The main window's place on the screen, as the X server has it."""
    ids = d.x_windows_of(MAIN, pid)
    if not ids:
        raise d.Failure("the main window has no X window")
    out = subprocess.run(["xdotool", "getwindowgeometry", str(ids[0])], capture_output=True, text=True).stdout
    x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", out).groups())
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", out).groups())
    return ids[0], x, y, w, h


def startup_id_of(window_id):
    out = subprocess.run(["xprop", "-id", str(window_id), "_NET_STARTUP_ID"], capture_output=True, text=True).stdout
    m = re.search(r'= "(.*)"', out)
    return m.group(1) if m else None


def main(program, example, other, out_folder):
    os.makedirs(out_folder, exist_ok=True)
    example, other = os.path.abspath(example), os.path.abspath(other)
    conf_folder = os.path.join(os.environ["XDG_CONFIG_HOME"], "plenwick")
    conf = os.path.join(conf_folder, "plenwick.conf")
    os.makedirs(conf_folder, exist_ok=True)
    # The examples' tasks lie in the past: "Past tasks" announces them.
    with open(conf, "w") as f:
        f.write(f"schedule={example}\nannounce_past=yes\n")
    notifications = Notifications(os.path.join(out_folder, "resident-requests-notifications.log"))
    shot = lambda name: d.screenshot(os.path.join(out_folder, f"resident-requests-{name}.png"))
    log = os.path.join(out_folder, "resident-requests-program.log")
    left_at = []  # where the window was left on the screen (its client area)
    p = d.Program([program, "--no-trace", "--activate"], log, env=ENV)

    def checks():
        main_window = p.window(MAIN)
        path_box = d.control(main_window, "text", "Settings: schedule file")

        # --activate: no box, the announcements at once, the outcome told.
        d.wait_for(lambda: announcements(p), "an announcement after --activate", timeout=30)
        shot("activated-at-start")
        if alerts(p):
            raise d.Failure("--activate showed a message box")
        d.wait_for(lambda: any(n["summary"] == "Plenwick" and n["body"] == "Finished" and n["app_icon"] == "plenwick"
                               for n in notifications.shown()), "the \"Finished\" notification")
        d.wait_for(lambda: "plenwick: Finished\n" in open(log).read(), "\"Finished\" on standard error")
        close_announcements(p)

        # "Activate" in the window: its box, and no announcement until it closes.
        d.wait_for(lambda: d.click_when_sensitive(d.control(main_window, "push button", "Activate")),
                   "\"Activate\" to take a click")
        finished = p.window("Plenwick", role="alert", timeout=30)
        if not any(d.name_of(a) == "Finished" for a in d.walk(finished)):
            raise d.Failure("\"Activate\" did not say \"Finished\"")
        time.sleep(3)  # an announcement would come at once
        if announcements(p):
            raise d.Failure("an announcement came while \"Finished\" waited for OK")
        told = len(notifications.shown())
        d.click(d.control(finished, "push button", "OK"))
        p.gone(finished)
        d.wait_for(lambda: announcements(p), "an announcement once \"Finished\" was closed", timeout=30)
        if len(notifications.shown()) != told:
            raise d.Failure("\"Activate\" in the window also sent a notification")
        close_announcements(p)

        # The editor: nothing changed closes at once; a change asks first.
        create = d.control(main_window, "push button", "Create ...")
        editor = d.open_by_clicking(p, create, "Create schedule")
        d.wait_for(lambda: d.has_state(editor, pyatspi.STATE_ACTIVE), "the editor to be active")
        d.press("Escape")
        p.gone(editor)
        if alerts(p):
            raise d.Failure("the editor asked although nothing had changed")
        editor = d.open_by_clicking(p, create, "Create schedule")
        name = d.control(editor, "text", "Tasks")
        d.grab_focus(name)
        d.wait_focus_on(p, name, "the task name box")
        d.type_text("fold")
        d.wait_for(lambda: d.text_of(name) == "fold", "the typed task name")
        d.click(d.control(editor, "push button", "Task"))
        d.wait_for(lambda: d.text_of(name) == "", "the task added")

        def ask():
            d.wait_for(lambda: d.has_state(editor, pyatspi.STATE_ACTIVE), "the editor to hold the keyboard")

            def asked():
                # A key may land before the window manager has handed the
                # keyboard over: pressed again until the question shows.
                if not alerts(p):
                    d.press("Escape")
                    time.sleep(0.5)
                return next(iter(alerts(p)), None)
            question = d.wait_for(asked, "the editor's question", step=0.1)
            if not any(d.name_of(a) == QUESTION for a in d.walk(question)):
                raise d.Failure(f"the editor did not ask \"{QUESTION}\"")
            for button in ("Save", "Discard", "Cancel"):
                d.control(question, "push button", button)
            return question

        question = ask()
        shot("editor-question")
        d.click(d.control(question, "push button", "Cancel"))
        p.gone(question)
        if editor not in p.windows():
            raise d.Failure("Cancel closed the editor")
        question = ask()
        d.click(d.control(question, "push button", "Discard"))
        p.gone(question)
        p.gone(editor)

        # A later start while the editor is open waits for it.
        editor = d.open_by_clicking(p, create, "Create schedule")
        told = len(notifications.shown())
        token = "plenwick-test-launcher-1_TIME0"
        later = run(program, "--activate", other, env=dict(ENV, DESKTOP_STARTUP_ID=token))
        if later.returncode != 0 or later.stdout or later.stderr:
            raise d.Failure(f"the later start: status {later.returncode}: {later.stdout}{later.stderr}")
        time.sleep(2)  # a request carried out at once would show by now
        if d.text_of(path_box) != example or len(notifications.shown()) != told:
            raise d.Failure("the later start's request was carried out under the editor")
        shot("request-waits-for-editor")
        d.press("Escape")
        p.gone(editor)
        d.wait_for(lambda: d.text_of(path_box) == other, "the later start's file chosen after the editor closed")
        d.wait_for(lambda: len(notifications.shown()) > told and notifications.shown()[-1]["body"] == "Finished",
                   "the later start's activation told", timeout=30)
        window_id = x_geometry(p.process.pid)[0]
        d.wait_for(lambda: startup_id_of(window_id) == token, "the launcher's startup ID on the main window")
        close_announcements(p)

        # A cancelled "Schedule..." keeps the remembered file.
        d.wait_for(lambda: f"schedule={other}\n" in open(conf).read(), "the later start's file remembered")
        d.wait_for(lambda: d.click_when_sensitive(d.control(main_window, "push button", "Schedule...")),
                   "\"Schedule...\" to take a click")
        chooser = p.window(OPEN_CHOOSER)
        d.wait_for(lambda: d.has_state(chooser, pyatspi.STATE_ACTIVE), "the chooser to take the keyboard")
        d.press("Escape")
        p.gone(chooser)
        d.wait_for(lambda: d.text_of(path_box) == "", "the path box emptied by the cancel")
        if f"schedule={other}\n" not in open(conf).read():
            raise d.Failure(f"the cancel changed the remembered file: {open(conf).read()}")

        # The window's place is remembered when it closes.
        close_announcements(p)
        wid, _, _, _, _ = x_geometry(p.process.pid)
        subprocess.run(["xdotool", "windowmove", "--sync", str(wid), "150", "120"], check=False)
        left_at[:] = x_geometry(p.process.pid)[1:3]
        d.wait_for(lambda: d.click_when_sensitive(d.control(main_window, "push button", "Hide")),
                   "\"Hide\" to take a click")
        if p.end() != 0:
            raise d.Failure("the program did not end well")
        kept = re.search(r"^window=(-?\d+),(-?\d+),(\d+),(\d+)$", open(conf).read(), re.M)
        if kept is None:
            raise d.Failure(f"the window's place was not remembered: {open(conf).read()}")

    status = d.run_checks("resident_requests", p, checks, os.path.join(out_folder, "resident-requests-failure.png"))
    if status != 0:
        notifications.stop()
        return status

    # Back where it was left.
    text = open(conf).read()
    left = re.search(r"^window=(.*)$", text, re.M).group(1)
    p = d.Program([program, "--no-trace"], os.path.join(out_folder, "resident-requests-restart.log"), env=ENV)

    def restart():
        p.window(MAIN)
        d.wait_for(lambda: list(x_geometry(p.process.pid)[1:3]) == left_at,
                   f"the window where it was left, at {left_at} (remembered {left}), "
                   f"not at {x_geometry(p.process.pid)[1:3]}")
        # A start while the program closes runs on its own.
        d.click(d.control(p.window(MAIN), "push button", "Hide"))
        second = d.Program([program, "--no-trace", example],
                           os.path.join(out_folder, "resident-requests-second.log"), env=ENV)
        try:
            if p.end() != 0:
                raise d.Failure("the program did not end well")
            second.window(MAIN)
            path_box = d.control(second.window(MAIN), "text", "Settings: schedule file")
            d.wait_for(lambda: d.text_of(path_box) == example, "the start during the closing to run on its own")
        finally:
            second.kill()

    status = d.run_checks("resident_requests_restart", p, restart,
                          os.path.join(out_folder, "resident-requests-failure.png"))
    if status != 0:
        notifications.stop()
        return status

    # Left beyond the screen: it comes back within it.
    with open(conf, "w") as f:
        f.write(text.replace(f"window={left}", "window=5000,4000," + ",".join(left.split(",")[2:])))
    p = d.Program([program, "--no-trace"], os.path.join(out_folder, "resident-requests-off-screen.log"), env=ENV)

    def off_screen():
        p.window(MAIN)
        screen_w, screen_h = map(int, subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                                     text=True).stdout.split())
        def within():
            _, x, y, w, h = x_geometry(p.process.pid)
            return 0 <= x and 0 <= y and x + w <= screen_w and y + h <= screen_h
        d.wait_for(within, f"the window within the screen (left at {left}), not at {x_geometry(p.process.pid)[1:]}")
        shot("back-within-the-screen")

    status = d.run_checks("resident_requests_off_screen", p, off_screen,
                          os.path.join(out_folder, "resident-requests-failure.png"))
    notifications.stop()
    return status


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
