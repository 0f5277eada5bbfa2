#!/usr/bin/python3
"""The role and the module as Ansible's users meet them, on a small
simulated fleet (tools/testbed/fleet-up): nothing moves without being asked (a bare
role, frozen without a branch, a mistyped variable: each fails before
anything runs, naming the variable, and no host changes), a restore
converges, korvinet_apply works under async with poll, and the example
playbooks (ansible/) run as written.

usage: role_test.py SOURCE_DIR KORVINET_APPLY
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvinet_test import Fleet, check, expected_list, finish, fixture  # noqa: E402

SRC, APPLY = (os.path.abspath(a) for a in sys.argv[1:3])
OLD = fixture("old.list")
# name: (release, behaviours)
HOSTS = {"p-frozen": ("1.8.5", "list=frozen:1.8.5"), "p-old": ("1.8.3", ""), "p-other": ("1.8.3", "")}


def lists(fleet):
    """Every host's list and .save, to see that nothing moved."""
    return {n: (fleet.host_file(n, "/etc/apt/sources.list"), fleet.host_file(n, "/etc/apt/sources.list.save"))
            for n in HOSTS}


with Fleet([f"{n}:{r}:{b}" if b else f"{n}:{r}" for n, (r, b) in HOSTS.items()]) as fleet:
    apply_on_hosts = fleet.dir + "/korvinet-apply"
    subprocess.run(["cp", APPLY, apply_on_hosts], check=True)
    command = ["-e", "korvinet_apply_command=" + apply_on_hosts]

    def book(name, text):
        path = f"{fleet.dir}/{name}.yml"
        with open(path, "w") as f:
            f.write(text)
        return path

    bare = book("bare", "---\n- name: The role, bare\n  hosts: astra\n  gather_facts: false\n"
                        "  roles: [korvinet.fleet.korvinet]\n")
    before = lists(fleet)

    # A bare role: every host fails before it is touched, naming the
    # variable; nothing is installed (korvinet_install, unset, asks for
    # nothing without korvinet_deb or korvinet_repository).
    stats, results, took = fleet.playbook(bare, *command)
    for name in HOSTS:
        msg = results.get(name, {}).get("msg", "")
        check(stats.get(name, {}).get("failed") == 1 and msg.startswith("korvinet_subtree is not set"),
              f"{name}: a bare role fails naming korvinet_subtree: {msg!r}")
        check("No package" not in msg, f"{name}: nothing installed without being asked: {msg!r}")
    check(lists(fleet) == before, "a bare role moves no host")

    # Frozen without a branch.
    stats, results, took = fleet.playbook(bare, *command, "-e", "korvinet_subtree=frozen")
    for name in HOSTS:
        msg = results.get(name, {}).get("msg", "")
        check(stats.get(name, {}).get("failed") == 1 and msg.startswith("korvinet_branch is not set"),
              f"{name}: frozen without a branch fails naming korvinet_branch: {msg!r}")
    check(lists(fleet) == before, "frozen without a branch moves no host")

    # A mistyped variable fails the play before anything runs, naming it and
    # the one meant; the module's own options, used alone, say their names.
    stats, results, took = fleet.playbook(bare, *command, "-e", "korvinet_subtree=frozen", "-e",
                                          "korvinet_brnach=1.8.5")
    check("korvinet_brnach (set for the play) is no variable of korvinet.fleet; did you mean korvinet_branch?"
          in results["output"], f"the typing error named, and the variable meant: {results['output'][-1500:]}")
    check(any(s.get("failed") == 1 for s in stats.values()) and set(stats) == set(HOSTS),
          f"the play fails: {stats}")
    check("Activate the repositories" not in results["output"], "the activation never began")
    check(lists(fleet) == before, "a typing error moves no host")
    os.makedirs(fleet.dir + "/host_vars", exist_ok=True)
    with open(f"{fleet.dir}/host_vars/p-other.yml", "w") as f:
        f.write("korvinet_subtre: stable\n")
    stats, results, took = fleet.playbook(bare, *command, "-e", "korvinet_subtree=stable")
    check("korvinet_subtre (set for p-other) is no variable of korvinet.fleet; did you mean korvinet_subtree?"
          in results["output"], f"a host's own mistyped variable named: {results['output'][-1500:]}")
    check(lists(fleet) == before, "a host's typing error moves no host")
    os.remove(f"{fleet.dir}/host_vars/p-other.yml")

    # Restored three times: one change, then none.
    stats, results, took = fleet.playbook(bare, *command, "--limit", "p-old", "-e", "korvinet_subtree=frozen",
                                          "-e", "korvinet_branch=1.8.3", "-e", "korvinet_refresh=false")
    check(stats.get("p-old", {}).get("changed") == 1, f"p-old activated: {stats}")
    changes = []
    for _ in range(3):
        stats, results, took = fleet.playbook(bare, *command, "--limit", "p-old", "-e", "korvinet_state=restored",
                                              "-e", "korvinet_refresh=false")
        changes.append(stats.get("p-old", {}).get("changed"))
        check(stats.get("p-old", {}).get("failed") == 0, f"p-old restored: {results.get('p-old', {}).get('msg')}")
    check(changes == [1, 0, 0], f"restored converges: changed {changes}")
    check(lists(fleet)["p-old"] == (OLD, ""), "p-old as it was before the activation, .save none")

    # async with poll, as for a long update over SSH.
    polled = book("polled", "---\n- name: Polled\n  hosts: p-other\n  gather_facts: false\n  tasks:\n"
                            "    - name: Activate and update, polled\n"
                            "      korvinet.fleet.korvinet_apply:\n"
                            "        subtree: frozen\n        branch: \"1.8.3\"\n        update: true\n"
                            "        command: \"{{ korvinet_apply_command }}\"\n"
                            "      async: 300\n      poll: 1\n")
    stats, results, took = fleet.playbook(polled, *command)
    r = results.get("p-other", {})
    check(stats.get("p-other", {}).get("changed") == 1 and r.get("status") == "ok" and r.get("finished") == 1,
          f"korvinet_apply under async and poll: {stats} {r.get('msg')!r}")
    check(fleet.host_file("p-other", "/etc/apt/sources.list") == expected_list("1.8.3"), "p-other activated")

    # The examples, as written (the fleet's korvinet-apply in place of the
    # package, and no sudo here: root logs in).
    for example in ("playbook.yml", "waves.yml"):
        stats, results, took = fleet.playbook(SRC + "/ansible/" + example, *command, "-e", "ansible_become=false",
                                              "--limit", "p-old,p-other")
        check(stats and all(s.get("failed") == 0 for s in stats.values()),
              f"ansible/{example} runs as written: {stats} {results['output'][-1500:]}")

finish("role")
