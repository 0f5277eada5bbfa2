#!/usr/bin/python3
"""The Ansible role over real SSH on a simulated fleet (tools/testbed/fleet-up).

usage: fleet_test.py SOURCE_DIR KORVINET KORVINET_APPLY PROBE_MODULE DEBS

Hosts with mixed releases and faults; every host ends as expected: the exact
entries where allowed (byte for byte what the window writes for the same
choice), the old list intact and the reason in the program's words where
not, failed hosts in the recap, versions before and after in what a later
play sees of every host, failed ones included; a host is changed when its
list or its packages changed. A second run changes nothing; check mode
changes nothing and says what would change or fail; a restore undoes it;
waves stop at the first wave with a failed host. One host installs Korvinet
from the project's own signed repository (tools/publish) and upgrades it
from there when a newer version is published, and not when the repository's
signature does not match its key.
"""
import json
import os
import subprocess
import sys

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvinet_test import (Fleet, Program, XServer, check, finish, fixture, frozen_branches,  # noqa: E402
                           host_fact, message, wait_until)

SRC, KORVINET, APPLY, PROBE, DEBS = (os.path.abspath(a) for a in sys.argv[1:6])
# The package a fleet installs, korvinet-apply as released
# (tests/package/build_debs.sh), for the host that installs it from its .deb
# on a fresh host; and the window's, published beside it.


def korvinet_deb(build, package="korvinet-apply"):
    return next(os.path.join(DEBS, build, f) for f in sorted(os.listdir(os.path.join(DEBS, build)))
                if f.startswith(package + "_") and f.endswith("_amd64.deb"))


DEB, NEXT_DEB = korvinet_deb("a"), korvinet_deb("next")
# Korvinet's repository, served on the fleet's network from the controller.
REPOSITORY_PORT = 8080
REPOSITORY = f"http://fleet-controller.example.org:{REPOSITORY_PORT}"
OLD = fixture("old.list")
BRANCHES = frozen_branches()


# name: (release, behaviours (tools/testbed/fleet-up), subtree, branch, expected status)
HOSTS = {"s-stable": ("1.8.1", "", "stable", "", "ok")}
for b in BRANCHES:  # every frozen branch, from the oldest release
    HOSTS[f"f-{b}"] = ("1.8.1", "", "frozen", b, "ok")
for i, release in enumerate(["1.8.3", "1.8.7", "1.8.3", "1.8.5", "1.8.3", "1.8.7"]):
    HOSTS[f"n{i}"] = (release, "", "frozen", release, "ok")
HOSTS["i-deb"] = ("1.8.3", "", "frozen", "1.8.3", "ok")  # installs the .deb first
HOSTS["i-repo"] = ("1.8.3", "", "frozen", "1.8.3", "ok")  # installs from the project's repository
# A leftover entry of the vendor's stable subtree in sources.list.d, turned
# off (korvinet_other_vendor_entries: disable): the update keeps the branch.
HOSTS["o-leftover"] = ("1.8.3", "", "frozen", "1.8.3", "ok")
LEFTOVER = "/etc/apt/sources.list.d/old-stable.list"
LEFTOVER_LINE = fixture("old-stable.list")
# Its list is already the branch's: only the update changes it (packages).
HOSTS["u-upgrade"] = ("1.8.3", "list=frozen:1.8.3", "frozen", "1.8.3", "ok")
HOSTS.update({
    "x-no-version": ("none", "", "stable", "", "refused"),
    "x-old-branch": ("1.8.7", "", "frozen", "1.8.3", "refused"),
    # The same leftover entry left on: the update would take the host out of
    # its branch, so the activation is refused before anything.
    "x-leftover": ("1.8.3", "", "frozen", "1.8.3", "refused"),
    "x-ro-apt": ("1.8.3", "etc-apt=read-only", "frozen", "1.8.3", "write-failed"),
    "x-refresh": ("1.8.3", "apt=fail:100", "frozen", "1.8.3", "refresh-failed"),
    # Behind a mirror that stalls: its refresh never ends on its own.
    "x-stalled": ("1.8.3", "apt=delay:3600", "frozen", "1.8.3", "refresh-failed"),
    "x-update": ("1.8.3", "astra-update=fail:1", "frozen", "1.8.3", "update-failed"),
    "x-down": ("1.8.3", "host=down", "frozen", "1.8.3", "unreachable"),
})
# How long the stalled host's refresh may take (korvinet_refresh_timeout).
STALLED_TIMEOUT = 5
MESSAGES = {
    "refused": {"x-no-version": message("no-os"),
                "x-old-branch": message("not-offered", branch="1.8.3", version="1.8.7", offered="1.8.7"),
                "x-leftover": message("update-would-leave-branch", where=LEFTOVER + ":1", subtree="stable",
                                      branch="1.8.3")},
    "write-failed": message("write-failed", path="/etc/apt/sources.list", reason="Access denied"),
    "refresh-failed": {
        "x-refresh": message("activated-refresh-failed-rolled-back", subtree="frozen", note="код 100"),
        "x-stalled": message("activated-refresh-failed-rolled-back", subtree="frozen",
                             note=message("note-timed-out", seconds=str(STALLED_TIMEOUT)))},
    "update-failed": message("update-failed", note="код 1"),
}


def window_list(x, subtree, branch):
    """What the window writes for the same choice, on a 1.8.1 host, on the X
    server x."""
    choose = "click:RadioButton1;" if subtree == "stable" else f"select:ComboBox1:{BRANCHES.index(branch) + 1};"
    program = Program(KORVINET, PROBE, f"shown;{choose}click:Button1;dialog:ok;close", x.env,
                      ["--put", "/etc/astra_version=1.8.1\\n"])
    program.exit_code(60)
    return program.after("sources.list")


the_fleet = Fleet([f"{n}:{r}:{f}" for n, (r, f, *_rest) in HOSTS.items()])
fleet, controller, collections = the_fleet.dir, the_fleet.controller, the_fleet.collections
host_file = the_fleet.host_file
gnupg = dict(os.environ, GNUPGHOME=fleet + "/gnupg")
server = None
try:
    doc = subprocess.run(["ansible-doc", "korvinet.fleet.korvinet_apply"], capture_output=True, text=True,
                         env=dict(os.environ, ANSIBLE_COLLECTIONS_PATH=collections, ANSIBLE_NOCOLOR="1"))
    check(doc.returncode == 0 and "rollback_on_failure" in doc.stdout and "- deb" in doc.stdout,
          f"ansible-doc shows the installed module's documentation: {doc.stderr[-300:]}")
    # The role's every variable documented by ansible-doc, as its meta declares them.
    with open(SRC + "/ansible/collection/roles/korvinet/meta/main.yml") as f:
        variables = list(yaml.safe_load(f)["argument_specs"]["main"]["options"])
    doc = subprocess.run(["ansible-doc", "-t", "role", "korvinet.fleet.korvinet"], capture_output=True, text=True,
                         env=dict(os.environ, ANSIBLE_COLLECTIONS_PATH=collections, ANSIBLE_NOCOLOR="1"))
    missing = [v for v in variables if v not in doc.stdout]
    check(doc.returncode == 0 and variables and not missing, f"ansible-doc -t role lists every variable: {missing}")
    # Korvinet's own repository with the released package, signed with a
    # key made here; another key the repository is not signed with.
    os.mkdir(gnupg["GNUPGHOME"], 0o700)
    for who in ("Korvinet packages <packages@example.org>", "Someone else <other@example.org>"):
        subprocess.run(["gpg", "--batch", "--quiet", "--passphrase", "", "--quick-gen-key", who, "ed25519", "sign",
                        "never"], env=gnupg, check=True)
    with open(fleet + "/other.gpg", "wb") as other:
        subprocess.run(["gpg", "--batch", "--export", "other@example.org"], env=gnupg, stdout=other, check=True)

    def publish(*debs):
        subprocess.run([SRC + "/tools/publish", "--key", "packages@example.org", fleet + "/repository", *debs],
                       env=gnupg, check=True, stdout=subprocess.DEVNULL)

    def version_of(deb):
        return subprocess.run(["dpkg-deb", "-f", deb, "Version"], capture_output=True, text=True).stdout.strip()

    publish(DEB, korvinet_deb("a", "korvinet"))
    # The controller's namespace holds only the fleet's bridge and loopback.
    server = subprocess.Popen(["nsenter", "-t", controller, "-n", "--", sys.executable, "-m", "http.server", "--bind",
                               "0.0.0.0", "--directory", fleet + "/repository/public", str(REPOSITORY_PORT)],
                              stdout=subprocess.DEVNULL, stderr=open(fleet + "/repository.log", "w"))
    check(wait_until(lambda: subprocess.run(["nsenter", "-t", controller, "-n", "--", "bash", "-c",
                                             f"exec 3<>/dev/tcp/127.0.0.1/{REPOSITORY_PORT}"],
                                            capture_output=True).returncode == 0, timeout=30),
          "the project's repository is served")
    # The hosts see the fleet's directory, not necessarily the build tree.
    subprocess.run(["cp", APPLY, fleet + "/korvinet-apply"], check=True)
    apply_on_hosts = fleet + "/korvinet-apply"
    os.makedirs(fleet + "/host_vars")
    for name, (release, faults, subtree, branch, _) in HOSTS.items():
        with open(f"{fleet}/host_vars/{name}.yml", "w") as f:
            f.write(f"korvinet_subtree: {subtree}\nkorvinet_branch: \"{branch}\"\n")
            if name == "x-stalled":
                f.write(f"korvinet_refresh_timeout: {STALLED_TIMEOUT}\n")
            if name == "i-deb":
                f.write(f"fleet_deb: {DEB}\n")
            if name == "o-leftover":
                f.write("korvinet_other_vendor_entries: disable\n")
            if name == "i-repo":
                f.write(f"fleet_repository: {REPOSITORY}\nfleet_repository_key: {fleet}/repository/public/"
                        "korvinet-archive-keyring.gpg\n")

    def playbook(*extra, book=SRC + "/tests/fleet/site.yml"):
        """The playbook with korvinet-apply from the build tree and the update."""
        return the_fleet.playbook(book, "-e", "fleet_apply_under_test=" + apply_on_hosts, "-e",
                                  "korvinet_update=true", *extra)

    def installed_version(name):
        """The korvinet-apply version dpkg has installed on a host, or None."""
        for record in host_file(name, "/var/lib/dpkg/status").split("\n\n"):
            fields = dict(line.split(": ", 1) for line in record.splitlines() if ": " in line and line[0] != " ")
            if fields.get("Package") == "korvinet-apply" and fields.get("Status") == "install ok installed":
                return fields.get("Version")
        return None

    expected_lists = {}
    with XServer() as x:  # one X server for them all, each program in its own host
        for name, (release, faults, subtree, branch, status) in HOSTS.items():
            if status == "ok" and (subtree, branch) not in expected_lists:
                expected_lists[(subtree, branch)] = window_list(x, subtree, branch)

    # The leftover entries, then check mode's diff of what the run would change.
    for name in ("o-leftover", "x-leftover"):
        made = the_fleet.on_host(name, "sh", "-c", f"printf '%s' '{LEFTOVER_LINE}' >{LEFTOVER}")
        check(made.returncode == 0, f"{name}'s leftover entry: {made.stderr}")
    stats, results, took = playbook("--limit", "o-leftover", "--check", "--diff")
    check(f"--- before: {LEFTOVER}" in results["output"] and host_file("o-leftover", LEFTOVER) == LEFTOVER_LINE,
          f"o-leftover: check mode shows the entry's change and makes none: {results['output'][-1500:]}")

    # First run: everything as it should be on every host.
    stats, results, took = playbook()
    print(f"fleet: first run on {len(HOSTS)} hosts in {took:.1f} s", flush=True)
    stalled = results.get("x-stalled", {}).get("refresh") or {}
    check(stalled.get("outcome") == "timed-out", f"x-stalled: its refresh stopped at the bound: {stalled}")
    check(set(stats) == set(HOSTS), f"every host in the first run's recap: {sorted(stats)}")
    seen = results["seen"]
    for name, (release, faults, subtree, branch, status) in HOSTS.items():
        s, r = stats.get(name, {}), results.get(name, {})
        # What a later play sees of the host, whether it failed or not: the
        # versions before and after, the status and the reason.
        k = seen.get(name) or {}
        if status == "unreachable":
            check(s.get("unreachable") == 1, f"{name} in the recap as unreachable: {s}")
            check(k.get("unreachable") and "version_before" not in k, f"{name}: seen as unreachable: {k}")
            continue
        # The module's activation left its line in the host's system log.
        with open(f"{fleet}/hosts/{name}/syslog.log", encoding="utf-8", errors="replace") as log:
            audit = [line.split("]: ", 1)[1] for line in log if " korvinet[" in line]
        activations = [line for line in audit if line.startswith("activate face=korvinet-apply ")]
        result = status if status in ("refused", "write-failed", "refresh-failed") else "ok"
        check(activations and f" result={result} " in activations[0]
              and (status != "refresh-failed" or " rollback=done " in activations[0]),
              f"{name}: its activation in the system log: {audit}")
        if status == "update-failed":
            check(any(line.startswith("update face=korvinet-apply ") and " result=update-failed " in line
                      for line in audit), f"{name}: its failed update in the system log: {audit}")
        version = None if release == "none" else release
        check(k.get("version_before") == version and k.get("message") == r.get("msg"),
              f"{name}: its korvinet seen by a later play: {k}")
        if status == "ok":
            # One task a host, also where the package is installed first,
            # after Ansible's check of the role's declared variables (and,
            # on the first host alone, the play's one check of their names).
            tasks = 3 if name == next(iter(HOSTS)) else 2
            check(s.get("failed") == 0 and s.get("changed") == 1 and s.get("ok") == tasks,
                  f"{name} changed, not failed: {s}: {r.get('msg')!r} {r.get('stderr', '')[-500:]!r}")
            check(host_file(name, "/etc/apt/sources.list") == expected_lists[(subtree, branch)],
                  f"{name}: the list is byte for byte the window's for {subtree} {branch}")
            if faults.startswith("list="):
                check(not r.get("list_changed") and r.get("packages_changed"),
                      f"{name}: changed by the upgrade alone: {r.get('list_changed')}, {r.get('packages_changed')}")
                check(host_file(name, "/etc/apt/sources.list.save") == "", f"{name}: no .save for an unchanged list")
            else:
                check(host_file(name, "/etc/apt/sources.list.save") == OLD, f"{name}: the old list kept as .save")
            if name == "o-leftover":
                check(host_file(name, LEFTOVER) == "# korvinet-disabled: " + LEFTOVER_LINE,
                      f"{name}: the leftover entry turned off: {host_file(name, LEFTOVER)!r}")
            if name in ("i-deb", "i-repo"):
                check(r.get("installed") and r.get("list_changed"), f"{name}: installed and activated: {r}")
                check(installed_version(name) == version_of(DEB),
                      f"{name}: korvinet-apply {version_of(DEB)} installed on a fresh host: {installed_version(name)}")
            facts = r.get("ansible_facts", {}).get("korvinet", {})
            # The upgrade installs the branch's packages where they are newer
            # than the installed ones (the host's build); it never downgrades.
            offered = (host_fact("stable_version") if subtree == "stable"
                       else branch + "." + host_fact("frozen_suffix"))
            want_build = offered if offered > host_fact("build") else release + ".2"
            versions = (facts.get("version_before") == release and facts.get("build_before") == release + ".2"
                        and facts.get("build_after") == want_build and k.get("build_after") == want_build)
            # Where not, what APT did there says why.
            check(versions, f"{name}: versions before and after in facts: {facts}" + ("" if versions else
                  f"; the host's APT history: {host_file(name, '/var/log/apt/history.log')[-1500:]!r}"
                  f"; korvinet-apply's output: {r.get('stderr', '')[-1500:]!r}"))
        else:
            check(k.get("status") == status, f"{name}: its status seen by a later play: {k.get('status')}")
            check(s.get("failed") == 1, f"{name} in the recap as failed: {s}")
            reason = MESSAGES[status][name] if status in ("refused", "refresh-failed") else MESSAGES[status]
            check(r.get("msg") == reason, f"{name}: the reason in the program's words: {r.get('msg')!r}")
            listed = host_file(name, "/etc/apt/sources.list")
            if status in ("refused", "write-failed", "refresh-failed"):
                check(listed == OLD, f"{name}: the old list intact, or put back after the refresh failed")
            else:
                check(listed == expected_lists.get(("frozen", "1.8.3"), ""), f"{name}: the list written")

    # Second run: nothing changes anywhere, and every host answers.
    stats, results, took = playbook()
    print(f"fleet: second run in {took:.1f} s", flush=True)
    check(set(stats) == set(HOSTS), f"every host in the second run's recap: {sorted(stats)}")
    changed = [n for n, s in stats.items() if s.get("changed")]
    check(not changed, f"a second identical run changes nothing: {changed}")

    # Check mode: everything to stable, nothing changes, and each says so.
    before = {n: host_file(n, "/etc/apt/sources.list") for n in HOSTS if HOSTS[n][4] != "unreachable"}
    stats, results, took = playbook("--check", "--diff", "-e", "korvinet_subtree=stable")
    print(f"fleet: check mode run in {took:.1f} s", flush=True)
    check(set(stats) == set(HOSTS), f"every host in the check run's recap: {sorted(stats)}")
    for name in before:
        check(host_file(name, "/etc/apt/sources.list") == before[name], f"{name}: check mode changed nothing")
    for name, (release, faults, subtree, branch, status) in HOSTS.items():
        if status == "ok":
            would = subtree != "stable"
            check(bool(results.get(name, {}).get("changed")) == would,
                  f"{name}: check mode reports {'a' if would else 'no'} change")
            if would:
                check(results.get(name, {}).get("diff_shown"), f"{name}: check mode shows the diff")
        elif status == "write-failed":  # a check promises nothing the run cannot do
            check(stats[name].get("failed") == 1 and results.get(name, {}).get("msg") == MESSAGES[status],
                  f"{name}: check mode fails as the run would: {results.get(name, {}).get('msg')!r}")

    # Undo: the list from before the activation back wherever there is one.
    stats, results, took = playbook("-e", "korvinet_state=restored", "-e", "korvinet_refresh=false")
    print(f"fleet: restore run in {took:.1f} s", flush=True)
    check(set(stats) == set(HOSTS), f"every host in the restore run's recap: {sorted(stats)}")
    no_save = message("nothing-saved", path="/etc/apt/sources.list.save")
    for name, (release, faults, subtree, branch, status) in HOSTS.items():
        s, r = stats.get(name, {}), results.get(name, {})
        if name == "u-upgrade":  # its list was never switched
            check(s.get("failed") == 1 and r.get("msg") == no_save, f"{name}: nothing to restore: {r.get('msg')!r}")
            check(host_file(name, "/etc/apt/sources.list") == expected_lists[("frozen", "1.8.3")],
                  f"{name}: the list as it was")
        elif status in ("ok", "update-failed"):
            check(s.get("changed") == 1 and s.get("failed") == 0, f"{name}: restored, changed: {s}")
            check(host_file(name, "/etc/apt/sources.list") == OLD, f"{name}: the old list is back")
            if name == "o-leftover":
                check(host_file(name, LEFTOVER) == LEFTOVER_LINE, f"{name}: the leftover entry on again")
        elif status in ("write-failed", "refresh-failed") or name in ("x-old-branch", "x-leftover"):
            # A rolled-back activation left the .save as it was: none, so a
            # restore never brings back the list that failed.
            check(s.get("failed") == 1 and r.get("msg") == no_save, f"{name}: nothing to restore: {r.get('msg')!r}")
            check(host_file(name, "/etc/apt/sources.list") == OLD, f"{name}: the list as it was")

    # A newer korvinet-apply published: the repository's host upgrades to it, but
    # not while its key is not the one the repository is signed with, nor
    # from an address that would add to its entry.
    publish(NEXT_DEB, korvinet_deb("next", "korvinet"))
    attempts = [  # (what, extra vars, the version afterwards, the reason it failed)
        ("another key", {"fleet_repository_key": fleet + "/other.gpg"}, version_of(DEB), "NO_PUBKEY"),
        ("an address with a line break", {"fleet_repository": REPOSITORY + "\nTrusted: yes"}, version_of(DEB),
         "repository is not an http:// or https:// address"),
        ("the repository's key", {}, version_of(NEXT_DEB), None),
    ]
    for what, extra, want, reason in attempts:
        stats, results, took = playbook("--limit", "i-repo", "-e", json.dumps(extra))
        print(f"fleet: upgrade run with {what} in {took:.1f} s", flush=True)
        s, r = stats.get("i-repo", {}), results.get("i-repo", {})
        check(set(stats) == {"i-repo"}, f"the repository's host in the recap: {sorted(stats)}")
        check(installed_version("i-repo") == want, f"i-repo, {what}: korvinet-apply {want}: {installed_version('i-repo')}")
        if reason:
            check(s.get("failed") == 1 and reason in r.get("msg", ""), f"i-repo, {what}: refused: {r.get('msg')!r}")
        else:
            check(s.get("changed") == 1 and s.get("failed") == 0 and r.get("installed"), f"i-repo: upgraded: {s}")

    # Waves (ansible/waves.yml): one host, then five, then a quarter. The
    # second wave holds a host that fails, so the third never starts. (The
    # simulated hosts log in as root and have no sudo.)
    wave_hosts = ["n0", "n1", "n2", "n3", "n4", "x-no-version", "x-old-branch", "x-ro-apt"]
    stats, results, took = playbook("--limit", ",".join(wave_hosts), "-e", "korvinet_install=false",
                                    "-e", "korvinet_apply_command=" + apply_on_hosts, "-e", "korvinet_update=false",
                                    "-e", "korvinet_refresh=false", "-e", "ansible_become=false", book=SRC + "/ansible/waves.yml")
    print(f"fleet: waves run in {took:.1f} s", flush=True)
    ran, stopped = wave_hosts[:6], wave_hosts[6:]
    check(set(stats) == set(ran), f"the first two waves in the recap, the third not: {sorted(stats)}")
    check(stats.get("x-no-version", {}).get("failed") == 1, f"the failing host of wave two: {stats.get('x-no-version')}")
    for name in ran[:5]:
        check(host_file(name, "/etc/apt/sources.list") == expected_lists[("stable", "")], f"{name}: switched in its wave")
    for name in stopped:
        check(host_file(name, "/etc/apt/sources.list") == OLD, f"{name}: its wave never started")
finally:
    if server is not None:
        server.terminate()
        server.wait()
    subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=gnupg)
    the_fleet.close()

leftover = subprocess.run(["pgrep", "-f", fleet], capture_output=True, text=True).stdout.strip()
check(not leftover and not os.path.exists(fleet), f"nothing left of the fleet: {leftover}")
finish("fleet")
