"""What the Python tests share: the checks and their summary, waiting for a
condition, the shared source lists, a private X server, the program in a
simulated host (tools/testbed/simhost), driven and watched by the probe, and a
simulated fleet (tools/testbed/fleet-up) driven by Ansible from its controller."""
import atexit
import json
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
    """A fact of the simulated host (tools/testbed/host.facts): its release, build..."""
    with open(os.path.join(SRC, "tools", "testbed", "host.facts")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key == name and not line.startswith("#"):
                return value.strip('"')
    raise KeyError(name)


VENDOR = "https://dl.astralinux.ru/astra"


def expected_list(branch, mirror=None):
    """The list an activation must write for stable ("") or a frozen branch;
    with `mirror`, at that site mirror's address instead of the vendor's."""
    text = fixture("stable.list" if not branch else f"frozen-{branch}.list")
    return text.replace(VENDOR, mirror) if mirror else text


class XServer:
    """An X server of its own (tools/testbed/xserver); `name` is its display, `env`
    the environment for it."""

    def __init__(self, screen="1280x800", dpi=96):
        self.process = subprocess.Popen([SRC + "/tools/testbed/xserver", "--screen", screen, "--dpi", str(dpi)],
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
                [SRC + "/tools/testbed/launch", "--state", self.dir, "--probe", probe, "--actions", actions,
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


class Fleet:
    """A simulated fleet (tools/testbed/fleet-up) in a folder of its own, HOSTS given
    as NAME:RELEASE[:BEHAVIOUR,...], with the collection built and installed
    as an administrator gets it; taken down by close(), however the test
    ends."""

    def __init__(self, hosts):
        self.dir = tempfile.mkdtemp(prefix="korvinet-fleet.")
        self.runs = 0
        up = subprocess.run([SRC + "/tools/testbed/fleet-up", self.dir, *hosts], capture_output=True, text=True)
        print(up.stdout.strip(), flush=True)
        if up.returncode != 0:
            self.close()
            raise RuntimeError("the fleet did not come up:\n" + up.stderr)
        self.controller = open(self.dir + "/controller.pid").read().strip()
        self.collections = subprocess.run([SRC + "/tools/collection", self.dir + "/collection"], check=True,
                                          capture_output=True, text=True).stdout.strip()
        self.env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=self.collections, ANSIBLE_NOCOLOR="1")

    def close(self):
        subprocess.run([SRC + "/tools/testbed/fleet-down", self.dir])

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def in_controller(self, *argv, **kwargs):
        """Runs a command in the controller's network namespace."""
        return subprocess.run(["nsenter", "-t", self.controller, "-n", "--", *argv], **kwargs)

    def pid(self, name):
        return open(f"{self.dir}/hosts/{name}/pid").read().strip()

    def host_file(self, name, path):
        """A file of a host, as the host has it; "" when there is none."""
        return subprocess.run(["nsenter", "-t", self.pid(name), "-m", "cat", path], capture_output=True,
                              text=True).stdout

    def on_host(self, name, *argv):
        """Runs a command in a host, as its administrator would there."""
        pid = self.pid(name)  # the host's unshare, outside; its children are inside
        return subprocess.run(["nsenter", "-t", pid, "-m", "-u", "-n", f"--pid=/proc/{pid}/ns/pid_for_children",
                               "--", "env",
                               "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", *argv],
                              capture_output=True, text=True)

    def playbook(self, book, *extra, forks=10):
        """Runs a playbook from the controller; the recap by host, each host's
        last result (the tree callback), what a later play saw of each host
        (a playbook's fleet_facts file, when it writes one), and the time."""
        self.runs += 1
        tree = f"{self.dir}/tree{self.runs}"
        seen = f"{self.dir}/seen{self.runs}.json"
        env = dict(self.env, ANSIBLE_CALLBACKS_ENABLED="tree", ANSIBLE_CALLBACK_TREE_DIR=tree,
                   ANSIBLE_LOAD_CALLBACK_PLUGINS="True", ANSIBLE_PIPELINING="True", ANSIBLE_FORKS=str(forks),
                   # One SSH connection a host for the whole test, not one
                   # a run: tools/testbed/fleet-down ends them.
                   ANSIBLE_SSH_ARGS="-o ControlMaster=auto -o ControlPersist=600s")
        start = time.monotonic()
        run = self.in_controller("ansible-playbook", "-i", self.dir + "/inventory.ini", book, "-e",
                                 "fleet_facts=" + seen, *extra, env=env, capture_output=True, text=True,
                                 cwd=self.dir)
        took = time.monotonic() - start
        stats = {}
        for line in run.stdout.split("PLAY RECAP")[-1].splitlines():
            words = line.split()
            if len(words) > 2 and words[1] == ":" and words[0] != "localhost":
                stats[words[0]] = {k: int(v) for k, v in (w.split("=") for w in words[2:])}
        if not stats:
            print(run.stdout[-3000:], run.stderr[-3000:])
        results = {}
        for name in os.listdir(tree) if os.path.isdir(tree) else []:
            results[name] = json.load(open(os.path.join(tree, name)))
        # The diffs shown (--diff), each printed before its host's line.
        diff = False
        for line in run.stdout.splitlines():
            if line.startswith("--- before: /etc/apt/sources.list"):
                diff = True
            elif diff and line.startswith("changed: ["):
                results.setdefault(line[10:line.index("]")], {})["diff_shown"] = True
                diff = False
        results["seen"] = json.load(open(seen)) if os.path.exists(seen) else {}
        results["output"] = run.stdout
        return stats, results, took
