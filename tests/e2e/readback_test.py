#!/usr/bin/python3
"""A site mirror's address as APT reads it: korvinet-apply --mirror in a
simulated host, then the list it wrote read back with APT's own parser
(libapt-pkg, through python3-apt). An address the check lets through gives
exactly the two entries, at that address, with the vendor's suite and
components; a hostile one (percent-escapes APT would decode, credentials in
any form) is refused, nothing is written, and no credential shows in the
output, the JSON or the system log.

usage: readback_test.py SOURCE_DIR KORVINET_APPLY
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import apt_pkg

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvinet_test import check, expected_list, finish, fixture  # noqa: E402

SRC, APPLY = (os.path.abspath(a) for a in sys.argv[1:3])
OLD = fixture("old.list")
COMPONENTS = ["main", "contrib", "non-free", "non-free-firmware"]

GOOD = ["http://mirror.example.org/astra", "https://mirror.example.org:8443/repos/astra-copy",
        "http://mirror.example.org/a~b+c_d.e-f", "http://mirror.example.org"]
# Each with the secret it must never show, if any.
HOSTILE = [
    ("http://mirror.example.org/x%0aFilename%3a%20/var/tmp/pwned%0aY", None),
    ("http://mirror.example.org/astra%20stable", None),
    ("http://mirror.example.org/%5btrusted=yes%5d/astra", None),
    ("http://mirror.example.org/a%2f..%2fb", None),
    ("http://mirror.example.org%2eevil.example.org/astra", None),
    ("http://reader.example.org:s3cr/et@mirror.example.org/astra", "s3cr/et"),
    ("http://reader.example.org:s3cret@mirror.example.org/astra", "s3cret"),
    ("http://reader.example.org%3as3cret@mirror.example.org/astra", "s3cret"),
    ("http://mirror.example.org/astra@evil.example.org", None),
]


def read_back(path):
    """Each entry of the list at `path` as libapt-pkg parses it: its address,
    its suite, and the components and architectures of its indexes."""
    lists = tempfile.mkdtemp(prefix="korvinet-readback.")
    try:
        os.mkdir(lists + "/parts")
        apt_pkg.config.set("Dir::Etc::sourcelist", path)
        apt_pkg.config.set("Dir::Etc::sourceparts", lists + "/parts")
        apt_pkg.config.set("Dir::State::Lists", lists)
        sources = apt_pkg.SourceList()
        sources.read_main_list()
        entries = []
        for meta in sources.list:
            # "URI SUITE/COMPONENT ARCH Packages (...)"
            indexes = sorted({tuple(f.describe.split(" ")[1:3]) for f in meta.index_files})
            entries.append((meta.uri, meta.dist, indexes))
        return entries
    finally:
        shutil.rmtree(lists)


def apply(*args):
    """korvinet-apply ARGS --json in a simulated host: its result, output and
    what the host's list, .save and system log became."""
    state = tempfile.mkdtemp(prefix="korvinet-readback-state.")
    try:
        run = subprocess.run([SRC + "/tools/testbed/simhost", "--apt", "standin", "--state", state, "--", APPLY, *args,
                              "--json"], capture_output=True, text=True, timeout=60)
        after = {}
        for name in ("sources.list", "sources.list.save"):
            path = f"{state}/after/{name}"
            if os.path.exists(path):
                shutil.copy(path, f"{state}/{name}.kept")
                after[name] = f"{state}/{name}.kept"
        log = open(f"{state}/syslog.log", encoding="utf-8", errors="replace").read() \
            if os.path.exists(f"{state}/syslog.log") else ""
        entries = read_back(after["sources.list"]) if "sources.list" in after else None
        listed = open(after["sources.list"]).read() if "sources.list" in after else None
        return run, entries, listed, "sources.list.save" in after, log
    finally:
        shutil.rmtree(state)


apt_pkg.init_config()
apt_pkg.init_system()
for subtree, branch in (("stable", ""), ("frozen", "1.8.4")):
    base = "stable/1.8_x86-64" if subtree == "stable" else f"frozen/1.8_x86-64/{branch}"
    for mirror in GOOD:
        run, entries, listed, _, _ = apply(subtree, *([branch] if branch else []), "--mirror", mirror)
        result = json.loads(run.stdout or "{}")
        check(run.returncode == 0 and result.get("status") == "ok", f"{mirror}: accepted: {run.stderr[-300:]}")
        check(listed == expected_list(branch, mirror), f"{mirror}: the list as the fixture has it")
        want = [(f"{mirror}/{base}/{repo}-repository/", "1.8_x86-64",
                 sorted((f"1.8_x86-64/{c}", a) for c in COMPONENTS for a in ("amd64", "all")))
                for repo in ("main", "extended")]
        check(entries == want, f"{mirror}, {subtree}: APT reads exactly the two entries: {entries}")

for mirror, secret in HOSTILE:
    run, entries, listed, saved, log = apply("stable", "--mirror", mirror, "--refresh")
    result = json.loads(run.stdout or "{}")
    check(run.returncode == 3 and result.get("status") == "refused", f"{mirror}: refused: {result.get('message')}")
    check(listed == OLD and not saved, f"{mirror}: nothing written")
    check(not any("/var/tmp/pwned" in e[0] for e in (entries or [])), f"{mirror}: no entry APT would decode")
    if secret:
        check(secret not in run.stdout + run.stderr + log, f"{mirror}: the credential never shown or logged")

finish("readback")
