#!/usr/bin/python3
"""With the desktop's text scaled by 1.5 on a 1366x768 screen, every window
of the program fits the screen with its frame, and each control lies inside
its window.

    scaled_text_check.py PROGRAM EXAMPLE OUT_FOLDER
        (inside desktop_session.sh --screen 1366x768x24)
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import desktop as d  # noqa: E402

MAIN = "Plenwick    version 1.0"
SCREEN = (1366, 768)


def reaches_outside(place, box):
    x, y, w, h = place
    bx, by, bw, bh = box
    return w > 0 and h > 0 and (x < bx or y < by or x + w > bx + bw or y + h > by + bh)


def check_fits(window, title):
    def settled():
        first = d.extents(window)
        return first if first == d.extents(window) else None
    x, y, w, h = d.wait_for(settled, f"{title} to be placed")
    if x < 0 or y < 0 or x + w > SCREEN[0] or y + h > SCREEN[1]:
        raise d.Failure(f"{title} with its frame ({w}x{h} at {x},{y}) does not fit the {SCREEN[0]}x{SCREEN[1]} screen")
    # The window's contents settle after the window itself: a control that
    # still reaches outside after that is a fault.
    outside = []
    def contained():
        box = d.extents(window)
        outside[:] = [d.describe(acc) for acc in d.walk(window)
                      if acc is not window and d.is_showing(acc) and reaches_outside(d.extents(acc), box)]
        return not outside
    try:
        d.wait_for(contained, "every control inside the window", timeout=5, step=0.2)
    except d.Failure:
        raise d.Failure(f"{', '.join(outside)} of {title} reach outside its window")
    d.report(f"scaled_text_check: {title}: {w}x{h} with its frame")


def main(program, example, out_folder):
    os.makedirs(out_folder, exist_ok=True)
    env = dict(os.environ, GDK_DPI_SCALE="1.5", ASAN_OPTIONS="detect_leaks=0")
    p = d.Program([program, example], os.path.join(out_folder, "scaled-text-program.log"), env=env)
    def checks():
        main_window = p.window(MAIN)
        check_fits(main_window, "the main window")
        d.screenshot(os.path.join(out_folder, "scaled-text-main-window.png"))
        d.click(d.control(main_window, "push button", "Activate"))
        finished = p.window("Plenwick", role="alert")
        d.press("Return")
        p.gone(finished)
        for button, title in (("Create ...", "Create schedule"), ("View ...", "Listing all tasks")):
            d.click(d.control(main_window, "push button", button))
            window = p.window(title)
            check_fits(window, f"\"{title}\"")
            d.screenshot(os.path.join(out_folder, f"scaled-text-{title.split()[0].lower()}.png"))
            d.press("Escape")
            p.gone(window)

    return d.run_checks("scaled_text_check", p, checks, os.path.join(out_folder, "scaled-text-failure.png"))


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
