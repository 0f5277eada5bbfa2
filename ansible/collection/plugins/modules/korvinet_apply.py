#!/usr/bin/python
"""Runs korvinet-apply on the host: the window's activation and update, from
the same code, with Ansible's check and diff modes."""
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: korvinet_apply
short_description: Activate the Astra Linux SE 1.8 online repositories with korvinet-apply
description:
  - Runs korvinet-apply --json on the host and reports what it did - the window's activation (and OS update)
    of the Korvinet program, from the same code, with its rules and words.
  - Changed when any file the run changed (the source list, its .save, the entry files of
    C(/etc/apt/sources.list.d)) changed, or when the OS update changed the installed packages (dpkg's status
    differs afterwards); in check mode nothing changes, and a list that could not be replaced fails as the run
    would.
  - The result carries korvinet-apply's JSON fields; registered as C(korvinet), it reads like the fact, also on a
    host that failed.
  - Nothing moves without being asked - I(subtree) has no default, and frozen needs I(branch).
version_added: 1.0.0
author: Korvinet team (@korvinet)
attributes:
  check_mode:
    support: full
    description: korvinet-apply --check says what would change or fail, and nothing is written or run.
  diff_mode:
    support: full
    description: The old and new content of each file the run changes.
  async:
    support: full
    description: The package is installed first, then the activation (and its update) runs as the async job.
options:
  install:
    description:
      - Install the korvinet-apply package first (on the controller's side of the task, with ansible.builtin.apt).
      - Unset, it is installed exactly when I(deb) or I(repository) says where from.
      - Changed also when the package was installed or upgraded.
    type: bool
  deb:
    description:
      - A korvinet-apply .deb on the controller to install (sent to the task's temporary folder on the host).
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
    description:
      - activated (the subtree's entries) or restored (every file the last activation changed put back as it was;
        once done, nothing more changes).
    type: str
    default: activated
    choices: [activated, restored]
  subtree:
    description: stable or frozen; required to activate, with no default.
    type: str
    choices: [stable, frozen]
  branch:
    description: The frozen branch (1.8.1 ... 1.8.7), the installed release or a later one; required with frozen.
    type: str
  refresh:
    description: Refresh the package indexes afterwards (apt-get update --error-on=any).
    type: bool
    default: true
  update:
    description: Update the OS afterwards (astra-update -A -r -T), not after a failed refresh.
    type: bool
    default: false
  rollback_on_failure:
    description:
      - A refresh that fails puts back every file the run changed, and the task fails saying both (korvinet-apply
        --rollback-on-failure). Off, as the command's own default; the role turns it on.
    type: bool
    default: false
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
  command:
    description: korvinet-apply on the host.
    type: str
    default: /usr/bin/korvinet-apply
notes:
  - The role korvinet.fleet.korvinet runs this module with the fleet's defaults (rollback on, the refresh on).
seealso:
  - name: korvinet-apply(1)
    description: The command this module runs, its options, exit statuses and JSON fields.
    link: https://korvinet.ru
"""

EXAMPLES = r"""
- name: Pin the host to frozen 1.8.3 and refresh the package indexes
  korvinet.fleet.korvinet_apply:
    subtree: frozen
    branch: "1.8.3"

- name: Stable through the site mirror, putting everything back if the refresh fails
  korvinet.fleet.korvinet_apply:
    subtree: stable
    mirror: http://mirror.example.org/astra
    rollback_on_failure: true

- name: Frozen 1.8.5, the leftover vendor entries turned off, then the OS update, polled
  korvinet.fleet.korvinet_apply:
    subtree: frozen
    branch: "1.8.5"
    other_vendor_entries: disable
    update: true
  async: 3600
  poll: 30
  register: korvinet

- name: Undo the last activation
  korvinet.fleet.korvinet_apply:
    state: restored
"""

RETURN = r"""
action:
  description: What was asked - activate or restore.
  type: str
  returned: always
  sample: activate
status:
  description: How it ended - ok, refused, write-failed, refresh-failed, update-failed, busy, interrupted or needs-root.
  type: str
  returned: always
  sample: ok
message:
  description: How it ended, in the program's words (Russian).
  type: str
  returned: always
  sample: "Репозитории frozen активированы! Индексы пакетов обновлены!"
message_id:
  description: The key of I(message) in the program's table of messages, for a script to match.
  type: str
  returned: always
  sample: activated-and-refreshed
messages:
  description: Each step's message, in the order the window shows them.
  type: list
  elements: str
  returned: always
message_ids:
  description: The keys of I(messages), in the same order.
  type: list
  elements: str
  returned: always
warnings_found:
  description: What could not be read and what the other vendor entries mean for the run, in the program's words.
  type: list
  elements: str
  returned: always
warning_ids:
  description: The keys of I(warnings_found), in the same order (entry-leaves-branch, read-failed...).
  type: list
  elements: str
  returned: always
changed:
  description: Whether a file of the run, or the installed packages, changed.
  type: bool
  returned: always
list_changed:
  description: Whether the source list itself changed.
  type: bool
  returned: always
packages_changed:
  description: Whether the OS update changed the installed packages.
  type: bool
  returned: always
installed:
  description: Whether korvinet was installed or upgraded first (not returned by an async job).
  type: bool
  returned: when not async
rolled_back:
  description: Whether everything the run changed went back after a failed refresh.
  type: bool
  returned: always
rollback:
  description: none, done, failed, list-changed or file-changed (another program changed a file meanwhile, left).
  type: str
  returned: always
old_list:
  description: The source list before the run (null for none).
  type: str
  returned: always
new_list:
  description: The source list the run wrote or would write.
  type: str
  returned: always
version_before:
  description: The OS version before (null when it could not be read).
  type: str
  returned: always
build_before:
  description: The build version before.
  type: str
  returned: always
version_after:
  description: The OS version after the update (as before without one).
  type: str
  returned: always
build_after:
  description: The build version after the update.
  type: str
  returned: always
refresh:
  description: How the refresh ended - succeeded, outcome (exited, signalled, not-started, busy, timed-out...), number, note, note_id.
  type: dict
  returned: always
update:
  description: How the update ended, the same way.
  type: dict
  returned: always
other_vendor_entries:
  description: The other entries of sources.list.d that point at the vendor's repositories - file, line, uri, format, subtree.
  type: list
  elements: dict
  returned: always
other_repositories:
  description: The other enabled entries of sources.list.d - file, line, uri, format.
  type: list
  elements: dict
  returned: always
entry_changes:
  description: The entry files changed (or, in check mode, to change) - file, before, after.
  type: list
  elements: dict
  returned: always
rc:
  description: korvinet-apply's exit status.
  type: int
  returned: always
stderr:
  description: What the commands printed (APT's and the updater's output).
  type: str
  returned: always
"""

import hashlib
import json
from ansible.module_utils.basic import AnsibleModule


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
            # Done on the controller's side (the action plugin): known here so
            # that the module takes what its documentation says it takes.
            "install": {"type": "bool"},
            "deb": {"type": "str", "default": ""},
            "repository": {"type": "str", "default": ""},
            # A public key's file: nothing secret.
            "repository_key": {"type": "str", "default": "", "no_log": False},
            "state": {"type": "str", "default": "activated", "choices": ["activated", "restored"]},
            "subtree": {"type": "str", "choices": ["stable", "frozen"]},
            "branch": {"type": "str"},
            "refresh": {"type": "bool", "default": True},
            "update": {"type": "bool", "default": False},
            "rollback_on_failure": {"type": "bool", "default": False},
            "mirror": {"type": "str", "default": ""},
            "other_vendor_entries": {"type": "str", "default": "warn", "choices": ["warn", "disable"]},
            "wait": {"type": "int", "default": 60},
            "refresh_timeout": {"type": "int", "default": 600},
            "command": {"type": "str", "default": "/usr/bin/korvinet-apply"},
        },
        required_if=[("state", "activated", ["subtree"]), ("subtree", "frozen", ["branch"])],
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
    report.pop("diff", None)  # the module's own diff, below, is Ansible's
    # Shown by Ansible as warnings, and kept as data under a name of their own.
    report["warnings_found"] = list(result.get("warnings") or [])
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
