#!/usr/bin/python
"""Where a host stands, from korvinet-apply status --json; changes nothing."""
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: korvinet_info
short_description: Where an Astra Linux SE 1.8 host stands, as korvinet-apply status says it
description:
  - Runs C(korvinet-apply status --json) on the host and returns its fields. Never changes anything.
  - The OS version and build (null when a file is missing or cannot be read, the reason in I(warnings_found)),
    what C(/etc/apt/sources.list) holds (I(list) stable, frozen, other, none or unreadable; I(branch);
    I(mirror), the site mirror's address when the entries name one), whether a C(.save) is there
    (I(save)), when the list was last changed (I(list_changed), UTC), the other entries of
    C(/etc/apt/sources.list.d), and the last change a restore would undo (I(last_change)).
version_added: 1.0.0
author: Korvinet team (@korvinet)
attributes:
  check_mode:
    support: full
    description: It only looks, in check mode as in any other.
  diff_mode:
    support: none
    description: Nothing changes, so there is nothing to show.
options:
  command:
    description: korvinet-apply on the host.
    type: str
    default: /usr/bin/korvinet-apply
seealso:
  - module: korvinet.fleet.korvinet_apply
"""

EXAMPLES = r"""
- name: Where the host stands
  korvinet.fleet.korvinet_info:
  register: korvinet_status

- name: Say so when the host is not pinned to frozen 1.8.3
  ansible.builtin.debug:
    msg: "{{ inventory_hostname }} is not on frozen 1.8.3"
  when: korvinet_status.list != 'frozen' or korvinet_status.branch != '1.8.3'
"""

RETURN = r"""
os:
  description: Whether the OS version file is there (an Astra Linux SE host).
  type: bool
  returned: success
version:
  description: The OS version, null when it could not be read.
  type: str
  returned: success
  sample: "1.8.3"
build:
  description: The build version, null when it could not be read.
  type: str
  returned: success
  sample: "1.8.3.2"
list:
  description: What the source list holds - stable, frozen, other, none or unreadable.
  type: str
  returned: success
  sample: frozen
branch:
  description: The frozen branch the list names, null otherwise.
  type: str
  returned: success
mirror:
  description: The site mirror the entries name, null for the vendor's.
  type: str
  returned: success
save:
  description: Whether a .save is there.
  type: bool
  returned: success
list_changed:
  description: The list's last change (UTC, YYYY-MM-DDTHH:MM:SSZ).
  type: str
  returned: success
other_vendor_entries:
  description: The other entries of sources.list.d that point at the vendor's repositories - file, line, uri, format, subtree.
  type: list
  elements: dict
  returned: success
other_repositories:
  description: The other enabled entries of sources.list.d - file, line, uri, format.
  type: list
  elements: dict
  returned: success
last_change:
  description: The last run that changed the host (action, chosen, time, state - done, undone or pending, files), null for none.
  type: dict
  returned: success
warnings_found:
  description: What could not be read, in the program's words.
  type: list
  elements: str
  returned: success
messages:
  description: korvinet-apply status's lines, in the program's words.
  type: list
  elements: str
  returned: success
"""

import json
import os
from ansible.module_utils.basic import AnsibleModule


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
