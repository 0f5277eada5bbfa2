#!/usr/bin/python
"""The documentation of the action korvinet_report (plugins/action), which
runs on the controller alone: there is no module to send anywhere."""
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: korvinet_report
short_description: Write the fleet report, a page and a CSV, from every host's korvinet_info result
description:
  - Runs on the controller alone (an action, no module sent to any host); the report playbook korvinet.fleet.report
    runs korvinet.fleet.korvinet_info on every host, then this.
  - A row for each host - how it stands against its target (the korvinet role's variables korvinet_subtree,
    korvinet_branch and korvinet_mirror set for it), its state (ok, failed, unreachable) and why, where its list
    stands and what its release is; off target first.
  - What a host reported is data, never a template - the page is rendered without Ansible's templar and shows a
    host's text as it is, HTML escaped; no CSV cell can be read as a formula.
  - Each file is written atomically; changed when either differs from what was there.
version_added: 2.0.0
author: Korvinet team (@korvinet)
attributes:
  check_mode:
    support: none
    description: The files are the report itself; the playbook writes them in check mode too (check_mode false).
  diff_mode:
    support: none
    description: The page differs at every run (its time).
options:
  hosts:
    description: The hosts to report on, each with its korvinet_info result registered as korvinet_status.
    type: list
    elements: str
    required: true
  html:
    description: Where the page goes, a file on the controller.
    type: path
    required: true
  csv:
    description: Where the CSV goes, a file on the controller.
    type: path
    required: true
  template:
    description: The page's template (the playbook's templates/report.html.j2).
    type: str
    default: report.html.j2
seealso:
  - module: korvinet.fleet.korvinet_info
"""

EXAMPLES = r"""
- name: The page and the table as CSV
  korvinet.fleet.korvinet_report:
    hosts: "{{ query('inventory_hostnames', 'astra') }}"
    html: korvinet-report.html
    csv: korvinet-report.csv
"""

RETURN = r"""
hosts:
  description: How many hosts are in the report.
  type: int
  returned: always
html:
  description: The page's path.
  type: str
  returned: always
csv:
  description: The CSV's path.
  type: str
  returned: always
"""
