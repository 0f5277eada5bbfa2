#!/usr/bin/python3
"""The real program under a real window manager, on its own X server.

usage: wm_test.py WM SOURCE_DIR KORVINET PROBE_MODULE

WM is metacity, xfwm4 (compositing off), icewm (with its taskbar) or
openbox. Each case starts the program in the simulated host and acts on its
windows as a user does through the window manager: maximise and fullscreen
(sampling the window for a flash), move, minimise and restore, close at idle
and during a slow command, minimising, maximising and making fullscreen a
message box, and every window's frame centred on the area a panel leaves.
Prints a line per case and ends non-zero if one fails.
"""
import os
import signal
import subprocess
import sys
import time

from Xlib import X, Xatom, Xutil, display, error, protocol

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvinet_test import XServer, check, finish, wait_until  # noqa: E402
import korvinet_test  # noqa: E402

WM = sys.argv[1]
SRC, KORVINET, PROBE = (os.path.abspath(a) for a in sys.argv[2:5])
# Each on a session bus of its own, as on a desktop: without one, xfwm4
# cannot read its settings (xfconf) and exits.
WM_COMMANDS = {
    "metacity": ["dbus-run-session", "--", "metacity", "--no-composite", "--replace"],
    "xfwm4": ["dbus-run-session", "--", "xfwm4", "--compositor=off", "--replace"],
    "icewm": ["dbus-run-session", "--", "icewm", "--replace"],
    "openbox": ["dbus-run-session", "--", "openbox", "--replace"],
}

class Screen:
    """An Xvfb of its own with the window manager running on it."""

    def __init__(self):
        self.xvfb = XServer("1280x800")
        self.name, self.env = self.xvfb.name, self.xvfb.env
        self.wm = subprocess.Popen(WM_COMMANDS[WM], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self.d = display.Display(self.name)
        self.root = self.d.screen().root
        # Running, and telling clients what it supports and where they go.
        wait_until(lambda: all(self.prop(self.root, name) for name in
                               ("_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_WORKAREA")), 10)

    def close(self):
        # The bus and the window manager; asked first, so that the bus removes
        # its socket from /tmp.
        os.killpg(self.wm.pid, signal.SIGTERM)
        try:
            self.wm.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(self.wm.pid, signal.SIGKILL)
            self.wm.wait()
        self.xvfb.close()

    def atom(self, name):
        return self.d.intern_atom(name)

    def prop(self, window, name, kind=X.AnyPropertyType):
        try:
            p = window.get_full_property(self.atom(name), kind)
        except error.BadWindow:
            return None
        return p.value if p else None

    def clients(self):
        return [self.d.create_resource_object("window", w)
                for w in (self.prop(self.root, "_NET_CLIENT_LIST", Xatom.WINDOW) or [])]

    def title(self, window):
        name = self.prop(window, "_NET_WM_NAME")
        return name.decode() if isinstance(name, bytes) else (name or "")

    def find(self, predicate, timeout=60):
        # Returns as soon as the window is there; the bound is for a loaded
        # machine, where a box has been seen to take more than 10 s.
        return wait_until(lambda: next((w for w in self.clients() if predicate(w)), None), timeout)

    def states(self, window):
        return {self.d.get_atom_name(a) for a in (self.prop(window, "_NET_WM_STATE", Xatom.ATOM) or [])}

    def wm_state(self, window):
        value = self.prop(window, "WM_STATE")
        return value[0] if value else None  # 1 normal, 3 iconic

    def client_rect(self, window):
        g = window.get_geometry()
        at = window.translate_coords(self.root, 0, 0)
        return (-at.x, -at.y, g.width, g.height)

    def work_area(self):
        """The area the window manager leaves to windows, on its current desktop."""
        areas = self.prop(self.root, "_NET_WORKAREA", Xatom.CARDINAL) or [0, 0, 1280, 800]
        desktop = (self.prop(self.root, "_NET_CURRENT_DESKTOP", Xatom.CARDINAL) or [0])[0]
        return tuple(areas[4 * desktop:4 * desktop + 4])

    def panel(self, height):
        """A panel across the top of the screen, as a desktop's taskbar is."""
        dock = self.root.create_window(0, 0, 1280, height, 0, X.CopyFromParent)
        dock.change_property(self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"), 8, b"panel")
        # Where it asks to be: openbox would otherwise place it mid-screen.
        dock.set_wm_normal_hints(flags=Xutil.USPosition, x=0, y=0)
        dock.change_property(self.atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32,
                             [self.atom("_NET_WM_WINDOW_TYPE_DOCK")])
        dock.change_property(self.atom("_NET_WM_STRUT"), Xatom.CARDINAL, 32, [0, 0, height, 0])
        dock.change_property(self.atom("_NET_WM_STRUT_PARTIAL"), Xatom.CARDINAL, 32,
                             [0, 0, height, 0, 0, 0, 0, 0, 0, 1279, 0, 0])
        dock.map()
        self.d.flush()
        return dock

    def centred(self, window, area):
        """Whether the window's frame is centred on the area, to the pixel."""
        ax, ay, aw, ah = area
        fx, fy, fw, fh = self.frame_rect(window)
        return abs((fx + fw / 2) - (ax + aw / 2)) <= 1 and abs((fy + fh / 2) - (ay + ah / 2)) <= 1

    def frame_rect(self, window):
        x, y, w, h = self.client_rect(window)
        left, right, top, bottom = self.prop(window, "_NET_FRAME_EXTENTS", Xatom.CARDINAL) or [0] * 4
        return (x - left, y - top, w + left + right, h + top + bottom)

    def send(self, window, kind, data):
        event = protocol.event.ClientMessage(window=window, client_type=self.atom(kind),
                                             data=(32, (data + [0] * 5)[:5]))
        self.root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.d.flush()

    def server_time(self):
        # A property change on a window of our own carries the server's time.
        if not hasattr(self, "stamp"):
            self.stamp = self.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                                 event_mask=X.PropertyChangeMask)
        self.stamp.change_property(self.atom("_KORVINET_TEST_TIME"), Xatom.STRING, 8, b"t")
        self.d.flush()
        while True:
            event = self.d.next_event()
            if event.type == X.PropertyNotify and event.window == self.stamp:
                return event.time

    def state_request(self, window, add, *names):
        self.send(window, "_NET_WM_STATE", [1 if add else 0] + [self.atom(n) for n in names] + [1])

    def iconify(self, window):
        self.send(window, "WM_CHANGE_STATE", [3])

    def activate(self, window):
        self.send(window, "_NET_ACTIVE_WINDOW", [2, self.server_time(), 0])

    def close_window(self, window):
        self.send(window, "_NET_CLOSE_WINDOW", [self.server_time(), 2])


def Program(screen, simhost, actions):
    """korvinet in the simulated host on the screen, driven by the probe."""
    # A slow machine (the sanitizer build beside a heavy job) gets the time it needs.
    return korvinet_test.Program(KORVINET, PROBE, actions, screen.env, simhost, timeout=90)


def main_window(screen, program):
    # This program's window: the probe names its process.
    wait_until(lambda: "\nmapped" in program.events(), 15)
    return screen.find(lambda w: screen.title(w).startswith("Korvinet | ") and
                       screen.wm_state(w) is not None)


def case(name):
    print(f"{WM}: {name}", flush=True)


OVERSIZED = (("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"), ("_NET_WM_STATE_FULLSCREEN",))


# Where a window manager applies a fullscreen request whatever the program
# says (no size hint, Motif function, option of its own or window type a
# main window may have stops it), the program can only undo it at once:
# those windows show the whole screen for a moment, which is measured and
# reported. Everywhere else the window must not change even for a moment.
FLASHES = {
    "metacity": set(),
    "xfwm4": {"the main window", "the lone box"},  # it spares modal boxes
    "icewm": {"the main window", "the box", "the lone box"},
    "openbox": {"the main window", "the box", "the lone box"},
}
SAMPLED = 0.3  # seconds after the request


def sampled(screen, window, names):
    """Requests the state and samples the window's client area for SAMPLED
    seconds: the first and the last sample that differed from how the window
    started, in milliseconds after the request, or None when none did."""
    start = screen.client_rect(window)
    screen.state_request(window, True, *names)
    begun, seen = time.monotonic(), []
    while (now := time.monotonic()) - begun < SAMPLED:
        if screen.client_rect(window) != start:
            seen.append(round((now - begun) * 1000))
    return (seen[0], seen[-1]) if seen else None


def keeps_its_size(screen, window, what):
    """Maximise and fullscreen requested of the window, and refused; a size
    imposed from outside (another program resizing it) put back."""
    start = screen.client_rect(window)
    for names in OVERSIZED:
        flash = sampled(screen, window, names)
        if names[0] == "_NET_WM_STATE_FULLSCREEN" and what in FLASHES[WM]:
            print(f"  {what}: fullscreen from {flash[0]} to {flash[1]} ms after the request"
                  if flash else f"  {what}: no fullscreen seen")
        else:
            check(flash is None, f"{what}: {names[0]} changed the window"
                                 + (f" from {flash[0]} to {flash[1]} ms after the request" if flash else ""))
        check(wait_until(lambda: screen.client_rect(window) == start, 5),
              f"{what}: {names[0]} refused: {screen.client_rect(window)} instead of {start}")
        check(not (screen.states(window) & set(names)), f"{what}: {names[0]} not left set")
    window.configure(width=start[2] + 260, height=start[3] + 220)
    screen.d.flush()
    # The window manager applies the size (then the program puts its own back),
    # or refuses it: what follows must hold either way.
    wait_until(lambda: screen.client_rect(window)[2:] != start[2:], 0.8)
    check(wait_until(lambda: screen.client_rect(window)[2:] == start[2:], 5),
          f"{what}: a size imposed from outside put back: {screen.client_rect(window)[2:]} instead of {start[2:]}")


def minimise_box(screen, box, window=None):
    screen.iconify(box)
    # Minimised alone, along with its main window, or not at all.
    wait_until(lambda: screen.wm_state(box) == 3 or (window is not None and screen.wm_state(window) == 3), 1.0)
    if window is not None and screen.wm_state(window) == 3:
        # Taken along with its main window (openbox): both come back together.
        screen.activate(window)
        check(wait_until(lambda: screen.wm_state(window) == 1 and screen.wm_state(box) == 1, 5),
              "the box comes back with its main window")
    else:
        check(wait_until(lambda: screen.wm_state(box) == 1, 5),
              "the box is back on screen after a request to minimise it")


def idle(screen):
    case("frame centred; maximise and fullscreen refused; move, minimise, restore; close")
    program = Program(screen, [], "shown")
    window = main_window(screen, program)
    if not check(window, "the main window appears"):
        return program.exit_code(1)
    check(wait_until(lambda: screen.centred(window, screen.work_area()), 5),
          f"frame centred: frame {screen.frame_rect(window)} on {screen.work_area()}")
    start = screen.client_rect(window)
    check(start[2:] == (640, 480), f"client area 640x480, not {start[2:]}")
    keeps_its_size(screen, window, "the main window")

    screen.send(window, "_NET_MOVERESIZE_WINDOW", [(1 << 8) | (1 << 9) | (2 << 12), 10, 20])
    moved = wait_until(lambda: screen.client_rect(window)[:2] != start[:2], 3)
    check(moved, "the window can be moved")
    check(screen.client_rect(window)[2:] == (640, 480), "moving keeps the size")

    screen.iconify(window)
    check(wait_until(lambda: screen.wm_state(window) == 3, 3), "the window can be minimised")
    screen.activate(window)
    check(wait_until(lambda: screen.wm_state(window) == 1, 3), "activating it restores it")

    screen.close_window(window)
    code = program.exit_code()
    check(code == 0, f"closed at idle, exit {code}")


def busy(screen):
    case("during a slow refresh: close refused, no hang mark, the window answers")
    # The refresh ends only once the checks below are done (the cue "checked").
    program = Program(screen, ["--tool", "apt=await:checked"],
                      "shown;click:RadioButton1;click:Button1;dialog:ok;sleep:500;dump;close")
    window = main_window(screen, program)
    if not check(window, "the main window appears"):
        return program.exit_code(1)
    # The close request comes while the refresh runs, however loaded the machine.
    check(wait_until(lambda: "apt update" in program.commands(), 80), "the refresh started")
    screen.close_window(window)
    time.sleep(2.0)  # no hang mark may come: the window managers' ping timeouts start at about 2 s
    check(screen.wm_state(window) == 1, "still on screen after a close request while busy")
    names = (screen.title(window), str(screen.prop(window, "_NET_WM_VISIBLE_NAME") or ""))
    check(not any("respond" in n.lower() for n in names), f"no hang mark: {names}")
    check(len([w for w in screen.clients() if screen.title(w) != screen.title(window)]) <= 0,
          "no window manager dialog about the program")
    program.cue("checked")
    code = program.exit_code(60)
    check(code == 0, f"exit {code}")
    check(korvinet_test.message("activated-and-refreshed", subtree="stable") in program.events(),
          "the activation finished normally:\n" + "\n".join(
              line for line in program.events().splitlines() if not line.startswith("widget"))
          + "\ncommands:\n" + program.commands() + program.errors())


def box_with_main_window(screen):
    case("a message box: frame centred, not minimised apart from its main window, not maximised or fullscreen")
    program = Program(screen, ["--put", "/etc/astra_version=1.8.0\\n"],
                      "shown;click:Button1;wait:{state}/tried;dialog:ok;close")
    window = main_window(screen, program)
    box = screen.find(lambda w: w.id != window.id and screen.title(w) == "")
    if not check(box, "the message box appears:\n" + program.events() + program.errors()):
        return program.exit_code(1)
    wait_until(lambda: screen.wm_state(box) == 1, 5)
    check(wait_until(lambda: screen.centred(box, screen.work_area()), 5),
          f"the box's frame centred: frame {screen.frame_rect(box)} on {screen.work_area()}")
    keeps_its_size(screen, box, "the box")
    minimise_box(screen, box, window)
    check(screen.prop(box, "_NET_WM_ICON") is not None, "the box carries the program's icon")
    program.cue("tried")
    code = program.exit_code()
    check(code == 0, f"exit {code}")


def box_without_main_window(screen):
    case("a message box before the main window exists: icon, taskbar entry, cannot vanish")
    program = Program(screen, ["--remove", "/etc/astra_version"], "")
    box = screen.find(lambda w: screen.title(w) == "")
    if not check(box, "the message box appears"):
        return program.exit_code(1)
    check(wait_until(lambda: screen.prop(box, "_NET_WM_ICON") is not None, 5),
          "the box carries the program's icon")
    check("_NET_WM_STATE_SKIP_TASKBAR" not in screen.states(box), "the box has a taskbar entry")
    types = {screen.d.get_atom_name(a) for a in (screen.prop(box, "_NET_WM_WINDOW_TYPE", Xatom.ATOM) or [])}
    check("_NET_WM_WINDOW_TYPE_NORMAL" in types, f"a window of its own, not {types}")
    check(wait_until(lambda: screen.centred(box, screen.work_area()), 5),
          f"the box's frame centred: frame {screen.frame_rect(box)} on {screen.work_area()}")
    keeps_its_size(screen, box, "the lone box")
    minimise_box(screen, box)
    screen.close_window(box)
    code = program.exit_code()
    check(code == 0, f"the program ends when the box is closed, exit {code}")


def under_a_panel(screen):
    case("a panel across the top: every window centred on what it leaves")
    dock = screen.panel(100)
    try:
        if not check(wait_until(lambda: screen.work_area()[1] == 100, 10),
                     f"the window manager leaves the panel out: {screen.work_area()}"):
            return
        idle(screen)
        box_with_main_window(screen)
        box_without_main_window(screen)
    finally:
        dock.destroy()
        screen.d.flush()


screen = Screen()
try:
    for test in (idle, busy, box_with_main_window, box_without_main_window, under_a_panel):
        test(screen)
finally:
    screen.close()
finish(WM)
