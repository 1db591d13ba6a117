#!/usr/bin/python3
"""What a screen reader finds in every window of the program.

Opens each window as a user would (the main window on both pages, the
"Finished" box, an announcement, the viewer, the editor, the support form),
writes its accessible tree to OUT_FOLDER/accessible-tree.txt and fails on a
window that is not exposed as a dialog or an alert, and on a focusable
control without a meaningful name. Checks the alerts' descriptions, the
viewer's list name and the tab order of each window on the way.

    accessible_tree_check.py PROGRAM OUT_FOLDER     (inside desktop_session.sh)
"""

import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import desktop as d  # noqa: E402
import pyatspi  # noqa: E402

MAIN = "Plenwick    version 1.0"


def meaningful(name):
    return bool(re.search(r"\w", name)) and "&" not in name and not name.rstrip().endswith(":")


class TreeReport:
    def __init__(self, path):
        self.out = open(path, "w")
        self.focusable = 0
        self.unnamed = []
        self.roles = {}
        self.orders = {}

    def window(self, title, window, expected_role):
        role = window.getRoleName()
        self.roles[title] = role
        self.out.write(f"== {title}: {role} \"{d.name_of(window)}\""
                       f" description \"{window.description}\"\n")
        if d.role_of(window) != d.ROLE_NAMES[expected_role]:
            raise d.Failure(f"{title} is exposed as a {role}, not as a {expected_role}")
        order = []
        for acc in d.walk(window):
            if acc is window:
                continue
            states = d.states_of(acc)
            focusable = states is not None and states.contains(pyatspi.STATE_FOCUSABLE) \
                and states.contains(pyatspi.STATE_SHOWING)
            depth = 0
            parent = acc
            while parent is not None and parent != window:
                parent = parent.parent
                depth += 1
            mark = "*" if focusable else " "
            relations = [r.getRelationType().value_nick for r in acc.getRelationSet()]
            self.out.write(f"{mark} {'  ' * depth}{acc.getRoleName()} \"{d.name_of(acc)}\""
                           f"{' ' + ','.join(relations) if relations else ''}\n")
            if focusable:
                self.focusable += 1
                order.append(d.name_of(acc))
                if not meaningful(d.name_of(acc)):
                    self.unnamed.append(f"{title}: {acc.getRoleName()} \"{d.name_of(acc)}\"")
        self.orders[title] = order
        self.out.flush()

    def finish(self):
        self.out.write(f"\nfocusable controls: {self.focusable}, without a meaningful name: "
                       f"{len(self.unnamed)}\n")
        for title, role in self.roles.items():
            self.out.write(f"window {title}: {role}\n")
        self.out.close()


def focusable_names(window):
    return [d.name_of(a) for a in d.walk(window)
            if a is not window and d.has_state(a, pyatspi.STATE_FOCUSABLE) and d.is_showing(a)]


def expect_order(report, title, names):
    order = []
    for n in report.orders[title]:  # a control and the focusable part inside it count once
        if n in names and (not order or order[-1] != n):
            order.append(n)
    if order != names:
        raise d.Failure(f"the controls of {title} are not in reading order: {order}, not {names}")


def tab_walk(program, window, count):
    """The names of the controls the keyboard visits with Tab, from the first focus on."""
    visited = [d.name_of(program.focused())]
    for _ in range(count):
        before = program.focused()
        d.press("Tab")
        d.wait_for(lambda: program.focused() not in (None, before), "Tab to move the focus")
        visited.append(d.name_of(program.focused()))
    return visited


def main(program, out_folder):
    os.makedirs(out_folder, exist_ok=True)
    work = tempfile.mkdtemp()
    schedule = os.path.join(work, "past.schl")
    with open(schedule, "w") as f:
        f.write("2000\nmap configuration\nBasic Element:\nwash(0,0)\ndry(0,0)\n"
                "Basic Relation:\n(wash,dry)={90}\n")
    # A desktop without a program for the help file: the HTML pages are "opened".
    os.makedirs(os.path.join(work, "bin"))
    opener = os.path.join(work, "bin", "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(opener, 0o755)
    env = dict(os.environ, PATH=os.path.join(work, "bin") + ":" + os.environ["PATH"],
               ASAN_OPTIONS="detect_leaks=0")
    report = TreeReport(os.path.join(out_folder, "accessible-tree.txt"))
    p = d.Program([program, schedule], os.path.join(out_folder, "accessible-tree-program.log"),
                  env=env, cwd=work)
    def checks():
        main_window = p.window(MAIN)
        report.window("main window, Configuration page", main_window, "dialog")
        expect_order(report, "main window, Configuration page",
                     ["Settings pages", "Settings: schedule file", "Schedule...", "Help ?", "Create ...", "Activate",
                      "View ...", "Hide"])
        d.click(d.control(main_window, "page tab", "Option"))
        d.control(main_window, "check box", "Past tasks")
        report.window("main window, Option page", main_window, "dialog")
        expect_order(report, "main window, Option page",
                     ["Present tasks", "Past tasks", "Going on tasks", "May going on tasks"])
        d.click(d.control(main_window, "check box", "Past tasks"))
        d.click(d.control(main_window, "push button", "Activate"))

        finished = p.window("Plenwick", role="alert")
        report.window("\"Finished\" box", finished, "alert")
        if finished.description != "Finished":
            raise d.Failure(f"the \"Finished\" box describes itself as \"{finished.description}\"")
        d.click(d.control(finished, "push button", "OK"))
        p.gone(finished)

        # Announcements come and go every 0.3 s: the first one whose text has arrived.
        announcement = d.wait_for(
            lambda: next((w for w in p.windows_named("Announcement") if w.description), None),
            "an announcement with its text in its description")
        report.window("announcement", announcement, "alert")
        report.out.write(f"   (its description: \"{announcement.description}\")\n")
        # No more announcements: "Past tasks" cleared once the main window takes input again.
        past = d.control(main_window, "check box", "Past tasks")
        d.wait_for(lambda: d.click_when_sensitive(past) and not d.has_state(past, pyatspi.STATE_CHECKED),
                   "\"Past tasks\" cleared", step=0.3)
        d.wait_for(lambda: not p.windows_named("Announcement"), "the last announcement to close")

        d.click(d.control(main_window, "push button", "View ..."))
        viewer = p.window("Listing all tasks")
        report.window("viewer", viewer, "dialog")
        expect_order(report, "viewer", ["Tasks", "Finished", "Going on", "May going on", "Today", "Hide"])
        d.click(d.control(viewer, "push button", "Going on"))
        d.wait_for(lambda: any(d.name_of(a) == "Going on" and d.role_of(a) != pyatspi.ROLE_PUSH_BUTTON
                               for a in d.walk(viewer)), "the list named \"Going on\"")
        d.click(d.control(viewer, "push button", "Hide"))
        p.gone(viewer)

        d.click(d.control(main_window, "push button", "Create ..."))
        editor = p.window("Create schedule")
        report.window("editor", editor, "dialog")
        editor_order = ["First Task", "Next Task", "Day", "Hour", "Minute", "Link", "Beginning year", "Tasks",
                        "Task", "Update", "Save"]
        expect_order(report, "editor", editor_order)
        d.wait_for(lambda: d.name_of(p.focused()) == "First Task", "the editor's first focus on \"First Task\"")
        visited = tab_walk(p, editor, len(editor_order))
        if visited != editor_order + ["First Task"]:
            raise d.Failure(f"Tab walks the editor in the order {visited}")
        d.press("Escape")
        p.gone(editor)

        d.click(d.control(main_window, "push button", "Help ?"))
        form = p.window("Fennory")
        report.window("support form", form, "dialog")
        expect_order(report, "support form", ["Send", "Subject", "Question", "OK", "Cancel"])
        d.press("Escape")
        p.gone(form)
        if report.unnamed:
            raise d.Failure("focusable controls without a meaningful name:\n  " + "\n  ".join(report.unnamed))
        d.report(f"accessible_tree_check: {report.focusable} focusable controls, all named; roles {report.roles}")

    try:
        return d.run_checks("accessible_tree_check", p, checks,
                            os.path.join(out_folder, "accessible-tree-failure.png"))
    finally:
        report.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
