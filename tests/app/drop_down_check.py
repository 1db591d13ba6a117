#!/usr/bin/python3
"""The editor's task boxes on a schedule of 5,000 tasks, as a user works them.

The schedule is activated at start, "Create ..." opens the editor on it and
"Update" fills the task boxes. In "First Task":
- Alt+Down drops the list down, holding the typed name's row selected, and
  the list stays inside the editor's window; Down and Return pick the next
  name, which the field then shows, and the keyboard is back in the field;
- Alt+Down, then Escape, closes only the list: the editor stays open; a
  list asked for again right after Escape stays;
- on X11, a click on the box's arrow drops the list down, a click on a row
  picks it.
The time from Alt+Down to the list shown goes to standard error. Screenshots
land in OUT_FOLDER.

    drop_down_check.py PROGRAM OUT_FOLDER     (inside desktop_session.sh)
"""

import datetime
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import desktop as d  # noqa: E402
import pyatspi  # noqa: E402

MAIN = "Plenwick    version 1.0"
TASKS = 5000


def name(i):
    return f"task {i:05d}"


def shown_list(window):
    """The drop-down list of a box: a table shown in the window, if any."""
    for acc in d.walk(window):
        if d.role_of(acc) in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE) and d.is_showing(acc) \
                and d.name_of(acc) == "":
            return acc
    return None


def inside(outer, inner):
    ox, oy, ow, oh = d.extents(outer)
    x, y, w, h = d.extents(inner)
    return ox <= x and oy <= y and x + w <= ox + ow and y + h <= oy + oh and h > 0


def main(program, out_folder):
    os.makedirs(out_folder, exist_ok=True)
    work = tempfile.mkdtemp()
    schedule = os.path.join(work, "chain.schl")
    d.write_schedule(schedule, datetime.datetime.now().year - 1,
                     [(name(i - 1), name(i), 60) for i in range(1, TASKS)])
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
    p = d.Program([program, "--activate", "--no-trace", schedule], os.path.join(out_folder, "drop-down.log"),
                  env=env, cwd=work)
    wm = os.environ.get("PLENWICK_WM", "wm")

    def shot(what):
        if not d.on_wayland():
            d.screenshot(os.path.join(out_folder, f"drop-down-{wm}-{what}.png"))

    def checks():
        main_window = p.window(MAIN, timeout=120)
        create = d.control(main_window, "push button", "Create ...")
        if d.on_wayland():  # no pointer there: the button's own action
            d.wait_for(lambda: d.has_state(create, pyatspi.STATE_SENSITIVE), "\"Create ...\" to take input")
            create.queryAction().doAction(0)
            editor = p.window("Create schedule", timeout=120)
        else:
            editor = d.open_by_clicking(p, create, "Create schedule", timeout=120)
        # "Update" fills the task boxes with the schedule's names.
        update = d.control(editor, "push button", "Update")
        update.queryAction().doAction(0) if d.on_wayland() else d.click(update)
        first = d.control(editor, "combo box", "First Task")
        field = d.editable_text(first)
        d.grab_focus(first)
        d.wait_focus_on(p, first, "\"First Task\"", timeout=60)
        d.type_text(name(2500), delay_ms=5)
        d.wait_for(lambda: d.text_of(first) == name(2500), "the typed name")

        start = time.monotonic()
        d.press("alt+Down")
        listed = d.wait_for(lambda: shown_list(editor), "the list to drop down", timeout=60, step=0.01)
        d.report(f"{TASKS} tasks: Alt+Down to the list shown in {(time.monotonic() - start) * 1000:.0f} ms")
        shot("open")
        if not inside(editor, listed):
            raise d.Failure(f"the list {d.extents(listed)} reaches outside the editor {d.extents(editor)}")
        rows = listed.queryTable().nRows
        if rows != TASKS:
            raise d.Failure(f"the list holds {rows} rows, not {TASKS}")
        d.press("Down", "Return")
        d.wait_for(lambda: shown_list(editor) is None, "the list to close")
        d.wait_for(lambda: d.text_of(first) == name(2501), f"\"{name(2501)}\" in the field")
        d.wait_focus_on(p, first, "\"First Task\" after the pick")

        d.press("alt+Down")
        d.wait_for(lambda: shown_list(editor), "the list to drop down again")
        d.press("Escape")
        d.wait_for(lambda: shown_list(editor) is None, "Escape to close the list")
        time.sleep(0.5)
        if editor not in p.windows() and not d.has_state(editor, pyatspi.STATE_SHOWING):
            raise d.Failure("Escape in the list closed the editor")
        if d.text_of(first) != name(2501):
            raise d.Failure(f"Escape in the list changed the field to \"{d.text_of(first)}\"")
        # Asked for again right after Escape, the list stays.
        d.press("alt+Down")
        d.wait_for(lambda: shown_list(editor), "the list to drop down once more")
        d.press("Escape", "alt+Down")
        time.sleep(1)
        if shown_list(editor) is None:
            raise d.Failure("the list asked for right after Escape did not stay")
        d.press("Escape")
        d.wait_for(lambda: shown_list(editor) is None, "Escape to close the list")

        if d.on_wayland():
            return  # keys only there: the session has no pointer to drive
        # The arrow stands at the right end of the box.
        x, y, w, h = d.extents(first)
        d.xdotool("mousemove", "--sync", x + w - max(h // 2, 6), y + h // 2, "click", 1)
        listed = d.wait_for(lambda: shown_list(editor), "a click on the arrow to drop the list down")
        shot("clicked")
        row = d.wait_for(lambda: next((acc for acc in d.walk(listed)
                                       if d.role_of(acc) == pyatspi.ROLE_TABLE_CELL and inside(listed, acc)
                                       and d.name_of(acc) not in ("", name(2501))), None), "a row in view")
        picked = d.name_of(row)
        d.click(row)
        d.wait_for(lambda: shown_list(editor) is None, "a click on a row to close the list")
        d.wait_for(lambda: d.text_of(first) == picked, f"the clicked \"{picked}\" in the field")
        if d.role_of(field) != pyatspi.ROLE_TEXT:
            raise d.Failure("the field lost its role")

    return d.run_checks("drop-down check", p, checks, os.path.join(out_folder, f"drop-down-{wm}-failure.png"))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
