#!/usr/bin/python3
"""Runs korvinet-apply on the host: the window's activation and update, from
the same code, with Ansible's check and diff modes."""
import hashlib
import json

from ansible.module_utils.basic import AnsibleModule

DOCUMENTATION = r"""
module: korvinet_apply
short_description: Activate the Astra Linux SE 1.8 online repositories with korvinet-apply
description:
  - Runs korvinet-apply --json on the host and reports what it did.
  - Changed when the source list changed, or when the OS update changed the installed packages
    (dpkg's status differs afterwards); in check mode nothing changes, and a list that could not
    be replaced fails as the run would.
  - The result carries korvinet-apply's JSON fields; registered as C(korvinet), it reads like the
    fact, also on a host that failed.
options:
  install:
    description:
      - Install the korvinet package first (on the controller's side of the task, with ansible.builtin.apt).
      - Changed also when the package was installed or upgraded.
    type: bool
    default: false
  deb:
    description:
      - A korvinet .deb on the controller to install (sent to the task's temporary folder on the host).
      - With neither I(deb) nor I(repository), korvinet is installed from the host's own repositories.
    type: str
    default: ""
  repository:
    description:
      - The http:// or https:// address of Korvinet's own APT repository (made with the project's tools/publish).
      - The host gets it as C(/etc/apt/sources.list.d/korvinet.sources), its key in C(/etc/apt/keyrings/),
        that entry's index refreshed on every run, and the newest korvinet from it (an upgrade when there
        is a newer one).
    type: str
    default: ""
  repository_key:
    description: The public key the repository is signed with, a file on the controller (binary or ASCII-armored).
    type: str
    default: ""
  state:
    description: activated (the subtree's entries) or restored (the list from before the last activation)
    type: str
    default: activated
    choices: [activated, restored]
  subtree: {description: stable or frozen, type: str, default: stable, choices: [stable, frozen]}
  branch: {description: the frozen branch, type: str, default: ""}
  refresh: {description: run the index refresh, type: bool, default: true}
  update: {description: run the OS updater, type: bool, default: false}
  rollback_on_failure: {description: put the old list back when the refresh after a switch fails, type: bool, default: false}
  mirror:
    description:
      - A site mirror of the vendor's repositories (closed networks), written in place of the vendor's
        address C(https://dl.astralinux.ru/astra), the rest of each entry unchanged; empty for the vendor.
      - http:// or https://, a host, an optional port and path, no trailing slash; korvinet-apply refuses
        any other address before writing anything. APT still verifies the vendor's signatures.
      - Not for I(state=restored), which puts back whatever list was there.
    type: str
    default: ""
  other_vendor_entries:
    description:
      - What to do with the other entries APT reads (C(/etc/apt/sources.list.d)) that point at the vendor's
        repositories or at I(mirror) - C(warn) (a frozen activation that leaves one on warns that the update would
        leave the branch, a stable one of the duplicates) or C(disable) (korvinet-apply
        --disable-other-vendor-entries turns exactly those off; I(state=restored) turns them on again).
      - Changed also when an entry was turned off; check and diff modes show it.
    type: str
    default: warn
    choices: [warn, disable]
  wait:
    description:
      - Seconds to wait for another process's lock (korvinet-apply --wait) - another run of Korvinet on the host
        (the window, a timer, another play), APT's lists lock before the refresh, dpkg's lock before the update -
        as Ansible's own apt module waits for APT's lock (lock_timeout). Past it, another run of Korvinet makes
        the task fail with status C(busy) having changed nothing.
    type: int
    default: 60
  refresh_timeout:
    description:
      - Seconds after which the refresh is stopped and fails as timed out (korvinet-apply --refresh-timeout),
        rolled back as any failed refresh under I(rollback_on_failure); so a host behind a stalled mirror does
        not hold the play. The OS update is never stopped.
    type: int
    default: 600
  command: {description: korvinet-apply on the host, type: str, default: /usr/bin/korvinet-apply}
author: Korvinet team
"""


def dpkg_status():
    """dpkg's record of the installed packages, or None when it cannot be read."""
    try:
        with open("/var/lib/dpkg/status", "rb") as status:
            return hashlib.sha256(status.read()).digest()
    except OSError:
        return None


def main():
    module = AnsibleModule(
        argument_spec={
            "state": {"type": "str", "default": "activated", "choices": ["activated", "restored"]},
            "subtree": {"type": "str", "default": "stable", "choices": ["stable", "frozen"]},
            "branch": {"type": "str", "default": ""},
            "refresh": {"type": "bool", "default": True},
            "update": {"type": "bool", "default": False},
            "rollback_on_failure": {"type": "bool", "default": False},
            "mirror": {"type": "str", "default": ""},
            "other_vendor_entries": {"type": "str", "default": "warn", "choices": ["warn", "disable"]},
            "wait": {"type": "int", "default": 60},
            "refresh_timeout": {"type": "int", "default": 600},
            "command": {"type": "str", "default": "/usr/bin/korvinet-apply"},
        },
        supports_check_mode=True,
    )
    p = module.params
    if p["state"] == "restored":
        argv = [p["command"], "restore", "--json"] + (["--refresh"] if p["refresh"] else [])
    else:
        argv = [p["command"], p["subtree"]]
        if p["subtree"] == "frozen":
            argv.append(p["branch"])
        argv += ["--json"] + (["--refresh"] if p["refresh"] else []) + (["--update"] if p["update"] else [])
        argv += ["--rollback-on-failure"] if p["rollback_on_failure"] else []
        argv += ["--mirror", p["mirror"]] if p["mirror"] else []
        argv += ["--disable-other-vendor-entries"] if p["other_vendor_entries"] == "disable" else []
    argv += ["--wait", str(p["wait"]), "--refresh-timeout", str(p["refresh_timeout"])]
    if module.check_mode:
        argv.append("--check")
    updating = p["update"] and p["state"] == "activated" and not module.check_mode
    packages_before = dpkg_status() if updating else None
    # No shell: the words go to the program as they are.
    rc, out, err = module.run_command(argv)
    try:
        result = json.loads(out)
    except ValueError:
        module.fail_json(msg=f"korvinet-apply gave no result (exit {rc})", rc=rc, stdout=out, stderr=err)
    # The updater's own words do not say whether it changed anything; dpkg's
    # status does.
    packages_changed = updating and packages_before is not None and dpkg_status() != packages_before
    facts = {"korvinet": {key: result.get(key) for key in (
        "version_before", "build_before", "version_after", "build_after", "status", "message")}}
    # korvinet-apply's fields at the top, so that the result registered as
    # `korvinet` reads like the fact, also on a host that failed (whose facts
    # Ansible drops).
    report = dict(result)
    entries_changed = bool(result.get("entry_changes"))
    report.update({
        "changed": bool(result.get("changed")) or packages_changed or entries_changed,
        "list_changed": bool(result.get("changed")),
        "packages_changed": packages_changed,
        "rc": rc,
        "stderr": err,
        "ansible_facts": facts,
    })
    if module._diff:
        diffs = []
        if result.get("changed"):
            diffs.append({"before": result.get("old_list") or "", "after": result.get("new_list") or "",
                          "before_header": "/etc/apt/sources.list", "after_header": "/etc/apt/sources.list"})
        for change in result.get("entry_changes") or []:
            diffs.append({"before": change["before"], "after": change["after"],
                          "before_header": change["file"], "after_header": change["file"]})
        if diffs:
            report["diff"] = diffs if len(diffs) > 1 else diffs[0]
    if rc != 0:
        module.fail_json(msg=result.get("message") or f"korvinet-apply failed (exit {rc})", **report)
    module.exit_json(msg=result.get("message"), **report)


if __name__ == "__main__":
    main()
