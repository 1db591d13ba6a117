#!/usr/bin/python3
"""The program as a resident of the desktop session: `--autostart on` writes
a login entry that desktop-file-validate accepts and `off` removes it; a
second start in the session hands its file to the running program (which
chooses it) and ends, `--activate` from a third start activates it there
without a message box (the outcome goes to standard error); `--no-trace`
keeps standard output quiet; the chosen file and the ticked
boxes come back at the next start, activating nothing.

    resident_program_check.py PROGRAM EXAMPLE_FILE OUT_FOLDER   (inside desktop_session.sh)
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import desktop as d  # noqa: E402

MAIN = "Plenwick    version 1.0"
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")


def run(program, *args, cwd=None):
    return subprocess.run([program, *args], capture_output=True, text=True, env=ENV, cwd=cwd, timeout=60)


def check_autostart(program):
    entry = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", "plenwick.desktop")
    on = run(program, "--autostart", "on")
    if on.returncode != 0 or not os.path.exists(entry):
        raise d.Failure(f"--autostart on: status {on.returncode}: {on.stdout}{on.stderr}")
    valid = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    if valid.returncode != 0 or valid.stdout.strip():
        raise d.Failure(f"desktop-file-validate on the login entry: {valid.stdout}{valid.stderr}")
    # The build's program is not on the PATH: the entry names it in full.
    if f'Exec="{os.path.realpath(program)}" --no-trace --activate\n' not in open(entry).read():
        raise d.Failure("the login entry does not start this program activated and quiet")
    off = run(program, "--autostart", "off")
    if off.returncode != 0 or os.path.exists(entry):
        raise d.Failure(f"--autostart off: status {off.returncode}: {off.stdout}{off.stderr}")


def plenwick_apps():
    desktop = d.pyatspi.Registry.getDesktop(0)
    return [a for a in d.children(desktop) if a is not None and d.name_of(a) == "plenwick"]


def main(program, example, out_folder):
    os.makedirs(out_folder, exist_ok=True)
    check_autostart(program)
    example = os.path.abspath(example)
    folder, name = os.path.dirname(example), os.path.basename(example)
    conf = os.path.join(os.environ["XDG_CONFIG_HOME"], "plenwick", "plenwick.conf")

    log = os.path.join(out_folder, "resident-first-program.log")
    p = d.Program([program, "--no-trace"], log, env=ENV)

    def first_run():
        main_window = p.window(MAIN)
        path_box = d.control(main_window, "text", "Settings: schedule file")
        if d.text_of(path_box) != "":
            raise d.Failure("a fresh account starts with a schedule chosen")
        # A second start from another folder: its relative file lands here.
        started = time.monotonic()
        second = run(program, "./" + name, cwd=folder)
        if second.returncode != 0 or second.stdout or second.stderr:
            raise d.Failure(f"the second start: status {second.returncode}: {second.stdout}{second.stderr}")
        if time.monotonic() - started > 10:
            raise d.Failure("the second start took more than 10 s to hand over")
        d.wait_for(lambda: d.text_of(path_box) == example, "the second start's file chosen in the first")
        d.wait_for(lambda: len(plenwick_apps()) == 1, "one program in the session")
        d.screenshot(os.path.join(out_folder, "resident-handed-over.png"))

        d.click(d.control(main_window, "page tab", "Option"))
        # The example's tasks lie in the past: none is announced as present.
        present = d.control(main_window, "check box", "Present tasks")
        d.click(present)
        d.wait_for(lambda: d.has_state(present, d.pyatspi.STATE_CHECKED), "\"Present tasks\" ticked")
        d.wait_for(lambda: os.path.exists(conf) and "announce_now=yes" in open(conf).read(),
                   "the ticked box remembered")

        # Nobody waits at the window for a later start's activation: no box,
        # the outcome on standard error.
        third = run(program, "--activate")
        if third.returncode != 0:
            raise d.Failure(f"the --activate start: status {third.returncode}: {third.stderr}")
        d.wait_for(lambda: "plenwick: Finished\n" in open(log).read(), "\"Finished\" on standard error", timeout=30)
        d.screenshot(os.path.join(out_folder, "resident-activated.png"))
        if p.windows_named("Plenwick"):
            raise d.Failure("the --activate start showed a message box")
        if open(log).read() != "plenwick: Finished\n":
            raise d.Failure(f"--no-trace wrote: {open(log).read()[:200]}")
        d.click(d.control(main_window, "push button", "Hide"))
        if p.end() != 0:
            raise d.Failure("the first program did not end well")
        text = open(conf).read()
        if f"schedule={example}\n" not in text:
            raise d.Failure(f"the chosen file was not remembered: {text}")

    status = d.run_checks("resident_program", p, first_run, os.path.join(out_folder, "resident-failure.png"))
    if status != 0:
        return status

    log = os.path.join(out_folder, "resident-restart-program.log")
    p = d.Program([program], log, env=ENV)

    def restart():
        main_window = p.window(MAIN)
        path_box = d.control(main_window, "text", "Settings: schedule file")
        d.wait_for(lambda: d.text_of(path_box) == example, "the remembered file chosen again")
        d.click(d.control(main_window, "page tab", "Option"))
        present = d.control(main_window, "check box", "Present tasks")
        d.wait_for(lambda: d.has_state(present, d.pyatspi.STATE_CHECKED), "\"Present tasks\" ticked again")
        if d.has_state(d.control(main_window, "check box", "Past tasks"), d.pyatspi.STATE_CHECKED):
            raise d.Failure("a box that was not ticked came back ticked")
        d.screenshot(os.path.join(out_folder, "resident-restored.png"))
        time.sleep(1)
        if [w for w in p.windows() if d.role_of(w) == d.ROLE_NAMES["alert"]] or os.path.getsize(log) != 0:
            raise d.Failure("restoring the choices activated something")
        d.click(d.control(main_window, "push button", "Hide"))
        if p.end() != 0:
            raise d.Failure("the restarted program did not end well")

    return d.run_checks("resident_program_restart", p, restart, os.path.join(out_folder, "resident-failure.png"))


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
