"""Drives a running program the way a user and a screen reader meet it.

Windows and controls are found through the accessibility tree (AT-SPI), by
role and name; the program is worked with real key presses and clicks
(xdotool) at the places the tree reports. On Wayland (PLENWICK_DISPLAY_SERVER
is wayland) keys are typed through the compositor: wtype (the virtual
keyboard protocol, sway) or mutter's RemoteDesktop interface. Waits are on
conditions, never fixed sleeps. Runs inside tests/common/desktop_session.sh.
"""

import os
import subprocess
import sys
import time

import pyatspi  # noqa: F401  (re-exported for the tests)

DEFAULT_WAIT = 20.0

ROLE_NAMES = {
    "dialog": pyatspi.ROLE_DIALOG,
    "alert": pyatspi.ROLE_ALERT,
    "frame": pyatspi.ROLE_FRAME,
    "push button": pyatspi.ROLE_PUSH_BUTTON,
    "check box": pyatspi.ROLE_CHECK_BOX,
    "combo box": pyatspi.ROLE_COMBO_BOX,
    "text": pyatspi.ROLE_TEXT,
    "page tab list": pyatspi.ROLE_PAGE_TAB_LIST,
    "page tab": pyatspi.ROLE_PAGE_TAB,
    "table": pyatspi.ROLE_TABLE,
    "tree table": pyatspi.ROLE_TREE_TABLE,
    "list": pyatspi.ROLE_LIST,
}


class Failure(Exception):
    pass


def wait_for(condition, what, timeout=DEFAULT_WAIT, step=0.05):
    """The first true value of condition() within timeout seconds."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # a window going away under the walk
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" ({last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(step)


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def on_wayland():
    return os.environ.get("PLENWICK_DISPLAY_SERVER") == "wayland"


class MutterKeyboard:
    """Keys through mutter's RemoteDesktop session (mutter implements no
    virtual keyboard protocol for clients)."""

    def __init__(self):
        from gi.repository import Gio, GLib
        self.GLib = GLib
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        (self.path,) = self._call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                                  "CreateSession", None)
        self._call(self.path, "org.gnome.Mutter.RemoteDesktop.Session", "Start", None)

    def _call(self, path, interface, method, args):
        from gi.repository import Gio
        reply = self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, args, None,
                                   Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack() if reply is not None else ()

    def keysym(self, sym, down):
        self._call(self.path, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym",
                   self.GLib.Variant("(ub)", (sym, down)))


_mutter_keyboard = []
KEYSYMS = {"Return": 0xff0d, "Tab": 0xff09, "Escape": 0xff1b, "BackSpace": 0xff08, "space": 0x20,
           "shift": 0xffe1, "ctrl": 0xffe3, "alt": 0xffe9, "Up": 0xff52, "Down": 0xff54}


def _keysym_of(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    if len(name) == 1:
        return ord(name)
    raise Failure(f"no keysym known for {name}")


def _mutter_press(combo, delay_ms):
    if not _mutter_keyboard:
        _mutter_keyboard.append(MutterKeyboard())
    kb = _mutter_keyboard[0]
    syms = [_keysym_of(part) for part in combo.split("+")]
    for sym in syms:
        kb.keysym(sym, True)
    for sym in reversed(syms):
        kb.keysym(sym, False)
    time.sleep(delay_ms / 1000)


def _wtype_args(combo):
    *mods, key = combo.split("+")
    args = []
    for m in mods:
        args += ["-M", m]
    args += ["-k", key]
    for m in reversed(mods):
        args += ["-m", m]
    return args


_keyboard_holder = []


def plug_keyboard():
    """A headless compositor has no keyboard until a virtual one comes, and
    without one no window is given the keyboard (nor is any active): one is
    plugged for the rest of the run."""
    if _keyboard_holder or not on_wayland():
        return
    if os.environ.get("PLENWICK_WM") == "mutter-wayland":
        kb = MutterKeyboard()
        # mutter gives its seat the keyboard with the device's first key.
        kb.keysym(KEYSYMS["shift"], True)
        kb.keysym(KEYSYMS["shift"], False)
        _mutter_keyboard.append(kb)
        _keyboard_holder.append(kb)
    else:
        holder = subprocess.Popen(["wtype", "-s", "86400000"])  # a keyboard that waits a day
        _keyboard_holder.append(holder)
        import atexit
        atexit.register(holder.kill)


def press(*keys):
    """Real key presses into whatever window holds the keyboard."""
    if not on_wayland():
        xdotool("key", "--delay", 30, *keys)
    elif os.environ.get("PLENWICK_WM") == "mutter-wayland":
        for k in keys:
            _mutter_press(k, 30)
    else:
        for k in keys:
            subprocess.run(["wtype", *_wtype_args(k)], check=True)
            time.sleep(0.03)


def type_text(text, delay_ms=30):
    if not on_wayland():
        xdotool("type", "--delay", delay_ms, text)
    elif os.environ.get("PLENWICK_WM") == "mutter-wayland":
        for c in text:
            _mutter_press(c, delay_ms)
    else:
        subprocess.run(["wtype", "-d", str(delay_ms), text], check=True)


def screenshot(path, window_id=None):
    target = ["-window", "root"] if window_id is None else ["-window", hex(window_id)]
    subprocess.run(["import", *target, path], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def role_of(acc):
    return acc.getRole()


def name_of(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def states_of(acc):
    try:
        return acc.getState()
    except Exception:
        return None


def has_state(acc, state):
    s = states_of(acc)
    return s is not None and s.contains(state)


def is_showing(acc):
    return has_state(acc, pyatspi.STATE_SHOWING)


def children(acc):
    try:
        return [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return []


def walk(acc):
    """acc and every object below it, depth first (tree order)."""
    yield acc
    for child in children(acc):
        if child is not None:
            yield from walk(child)


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def describe(acc):
    try:
        return f"{acc.getRoleName()} \"{name_of(acc)}\""
    except Exception:
        return "(gone)"


class Program:
    """One running program, reached through its accessibility tree."""

    # What the toolkit's bridge says when the registry of a session that has
    # just started did not answer its first call in time; it does not ask
    # again, so the program is started once more.
    UNREGISTERED = "Couldn't register with accessibility bus"

    def __init__(self, argv, log_path, env=None, cwd=None):
        plug_keyboard()
        self.log = open(log_path, "w")
        for attempt in (1, 2):
            self.process = subprocess.Popen(argv, stdout=self.log, stderr=subprocess.STDOUT,
                                            env=env, cwd=cwd)
            # The bridge gives up after the bus's own reply timeout (25 s).
            found = wait_for(lambda: self._find_app() or (self._unregistered(log_path) and "unregistered"),
                             f"{os.path.basename(argv[0])} on the accessibility bus", timeout=DEFAULT_WAIT + 15)
            if found != "unregistered":
                self.app = found
                return
            if attempt == 2:
                raise Failure(f"{os.path.basename(argv[0])} could not register with the accessibility bus")
            report(f"{os.path.basename(argv[0])}: the accessibility registry did not answer; started again")
            self.kill()
            self.log.seek(0)
            self.log.truncate()

    def _unregistered(self, log_path):
        self.log.flush()
        with open(log_path, errors="replace") as f:
            return self.UNREGISTERED in f.read()

    def _find_app(self):
        if self.process.poll() is not None:
            raise Failure(f"the program ended with status {self.process.returncode}")
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    # ---- windows -----------------------------------------------------------
    def windows(self):
        """The program's shown top-level windows, oldest first."""
        return [w for w in children(self.app) if w is not None and is_showing(w)]

    def window(self, name, timeout=DEFAULT_WAIT, role=None):
        def find():
            for w in self.windows():
                if name_of(w) == name and (role is None or role_of(w) == ROLE_NAMES[role]):
                    return w
            return None
        return wait_for(find, f"the window \"{name}\"", timeout)

    def windows_named(self, name):
        return [w for w in self.windows() if name_of(w) == name]

    def gone(self, window, timeout=DEFAULT_WAIT):
        wait_for(lambda: not is_showing(window) or window not in self.windows(),
                 f"{describe(window)} to close", timeout)

    def active_window(self):
        for w in self.windows():
            if has_state(w, pyatspi.STATE_ACTIVE):
                return w
        return None

    def focused(self):
        """The control that holds the keyboard: the focused object of the active window."""
        w = self.active_window()
        if w is None:
            return None
        for acc in walk(w):
            if has_state(acc, pyatspi.STATE_FOCUSED):
                return acc
        return None

    def end(self, timeout=DEFAULT_WAIT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def close_with(program, window, key, every=0.3):
    """Presses `key` until `window` is gone, waiting `every` seconds after
    each press (an announcement may hold the keyboard meanwhile, and a file
    chooser's completion may take an Enter)."""
    def gone():
        if window not in program.windows():
            return True
        press(key)
        time.sleep(every)
        return window not in program.windows()
    wait_for(gone, f"{key} to close {describe(window)}", timeout=40, step=0.1)


def control(window, role, name, timeout=DEFAULT_WAIT):
    """The showing control of `role` named `name` inside `window`."""
    def find():
        for acc in walk(window):
            if role_of(acc) == ROLE_NAMES[role] and name_of(acc) == name and is_showing(acc):
                return acc
        return None
    return wait_for(find, f"{role} \"{name}\" in {describe(window)}", timeout)


def editable_text(acc):
    """The object that takes typed text: the control itself or, for a combo
    box, its entry."""
    for obj in walk(acc):
        if role_of(obj) == pyatspi.ROLE_TEXT and has_state(obj, pyatspi.STATE_FOCUSABLE):
            return obj
    return acc


def text_of(acc):
    t = editable_text(acc).queryText()
    return t.getText(0, -1)


def click(acc, button=1):
    """A real click in the middle of what the tree reports for acc, once its
    place holds still (a window manager may place a new window after it shows)."""
    last_seen = [None]
    def holds_still():
        now = extents(acc)
        same = now == last_seen[0]
        last_seen[0] = now
        return same
    wait_for(holds_still, f"{describe(acc)} to hold still", timeout=5, step=0.1)
    x, y, w, h = last_seen[0]
    if w <= 0 or h <= 0:
        raise Failure(f"{describe(acc)} has no place on the screen")
    cx, cy = x + w // 2, y + h // 2
    location = subprocess.run(["xdotool", "getmouselocation"], capture_output=True, text=True).stdout
    if location.startswith(f"x:{cx} y:{cy} "):
        xdotool("click", button)
    else:
        xdotool("mousemove", "--sync", cx, cy, "click", button)


def click_when_sensitive(acc):
    """Clicks acc if it takes input now; whether it did."""
    if not has_state(acc, pyatspi.STATE_SENSITIVE):
        return False
    click(acc)
    return True


def grab_focus(acc):
    """Puts the keyboard on acc through the accessibility tree (as a screen
    reader user would), for a field that another window may cover."""
    editable_text(acc).queryComponent().grabFocus()


def open_by_clicking(program, button, title, timeout=60):
    """Clicks `button` until the window `title` opens. A window kept from
    input (the main window while an announcement runs over it) is clicked
    the moment it takes input again."""
    def opened():
        wait_for(lambda: has_state(button, pyatspi.STATE_SENSITIVE), f"{describe(button)} to take input",
                 timeout=timeout, step=0.02)
        click(button)
        try:
            return program.window(title, timeout=1.5)
        except Failure:
            return None
    return wait_for(opened, f"\"{title}\" to open from {describe(button)}", timeout=timeout, step=0)


def focus_of(window):
    """The focused control of a window (whether or not the window is active)."""
    for acc in walk(window):
        if has_state(acc, pyatspi.STATE_FOCUSED):
            return acc
    return None


def wait_focus_on(program, acc, what, timeout=DEFAULT_WAIT):
    target = editable_text(acc)
    def holds():
        f = program.focused()
        return f is not None and (f == target or f == acc)
    wait_for(holds, f"the keyboard on {what}", timeout)


def x_windows_of(title, pid):
    """The X window ids of the program's windows named title."""
    out = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name", f"^{title}$"],
                         capture_output=True, text=True).stdout.split()
    return [int(w) for w in out]


def write_schedule(path, year, links):
    """A schedule file of the links (a, b, minutes), its tasks in the order the links name them."""
    tasks = []
    for a, b, _ in links:
        tasks += [t for t in (a, b) if t not in tasks]
    with open(path, "w") as f:
        f.write(f"{year}\nmap configuration\nBasic Element:\n")
        f.writelines(f"{t}(0,0)\n" for t in tasks)
        f.write("Basic Relation:\n")
        f.writelines(f"({a},{b})={{{n}}}\n" for a, b, n in links)


def report(message):
    print(message, file=sys.stderr, flush=True)


def run_checks(title, program, checks, failure_screenshot):
    """Runs checks() against the running program; on a Failure keeps a
    screenshot of the screen. Ends the program either way; the exit status."""
    try:
        checks()
    except Failure as failure:
        screenshot(failure_screenshot)
        shown = [f"{describe(w)}{' (active)' if has_state(w, pyatspi.STATE_ACTIVE) else ''}"
                 f"{' (takes no input)' if not has_state(w, pyatspi.STATE_SENSITIVE) else ''}"
                 for w in program.windows()]
        program.kill()
        report(f"{title}: {failure}\n  windows then: {', '.join(shown) or 'none'}")
        return 1
    program.kill()
    report(f"{title}: passed")
    return 0
