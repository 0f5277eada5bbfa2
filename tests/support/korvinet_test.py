"""What the Python tests share: the checks and their summary, waiting for a
condition, the shared source lists, a private X server, and the program in a
simulated host (tools/simhost), driven and watched by the probe."""
import atexit
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

SRC = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
failures = []
programs = []  # their state directories go when the test ends, however it ends


def check(condition, what):
    """Records a failed check and says so at once; returns the condition."""
    if not condition:
        failures.append(what)
        print(f"  FAIL: {what}", flush=True)
    return condition


@atexit.register
def remove_programs():
    for program in programs:
        program.remove()
    programs.clear()


def finish(name):
    """Removes what the test's programs left, prints the summary line and ends
    the test with its status."""
    remove_programs()
    print(f"{name}: " + ("all checks passed" if not failures else f"{len(failures)} failed"), flush=True)
    sys.exit(1 if failures else 0)


def wait_until(predicate, timeout=5.0, step=0.05):
    """The predicate's first true value within the timeout, else its last."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def fixture(name):
    with open(os.path.join(SRC, "tests", "fixtures", name)) as f:
        return f.read()


def message(name, **values):
    """The message `name` of tests/fixtures/messages.txt, each {placeholder}
    filled from `values`."""
    texts = {}
    for line in fixture("messages.txt").splitlines():
        if line and not line.startswith("#") and "\t" in line:
            key, text = line.split("\t", 1)
            texts[key] = re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), text)
    text = texts[name]
    for key, value in values.items():
        placeholder = "{" + key + "}"
        if placeholder not in text:
            raise KeyError(f"{name} has no {placeholder}")
        text = text.replace(placeholder, value, 1)
    return text


def frozen_branches():
    """The program's own table of frozen branches (core/branches.txt)."""
    with open(os.path.join(SRC, "core", "branches.txt")) as f:
        return [line.strip() for line in f if re.fullmatch(r"[0-9.]+", line.strip())]


def host_fact(name):
    """A fact of the simulated host (tools/host.facts): its release, build..."""
    with open(os.path.join(SRC, "tools", "host.facts")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key == name and not line.startswith("#"):
                return value.strip('"')
    raise KeyError(name)


def expected_list(branch):
    """The list an activation must write for stable ("") or a frozen branch."""
    return fixture("stable.list" if not branch else f"frozen-{branch}.list")


class XServer:
    """An X server of its own (tools/xserver); `name` is its display, `env`
    the environment for it."""

    def __init__(self, screen="1280x800", dpi=96):
        self.process = subprocess.Popen([SRC + "/tools/xserver", "--screen", screen, "--dpi", str(dpi)],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        number = self.process.stdout.readline().decode().strip()
        self.process.stdout.close()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.env = dict(os.environ, DISPLAY=self.name)

    def close(self):
        # Asked, so that it removes its lock and socket from /tmp.
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Program:
    """A program of the project in a simulated host of its own, on `env`'s
    display, driven by the probe's `actions`. Its state directory (the one the
    host shares) holds the probe's events, its standard error and simhost's
    copies of the files it changed. "{state}" in the actions stands for that
    directory, where cue() leaves the files "wait:" steps wait for."""

    def __init__(self, program, probe, actions, env, simhost=(), timeout=30):
        self.dir = tempfile.mkdtemp(prefix="korvinet-program.")
        programs.append(self)
        with open(self.dir + "/stderr", "w") as errors:
            self.p = subprocess.Popen(
                [SRC + "/tools/launch", "--state", self.dir, "--probe", probe, "--actions", actions,
                 "--timeout", str(timeout), "--display", "inherit", *simhost, "--", program],
                env=env, stdout=subprocess.DEVNULL, stderr=errors, start_new_session=True)

    def exit_code(self, timeout=15):
        """Its exit status; past the timeout it is ended, and so is its host."""
        try:
            return self.p.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(self.p.pid, signal.SIGKILL)
            return self.p.wait()

    def cue(self, name):
        """Lets a "wait:{state}/NAME" step go on."""
        open(os.path.join(self.dir, name), "w").close()

    def errors(self):
        return self._read("stderr")

    def events(self):
        return self._read("events")

    def commands(self):
        """What the stand-ins ran so far, a line each."""
        return self._read("commands.log")

    def after(self, name):
        """A file as simhost left it after the run (sources.list, ...)."""
        return self._read("after/" + name)

    def remove(self):
        subprocess.run(["rm", "-rf", self.dir])

    def _read(self, name):
        try:
            with open(os.path.join(self.dir, name)) as f:
                return f.read()
        except OSError:
            return ""
