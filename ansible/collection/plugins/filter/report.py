"""The fleet report's filters: one row a host from korvinet_info's results,
the CSV, and the charts as inline SVG. Every text a host gave keeps Ansible's
unsafe mark in the rows (it is data, never a template), and the page is
rendered without Ansible's templar (plugins/action/korvinet_report.py)."""
import csv
import html
import io

from markupsafe import Markup

from ansible.utils.unsafe_proxy import AnsibleUnsafe, wrap_var


COLUMNS = ["host", "difference", "target", "state", "reason", "version", "build", "list", "branch", "mirror",
           "other_vendor_entries", "other_repositories", "save", "list_changed"]
# How a host stands against its target, most urgent first: off target in
# each way (a frozen host whose OS is not yet at its branch: the update has
# not run), then those that could not be read against it, then the rest.
DIFFERENCES = ["subtree", "branch", "mirror", "not updated", "other vendor entries", "not astra", "unreadable",
               "unreachable", "no target", "on target"]
# The chart's three classes of them.
STANDING = {"on target": "on target", "no target": "unknown", "unreadable": "unknown", "unreachable": "unknown",
            "not astra": "unknown"}


# What a cell holds at most: a host may report anything, of any size.
MAX_CELL = 1000
# The text fields of korvinet_info's result.
TEXT_FIELDS = ("version", "build", "list", "branch", "mirror", "list_changed")
# What a spreadsheet reads as the start of a formula, full-width forms too.
FORMULA = frozenset("=+-@\uff1d\uff0b\uff0d\uff20")


def _text(value):
    """Text as a cell shows it: surrogates (which no UTF-8 file can hold)
    replaced, and cut at MAX_CELL characters."""
    text = "".join("\ufffd" if 0xD800 <= ord(c) <= 0xDFFF else c for c in value)
    return text if len(text) <= MAX_CELL else text[:MAX_CELL] + "\u2026"


def _kind(value):
    """What a JSON value is, in a reason's words."""
    for kind, name in ((bool, "true or false"), (str, "text"), ((int, float), "a number"), (list, "a list"),
                       (dict, "an object")):
        if isinstance(value, kind):
            return name
    return "nothing" if value is None else "something else"


def _checked(result):
    """The host's result, every value taken as untrusted: its fields as text,
    and what was wrong with them, if anything."""
    if not isinstance(result, dict):
        return {}, [f"the result is {_kind(result)}, not an object"]
    fields, problems = {}, []
    for name in TEXT_FIELDS:
        value = result.get(name)
        if value is None:
            fields[name] = ""
        elif isinstance(value, str):
            fields[name] = _text(value)
            if len(value) > MAX_CELL:
                problems.append(f"{name}: {len(value)} characters, more than a host reports")
        else:
            fields[name] = ""
            problems.append(f"{name}: {_kind(value)}, not text")
    if "list" not in result:
        problems.append("list: missing")
    save = result.get("save")
    if not isinstance(save, (bool, type(None))):
        problems.append(f"save: {_kind(save)}, not true or false")
    fields["save"] = "yes" if save is True else "no"
    astra = result.get("os", True)
    if not isinstance(astra, bool):
        problems.append(f"os: {_kind(astra)}, not true or false")
    fields["os"] = astra is not False
    # Each list of entries as one cell: "FILE:LINE (WHAT)", WHAT its subtree
    # or its address.
    for name, what in (("other_vendor_entries", "subtree"), ("other_repositories", "uri")):
        entries = result.get(name) or []
        if not isinstance(entries, list) or not all(
                isinstance(e, dict) and isinstance(e.get("file"), str) and isinstance(e.get(what), str)
                and isinstance(e.get("line"), int) for e in entries):
            problems.append(f"{name}: not a list of entries")
            entries = []
        fields[name] = _text("; ".join(f'{e["file"]}:{e["line"]} ({e[what]})' for e in entries))
    warnings = result.get("warnings_found") or []
    if not isinstance(warnings, list) or not all(isinstance(w, str) for w in warnings):
        problems.append("warnings: not a list of text")
        warnings = []
    fields["warnings"] = "; ".join(_text(w) for w in warnings)
    return fields, problems


def _reason(result):
    """Why a host could not be looked at, as it said, or that it said nothing."""
    msg = result.get("msg") if isinstance(result, dict) else None
    return _text(msg) if isinstance(msg, str) and msg else "no result"


class _Variables:
    """A host's variables, read raw where they need no templating: Ansible
    templates every value read through hostvars, a registered result with
    all its fields included, which at a thousand hosts is most of the
    report's cost."""

    def __init__(self, hostvars, host):
        self._hostvars, self._host = hostvars, host
        raw_get = getattr(hostvars, "raw_get", None)
        self._raw = raw_get(host) if raw_get else None

    def get(self, name, default=None):
        if self._raw is None:
            return self._hostvars.get(self._host, {}).get(name, default)
        value = self._raw.get(name, default)
        # The administrator's own variables may be templates (a target set
        # from a group's variable); what a host said never is one.
        if isinstance(value, str) and not isinstance(value, AnsibleUnsafe) and ("{{" in value or "{%" in value):
            return self._hostvars[self._host].get(name, default)
        return value

    def reported(self, name):
        """What a host reported (a registered result), as it is: never templated."""
        if self._raw is None:
            return self._hostvars.get(self._host, {}).get(name)
        return self._raw.get(name)


def _target(variables):
    """The host's target from the variables the role uses (korvinet_subtree,
    korvinet_branch, korvinet_mirror), as (subtree, branch, mirror); None
    when it has none."""
    subtree = variables.get("korvinet_subtree")
    if not isinstance(subtree, str) or subtree not in ("stable", "frozen"):
        return None
    branch = variables.get("korvinet_branch") if subtree == "frozen" else ""
    mirror = variables.get("korvinet_mirror") or ""
    return subtree, branch if isinstance(branch, str) else "", mirror if isinstance(mirror, str) else ""


def _target_words(target):
    if target is None:
        return ""
    subtree, branch, mirror = target
    return (f"frozen {branch}" if subtree == "frozen" else "stable") + (f" via {mirror}" if mirror else "")


def _difference(row, target):
    """What differs between where a host stands and its target."""
    if target is None:
        return "no target"
    if row["state"] == "unreachable":
        return "unreachable"
    if row["state"] != "ok" or row["list"] == "unreadable":
        return "unreadable"
    if not row["os"]:
        return "not astra"
    subtree, branch, mirror = target
    if row["list"] != subtree:
        return "subtree"
    if subtree == "frozen" and row["branch"] != branch:
        return "branch"
    if row["mirror"] != mirror:
        return "mirror"
    # Pinned, but the OS itself is still elsewhere.
    if subtree == "frozen" and row["version"] != branch:
        return "not updated"
    if row["other_vendor_entries"]:
        return "other vendor entries"
    return "on target"


def fleet_rows(hostvars, hosts, key="korvinet_status"):
    """A row for each host: how it stands against its target (the
    difference), its state (ok, failed, unreachable), the reason when it is
    not ok, and where it stands; off target first. A host's values are
    checked before they are shown: one whose result cannot be read is a
    failed row that says what was wrong, and the others are reported all the
    same."""
    rows = []
    for host in hosts:
        variables = _Variables(hostvars, host)
        result = variables.reported(key) or {}
        fields, problems = _checked(result)
        if not isinstance(result, dict):
            state, reason = "failed", "its result cannot be read: " + "; ".join(problems)
        elif result.get("unreachable"):
            state, reason = "unreachable", _reason(result)
        elif not result or result.get("failed"):
            state, reason = "failed", _reason(result)
        elif problems:
            state, reason = "failed", "its result cannot be read: " + "; ".join(problems)
        else:
            state, reason = "ok", fields["warnings"]
        shown = state == "ok"
        target = _target(variables)
        row = {
            "host": _text(str(host)),
            "target": _text(_target_words(target)),
            "state": state,
            "reason": reason.strip(),
            **{name: fields.get(name, "") if shown else "" for name in TEXT_FIELDS},
            "other_vendor_entries": fields.get("other_vendor_entries", "") if shown else "",
            "other_repositories": fields.get("other_repositories", "") if shown else "",
            "save": fields["save"] if shown else "",
            "os": fields.get("os", True),
        }
        row["difference"] = _difference(row, target)
        del row["os"]
        rows.append(row)
    order = {"unreachable": 0, "failed": 1, "ok": 2}
    rows.sort(key=lambda r: (DIFFERENCES.index(r["difference"]), order[r["state"]], r["host"]))
    # Cut, repaired and joined, a host's text is still what the host said.
    return [{name: wrap_var(value) for name, value in row.items()} for row in rows]


def _cell(value):
    """A cell as text, never as a formula: one that a spreadsheet would take
    for one (after white space of any kind, or starting with a tab or a line
    break) is kept as text with a leading quote."""
    if value[:1] in ("\t", "\r", "\n") or value.lstrip()[:1] in FORMULA:
        return "'" + value
    return value


def report_csv(rows):
    """The rows as CSV, a header first, every cell quoted: a host's carriage
    return, unquoted, would end its row early for every reader."""
    out = io.StringIO()
    writer = csv.DictWriter(out, fieldnames=COLUMNS, lineterminator="\n", quoting=csv.QUOTE_ALL)
    writer.writeheader()
    for row in rows:
        writer.writerow({k: _cell(v) for k, v in row.items()})
    return out.getvalue()


def release_of(row):
    if row["state"] != "ok":
        return row["state"]
    if not row["version"]:
        return "no release"
    return f'{row["version"]} / {row["build"] or "build unreadable"}'


def subtree_of(row):
    if row["state"] != "ok":
        return row["state"]
    words = {"stable": "stable", "frozen": f'frozen {row["branch"]}', "other": "another list",
             "none": "no list", "unreadable": "unreadable list"}.get(row["list"], row["list"])
    return words + (f' via {row["mirror"]}' if row["mirror"] else "")


def standing_of(row):
    return STANDING.get(row["difference"], "off target")


def counts(rows, what):
    """How many hosts have each value of `what` (release_of, subtree_of or
    standing_of), most first."""
    seen = {}
    for row in rows:
        label = {"release": release_of, "subtree": subtree_of, "standing": standing_of}[what](row)
        seen[label] = seen.get(label, 0) + 1
    return sorted(seen.items(), key=lambda item: (-item[1], item[0]))


def bar_svg(items, title):
    """A horizontal bar chart as inline SVG: a bar a label, its count."""
    bar_height, gap, label_width, width = 22, 6, 330, 760
    most = max([count for _label, count in items] or [1])
    height = 30 + len(items) * (bar_height + gap)
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" role="img" width="{width}" height="{height}" '
             f'viewBox="0 0 {width} {height}"><title>{html.escape(title)}</title>',
             f'<text x="0" y="18" class="chart-title">{html.escape(title)}</text>']
    for i, (label, n) in enumerate(items):
        y = 30 + i * (bar_height + gap)
        length = max(2, round((width - label_width - 60) * n / most))
        kind = label.split(" ")[0]
        # A label longer than its column is cut, whole in its tooltip.
        shown = label if len(label) <= 44 else label[:43] + "\u2026"
        parts.append(f'<text x="{label_width - 8}" y="{y + 16}" text-anchor="end"><title>{html.escape(label)}</title>'
                     f'{html.escape(shown)}</text>'
                     f'<rect x="{label_width}" y="{y}" width="{length}" height="{bar_height}" class="bar {html.escape(kind)}"/>'
                     f'<text x="{label_width + length + 6}" y="{y + 16}">{n}</text>')
    parts.append("</svg>")
    # Markup: every text in it escaped above, the page shows it as drawing.
    return Markup("".join(parts))


class FilterModule:
    def filters(self):
        return {"fleet_rows": fleet_rows, "report_csv": report_csv, "host_counts": counts, "bar_svg": bar_svg}
