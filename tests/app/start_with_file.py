#!/usr/bin/python3
"""The program's command line: --help and --version answer on standard
output without a display, an unknown option ends with status 2; `plenwick
FILE` (a relative FILE) opens the main window with the file's absolute path
chosen and nothing activated, Enter ("Activate") then evaluates that file and
shows "Finished", and "Hide" ends the program with status 0.

    start_with_file.py PROGRAM EXAMPLE_FILE OUT_FOLDER     (inside desktop_session.sh)
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import desktop as d  # noqa: E402

MAIN = "Plenwick    version 1.0"


def without_display(program, *args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    return subprocess.run([program, *args], capture_output=True, text=True, env=env, timeout=30)


def main(program, example, out_folder):
    os.makedirs(out_folder, exist_ok=True)
    answers = without_display(program, "--help")
    if answers.returncode != 0 or not answers.stdout.startswith("usage: plenwick "):
        raise SystemExit(f"start_with_file: --help printed: {answers.stdout}{answers.stderr}")
    answers = without_display(program, "--version")
    if answers.stdout != "plenwick 1.0\n":
        raise SystemExit(f"start_with_file: --version printed: {answers.stdout}")
    answers = without_display(program, "--bogus")
    if answers.returncode != 2 or not answers.stderr.startswith("plenwick: unknown option --bogus"):
        raise SystemExit(f"start_with_file: --bogus gave status {answers.returncode}: {answers.stderr}")

    log = os.path.join(out_folder, "start-with-file-program.log")
    folder = os.path.dirname(os.path.abspath(example))
    p = d.Program([program, "./" + os.path.basename(example)], log,
                  env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"), cwd=folder)
    def checks():
        main_window = p.window(MAIN)
        path_box = d.control(main_window, "text", "Settings: schedule file")
        d.wait_for(lambda: d.text_of(path_box) == os.path.abspath(example), "the file's absolute path chosen")
        d.screenshot(os.path.join(out_folder, "start-with-file.png"))
        if os.path.getsize(log) != 0:
            raise d.Failure(f"something ran before \"Activate\": {open(log).read()[:200]}")
        d.wait_for(lambda: d.has_state(main_window, d.pyatspi.STATE_ACTIVE), "the main window to be active")
        d.press("Return")
        finished = p.window("Plenwick", role="alert")
        if "min of task 0 " not in open(log).read():
            raise d.Failure("the chosen file was not evaluated")
        # The key goes to the box once the window manager has given it the keyboard.
        d.wait_for(lambda: d.has_state(finished, d.pyatspi.STATE_ACTIVE), "the \"Finished\" box to be active")
        d.press("Return")
        p.gone(finished)
        d.click(d.control(main_window, "push button", "Hide"))
        status = p.end()
        if status != 0:
            raise d.Failure(f"the program ended with status {status}")

    return d.run_checks("start_with_file", p, checks, os.path.join(out_folder, "start-with-file-failure.png"))


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
