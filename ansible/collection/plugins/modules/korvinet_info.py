#!/usr/bin/python3
"""Where a host stands, from korvinet-apply status --json; changes nothing."""
import json
import os

from ansible.module_utils.basic import AnsibleModule

DOCUMENTATION = r"""
module: korvinet_info
short_description: Where an Astra Linux SE 1.8 host stands, as korvinet-apply status says it
description:
  - Runs C(korvinet-apply status --json) on the host and returns its fields. Never changes anything;
    safe in check mode.
  - The OS version and build (null when a file is missing or cannot be read, the reason in I(warnings)),
    what C(/etc/apt/sources.list) holds (I(list) stable, frozen, other, none or unreadable; I(branch);
    I(mirror), the site mirror's address when the entries name one), whether a C(.save) is there
    (I(save)), and when the list was last changed (I(list_changed), UTC).
options:
  command: {description: korvinet-apply on the host, type: str, default: /usr/bin/korvinet-apply}
author: Korvinet team
"""

RETURN = r"""
os: {description: the OS version file is there, type: bool, returned: success}
version: {description: the OS version, type: str, returned: success}
build: {description: the build version, type: str, returned: success}
list: {description: "stable, frozen, other, none or unreadable", type: str, returned: success}
branch: {description: the frozen branch, type: str, returned: success}
mirror: {description: the site mirror the entries name, type: str, returned: success}
save: {description: a .save is there, type: bool, returned: success}
list_changed: {description: the list's last change (UTC), type: str, returned: success}
warnings_found: {description: what could not be read, in the program's words, type: list, returned: success}
messages: {description: korvinet-apply status's lines, type: list, returned: success}
"""


def main():
    module = AnsibleModule(
        argument_spec={"command": {"type": "str", "default": "/usr/bin/korvinet-apply"}},
        supports_check_mode=True,
    )
    command = module.params["command"]
    if not os.access(command, os.X_OK):
        module.fail_json(msg=f"korvinet is not installed here: no {command}")
    rc, out, err = module.run_command([command, "status", "--json"])
    try:
        result = json.loads(out)
    except ValueError:
        module.fail_json(msg=f"korvinet-apply status gave no result (exit {rc})", rc=rc, stdout=out, stderr=err)
    if rc != 0:
        module.fail_json(msg=f"korvinet-apply status failed (exit {rc})", rc=rc, stderr=err)
    # Ansible keeps "warnings" for its own; korvinet-apply's go under another name.
    result["warnings_found"] = result.pop("warnings", [])
    module.exit_json(changed=False, **result)


if __name__ == "__main__":
    main()
