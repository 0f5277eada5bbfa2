"""The fleet report's filters: one row a host from korvinet_info's results,
the CSV, and the charts as inline SVG."""
import csv
import html
import io


COLUMNS = ["host", "state", "reason", "version", "build", "list", "branch", "mirror", "save", "list_changed"]


def _text(value):
    return "" if value is None else str(value)


def fleet_rows(hostvars, hosts, key="korvinet_status"):
    """A row for each host: its state (ok, failed, unreachable), the reason
    when it is not ok, and where it stands."""
    rows = []
    for host in hosts:
        result = hostvars.get(host, {}).get(key) or {}
        if result.get("unreachable"):
            state = "unreachable"
        elif result.get("failed") or not result:
            state = "failed"
        else:
            state = "ok"
        reason = "" if state == "ok" else _text(result.get("msg") or "no result")
        if state == "ok" and result.get("warnings_found"):
            reason = "; ".join(result["warnings_found"])
        rows.append({
            "host": host,
            "state": state,
            "reason": reason.strip(),
            "version": _text(result.get("version")) if state == "ok" else "",
            "build": _text(result.get("build")) if state == "ok" else "",
            "list": _text(result.get("list")) if state == "ok" else "",
            "branch": _text(result.get("branch")) if state == "ok" else "",
            "mirror": _text(result.get("mirror")) if state == "ok" else "",
            "save": ("yes" if result.get("save") else "no") if state == "ok" else "",
            "list_changed": _text(result.get("list_changed")) if state == "ok" else "",
        })
    order = {"unreachable": 0, "failed": 1, "ok": 2}
    return sorted(rows, key=lambda r: (order[r["state"]], r["host"]))


def report_csv(rows):
    """The rows as CSV, a header first."""
    out = io.StringIO()
    writer = csv.DictWriter(out, fieldnames=COLUMNS, lineterminator="\n")
    writer.writeheader()
    for row in rows:
        # A cell that a spreadsheet would take for a formula is kept as text.
        writer.writerow({k: ("'" + v if v[:1] in ("=", "+", "-", "@") else v) for k, v in row.items()})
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


def counts(rows, what):
    """How many hosts have each value of `what` (release_of or subtree_of),
    most first."""
    seen = {}
    for row in rows:
        label = {"release": release_of, "subtree": subtree_of}[what](row)
        seen[label] = seen.get(label, 0) + 1
    return sorted(seen.items(), key=lambda item: (-item[1], item[0]))


def bar_svg(items, title):
    """A horizontal bar chart as inline SVG: a bar a label, its count."""
    bar_height, gap, label_width, width = 22, 6, 330, 760
    most = max([n for _, n in items] or [1])
    height = 30 + len(items) * (bar_height + gap)
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" role="img" width="{width}" height="{height}" '
             f'viewBox="0 0 {width} {height}"><title>{html.escape(title)}</title>',
             f'<text x="0" y="18" class="chart-title">{html.escape(title)}</text>']
    for i, (label, n) in enumerate(items):
        y = 30 + i * (bar_height + gap)
        length = max(2, round((width - label_width - 60) * n / most))
        kind = label.split(" ")[0]
        parts.append(f'<text x="{label_width - 8}" y="{y + 16}" text-anchor="end">{html.escape(label)}</text>'
                     f'<rect x="{label_width}" y="{y}" width="{length}" height="{bar_height}" class="bar {html.escape(kind)}"/>'
                     f'<text x="{label_width + length + 6}" y="{y + 16}">{n}</text>')
    parts.append("</svg>")
    return "".join(parts)


class FilterModule:
    def filters(self):
        return {"fleet_rows": fleet_rows, "report_csv": report_csv, "host_counts": counts, "bar_svg": bar_svg}
