#!/usr/bin/python3
"""What Orca, a real screen reader, says as a user goes through the program
with the keyboard.

usage: orca_test.py KORVINET VERSION

Runs inside a simulated host, on a private session bus and X server, with
the probe's settings (orca_test.sh has tools/testbed/launch make them). Starts metacity and Orca, Orca writing what it
speaks to its debug log, then the program with the GTK 2 accessibility
bridge. The probe presses one key at a time, each once Orca has finished
saying what the table expects of the step before; every step's speech must
be the table's, word for word. Prints a line per check that failed and ends
non-zero if one did.
"""
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvinet_test import check, finish, message, wait_until  # noqa: E402

KORVINET, VERSION = sys.argv[1:3]
# Orca and metacity are GTK 3 programs: the program's modules and the probe's
# settings are not for them.
PLAIN_ENV = {k: v for k, v in os.environ.items() if k != "GTK_MODULES" and not k.startswith("PROBE_")}
QUIET = 1.5  # seconds without speech that end a step
BUILD_VERSION = "/etc/astra/build_version"

WINDOW = f"Korvinet | {VERSION} frame."
BUTTON = "Активировать репозитории ОС push button."
STABLE = message("activated-and-refreshed", subtree="stable")
ERROR = ("File not found.\n\nPress OK to ignore and risk data corruption.\n"
         "Press Abort to kill the program.")

# Each run: the release files it has, then its steps: what the probe does
# and what Orca must say after it. Orca echoes the keys pressed.
RUNS = [
    ("a user activates stable from the keyboard", True, [
        ("shown", [WINDOW, BUTTON]),
        ("key:Tab", ["tab", "Поддерево основных репозиториев: panel.",
                     "Frozen - зафиксировать пакеты:", "selected radio button"]),
        ("key:Tab", ["tab", "Frozen - зафиксировать пакеты: combo box.", "1.8.3."]),
        ("key:Tab", ["tab", BUTTON]),
        ("key:Tab", ["tab", "Поддерево основных репозиториев: panel.",
                     "Frozen - зафиксировать пакеты:", "selected radio button"]),
        ("key:Up", ["Stable - обновить пакеты.", "selected radio button"]),
        ("key:Tab", ["tab", "Frozen - зафиксировать пакеты: combo box.", "1.8.3."]),
        ("key:Tab", ["tab", BUTTON]),
        ("key:Return", ["return", "alert Information.", STABLE, "OK push button."]),
        ("key:Return", ["return", WINDOW, BUTTON]),
    ]),
    ("the error dialog before the window", False, [
        ("", ["alert Error.", ERROR, "OK push button."]),
        ("dialog:return", ["return", WINDOW, BUTTON]),
    ]),
]


class Orca:
    """Orca on this session, and what it has spoken so far.

    Orca writes its debug log through a buffer it flushes only now and then,
    except to a terminal: the log goes to a pseudo-terminal read here as it
    comes."""

    def __init__(self, work):
        env = dict(PLAIN_ENV, HOME=os.path.join(work, "home"))
        os.makedirs(env["HOME"])
        self.master, self.terminal = pty.openpty()
        tty.setraw(self.terminal)
        self.log = bytearray()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.output_file = os.path.join(work, "orca.out")
        with open(self.output_file, "w") as out:
            self.p = subprocess.Popen(["orca", "--debug-file=" + os.ttyname(self.terminal)], env=env,
                                      stdout=out, stderr=subprocess.STDOUT)

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:  # the terminal's last writer has gone
                return
            if not data:
                return
            self.log += data

    def said(self):
        text = bytes(self.log).decode("utf-8", "replace")
        # The log indents an utterance's further lines.
        return [re.sub(r"\n +", "\n", s).strip()
                for s in re.findall(r"SPEECH OUTPUT: '(.*?)'\s*\{", text, re.S)]

    def output(self):
        with open(self.output_file, encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self):
        self.p.kill()
        self.p.wait()
        os.close(self.terminal)
        self.reader.join(5)
        os.close(self.master)


def step_speech(orca, start, expected, timeout=30):
    """What Orca says from utterance `start` on, once it holds `expected` in
    order and has then been quiet for QUIET seconds."""
    def holds(said):
        it = iter(said)
        return all(any(s == e for s in it) for e in expected)
    wait_until(lambda: holds(orca.said()[start:]), timeout, 0.1)
    while True:
        count = len(orca.said())
        time.sleep(QUIET)
        if len(orca.said()) == count:
            return orca.said()[start:]


def run(orca, work, name, release, steps):
    print(f"orca: {name}", flush=True)
    cue = os.path.join(work, name.replace(" ", "-"))
    os.makedirs(cue)
    actions = ";".join(f"{action};wait:{cue}/{i}" if action else f"wait:{cue}/{i}"
                       for i, (action, _) in enumerate(steps)) + ";close"
    if not release:
        shutil.move(BUILD_VERSION, os.path.join(work, "build_version"))
    env = dict(os.environ, PROBE_OUT=os.path.join(cue, "events"), PROBE_ACTIONS=actions)
    program = subprocess.Popen([KORVINET], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for i, (action, expected) in enumerate(steps):
            start = len(orca.said())
            if i:
                open(os.path.join(cue, str(i - 1)), "w").close()
            said = step_speech(orca, start, expected)
            check(said == expected, f"after {action or 'the start'!r} Orca said {said}, not {expected}")
        open(os.path.join(cue, str(len(steps) - 1)), "w").close()
        try:
            code = program.wait(60)
        except subprocess.TimeoutExpired:
            code = "none: still running after 60 s"
        check(code == 0, f"the program ended normally, exit {code}")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        if not release:
            shutil.move(os.path.join(work, "build_version"), BUILD_VERSION)


work = tempfile.mkdtemp(prefix="korvinet-orca.")
wm = subprocess.Popen(["metacity", "--no-composite"], env=PLAIN_ENV, stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL)
orca = Orca(work)
try:
    if check(wait_until(lambda: "Screen reader on." in orca.said(), 60, 0.2),
             "Orca starts and says so: " + orca.output()[-2000:]):
        for name, release, steps in RUNS:
            run(orca, work, name, release, steps)
finally:
    orca.close()
    wm.kill()
    wm.wait()
    shutil.rmtree(work)
finish("orca")
