"""The collection's variables by name: each korvinet_* variable a play
sets must be one of them, or it is a typing error that would otherwise
pass unseen (Ansible checks a role's declared variables' values, not the
names of those that are set)."""
import difflib
import os

import yaml

# The roles whose declared variables (meta/main.yml) are the collection's.
ROLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "roles")
# The report playbook's own (playbooks/report.yml), and what it registers.
REPORT = ("korvinet_report_hosts", "korvinet_report_html", "korvinet_report_csv", "korvinet_status")
PREFIX = "korvinet_"


def known_variables():
    """Every korvinet_* variable of the collection: its roles' declared
    variables and the report's."""
    known = set(REPORT)
    for role in sorted(os.listdir(ROLES)):
        with open(os.path.join(ROLES, role, "meta", "main.yml"), encoding="utf-8") as f:
            specs = (yaml.safe_load(f) or {}).get("argument_specs") or {}
        for entry in specs.values():
            known.update((entry or {}).get("options") or {})
    return known


def unknown_variables(hostvars, hosts, seen_here=()):
    """What is wrong with the korvinet_* variables set for `hosts` (their own,
    from the inventory) and in the play (`seen_here`, as the varnames lookup
    lists them): each unknown one named, with the nearest known one."""
    known = known_variables()
    set_where = {name: "the play" for name in seen_here}
    raw_get = getattr(hostvars, "raw_get", None)
    for host in hosts:
        variables = raw_get(host) if raw_get else hostvars.get(host, {})
        for name in variables:
            if isinstance(name, str) and name.startswith(PREFIX) and name not in set_where:
                set_where[name] = str(host)
    problems = []
    for name in sorted(set_where):
        if name in known:
            continue
        nearest = difflib.get_close_matches(name, sorted(known), n=1, cutoff=0.6)
        hint = f"; did you mean {nearest[0]}?" if nearest else ""
        problems.append(f"{name} (set for {set_where[name]}) is no variable of korvinet.fleet{hint}")
    return problems


class FilterModule:
    def filters(self):
        return {"unknown_variables": unknown_variables}
