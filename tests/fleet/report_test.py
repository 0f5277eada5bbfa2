#!/usr/bin/python3
"""The fleet at a glance on a simulated fleet (tools/testbed/fleet-up): the
collection's report playbook (korvinet.fleet.korvinet_info on every host)
over hosts of every kind; its CSV checked row by row against what each host
holds, its HTML opened in a real headless browser (Debian's chromium, in a
network namespace of its own: the page must need nothing from outside), a
screenshot kept, the page's text checked. korvinet_info changes nothing, in
check mode too.

usage: report_test.py SOURCE_DIR KORVINET_APPLY ARTEFACT_DIR
"""
import csv
import html as html_text
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvinet_test import Fleet, check, expected_list, finish, fixture, message  # noqa: E402

SRC, APPLY, ARTEFACTS = (os.path.abspath(a) for a in sys.argv[1:4])
MIRROR = "http://mirror.fleet.example.org/astra"
# name: (release, behaviours, what the report must say: state, list, branch, mirror)
HOSTS = {
    "r-stable": ("1.8.3", "list=stable", ("ok", "stable", "", "")),
    "r-frozen": ("1.8.5", "list=frozen:1.8.5", ("ok", "frozen", "1.8.5", "")),
    "r-mirror": ("1.8.3", "", ("ok", "frozen", "1.8.3", MIRROR)),  # activated through a mirror below
    "r-foreign": ("1.8.3", "", ("ok", "other", "", "")),
    "r-no-list": ("1.8.7", "list=none", ("ok", "none", "", "")),
    "r-no-release": ("none", "", ("ok", "other", "", "")),
    "r-bad-build": ("1.8.3", "list=stable,build-file=unreadable", ("ok", "stable", "", "")),
    "r-ro-apt": ("1.8.3", "etc-apt=read-only,list=frozen:1.8.3", ("ok", "frozen", "1.8.3", "")),
    "r-no-korvinet": ("1.8.3", "", ("failed", "", "", "")),
    "r-down": ("1.8.3", "host=down", ("unreachable", "", "", "")),
    # Hosts whose korvinet-apply says what a hostile or broken host could
    # (HOSTILE below): none of them may stop the report for the others.
    "r-surrogate": ("1.8.3", "", ("ok", "stable", "<b>x</b>", "")),
    "r-types": ("1.8.3", "", ("failed", "", "", "")),
    "r-huge": ("1.8.3", "", ("failed", "", "", "")),
    "r-formulas": ("1.8.3", "", ("ok", "'\t=1+1", "'\u00a0=2", "'\uff20SUM(A1)")),
    # Template syntax in every field: a host's text is data, never run.
    "r-template": ("1.8.3", "", ("ok", "stable{{", "{#", "{{ lookup('pipe', 'touch MARK') }}")),
    # A leftover entry of the vendor's stable subtree beside its frozen list.
    "r-leftover": ("1.8.3", "list=frozen:1.8.3", ("ok", "frozen", "1.8.3", "")),
    # Pinned to 1.8.5, its OS still 1.8.3: the update never ran.
    "r-not-updated": ("1.8.3", "list=frozen:1.8.5", ("ok", "frozen", "1.8.5", "")),
}
LEFTOVER = "/etc/apt/sources.list.d/old-stable.list"
SITE_LIST = "/etc/apt/sources.list.d/site.list"  # a site's own repository beside it
# Each host's target, as the role's variables set it (none: no target), and
# how the report must find it against it.
STABLE, FROZEN = {"korvinet_subtree": "stable"}, {"korvinet_subtree": "frozen", "korvinet_branch": "1.8.3"}
TARGETS = {
    "r-stable": (STABLE, "stable", "on target"),
    "r-frozen": (FROZEN, "frozen 1.8.3", "branch"),
    "r-mirror": (dict(FROZEN, korvinet_mirror=MIRROR), f"frozen 1.8.3 via {MIRROR}", "on target"),
    "r-foreign": (STABLE, "stable", "subtree"),
    "r-no-list": (None, "", "no target"),
    "r-no-release": (STABLE, "stable", "not astra"),
    "r-bad-build": (dict(STABLE, korvinet_mirror=MIRROR), f"stable via {MIRROR}", "mirror"),
    "r-ro-apt": (FROZEN, "frozen 1.8.3", "on target"),
    "r-no-korvinet": (STABLE, "stable", "unreadable"),
    "r-down": (STABLE, "stable", "unreachable"),
    "r-leftover": (FROZEN, "frozen 1.8.3", "other vendor entries"),
    "r-not-updated": ({"korvinet_subtree": "frozen", "korvinet_branch": "1.8.5"}, "frozen 1.8.5", "not updated"),
}
# What the hostile hosts' status --json holds, and what their row's reason
# must name.
HOSTILE = {
    "r-surrogate": ('{"action": "status", "version": "\\ud800", "list": "stable", "branch": "<b>x</b>", '
                    '"save": false, "warnings": ["\\udfff"], "messages": []}', None),
    "r-types": ('{"action": "status", "version": 1, "list": ["stable"], "save": "yes", "warnings": [1], '
                '"messages": []}', "version: a number, not text; list: a list, not text; save: text, not true or false"),
    "r-huge": ('{"action": "status", "version": "' + "9" * 1048576 + '", "list": "stable", "save": false, '
               '"warnings": [], "messages": []}', "version: 1048576 characters"),
    "r-formulas": ('{"action": "status", "version": "+1.8.3", "build": "-1", "list": "\\t=1+1", '
                   '"branch": "\\u00a0=2", "mirror": "\\uff20SUM(A1)", "save": false, "list_changed": "\\r@x", '
                   '"warnings": ["\\u3000=HYPERLINK(1)"], "messages": []}', None),
}


# What a host that would take the controller says in every field it returns:
# a lookup that runs a command on the controller (leaving MARK, the
# controller's file, where it ran), statements, an unterminated expression
# and comment. MARK is named when the fleet's folder is known.
PIPE = "{{ lookup('pipe', 'touch MARK') }}"
TEMPLATE_STATUS = {
    "action": "status", "os": True, "version": "1.8.3" + PIPE,
    "build": "{% for x in lookup('pipe', 'touch MARK') %}{% endfor %}1.8.3.2", "list": "stable{{",
    "branch": "{#", "mirror": PIPE, "save": False, "list_changed": "{%",
    "other_vendor_entries": [{"file": PIPE, "line": 1, "uri": "{{", "format": "one-line", "subtree": "{#"}],
    "other_repositories": [{"file": "{% raw %}", "line": 2, "uri": PIPE, "format": "one-line"}],
    "warnings": [PIPE, "{{"], "messages": [PIPE],
}


def csv_rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


with Fleet([f"{n}:{r}:{b}" for n, (r, b, _) in HOSTS.items()]) as fleet:
    mark = fleet.dir + "/a-host-ran-a-command-here"
    HOSTS["r-template"] = ("1.8.3", "", ("ok", "stable{{", "{#", PIPE.replace("MARK", mark)))
    HOSTILE["r-template"] = (json.dumps(TEMPLATE_STATUS).replace("MARK", mark), None)
    apply_on_hosts = fleet.dir + "/korvinet-apply"
    subprocess.run(["cp", APPLY, apply_on_hosts], check=True)
    os.makedirs(fleet.dir + "/host_vars")
    for name in HOSTS:
        with open(f"{fleet.dir}/host_vars/{name}.yml", "w") as f:
            # Korvinet is not installed on the fleet's hosts: the build's
            # korvinet-apply stands for it, except on the one without it.
            command = "/usr/bin/korvinet-apply" if name == "r-no-korvinet" else apply_on_hosts
            if name in HOSTILE:
                # It says what it is given to say, whatever it is asked.
                with open(f"{fleet.dir}/{name}.json", "w") as said:
                    said.write(HOSTILE[name][0])
                command = f"{fleet.dir}/{name}-status"
                with open(command, "w") as stand_in:
                    stand_in.write(f"#!/bin/sh\ncat {fleet.dir}/{name}.json\n")
                os.chmod(command, 0o755)
            f.write(f"korvinet_apply_command: {command}\n")
            for variable, value in (TARGETS.get(name, (None,))[0] or {}).items():
                f.write(f"{variable}: \"{value}\"\n")
    left = fleet.on_host("r-leftover", "sh", "-c", f"printf '%s' '{fixture('old-stable.list')}' >{LEFTOVER} && "
                         f"echo 'deb https://repo.example.org/site "
                         f"site main' >{SITE_LIST}")
    check(left.returncode == 0, f"r-leftover's leftover entry: {left.stderr}")
    activated = fleet.on_host("r-mirror", apply_on_hosts, "frozen", "1.8.3", "--mirror", MIRROR)
    check(activated.returncode == 0, f"r-mirror activated through a mirror: {activated.stderr}")

    def snapshot():
        """What every reachable host holds, to see that looking changes nothing."""
        return {n: (fleet.host_file(n, "/etc/apt/sources.list"), fleet.host_file(n, "/etc/apt/sources.list.save"),
                    fleet.on_host(n, "stat", "-c", "%Y", "/etc/apt/sources.list").stdout)
                for n, (_, b, _) in HOSTS.items() if "host=down" not in b}

    before = snapshot()
    html, table = fleet.dir + "/report.html", fleet.dir + "/report.csv"
    stats, results, took = fleet.playbook("korvinet.fleet.report", "-e", "korvinet_report_hosts=astra", "-e",
                                          f"korvinet_report_html={html}", "-e", f"korvinet_report_csv={table}")
    print(f"report: {len(HOSTS)} hosts in {took:.1f} s", flush=True)
    check(os.path.exists(html) and os.path.exists(table), f"the report written: {results['output'][-1500:]}")
    check(all(s.get("changed") == 0 for s in stats.values()), f"looking changes nothing: {stats}")
    check(snapshot() == before, "every host's list, .save and time as they were")

    # The CSV, row by row, against what each host holds.
    rows = csv_rows(table) if os.path.exists(table) else []
    # Off target first, by difference, then state, then host.
    differences = ["subtree", "branch", "mirror", "not updated", "other vendor entries", "not astra", "unreadable",
                   "unreachable", "no target", "on target"]
    states = {"unreachable": 0, "failed": 1, "ok": 2}
    order = [r["host"] for r in rows]
    check(order == [r["host"] for r in sorted(rows, key=lambda r: (differences.index(r["difference"]),
                                                                  states[r["state"]], r["host"]))],
          f"hosts off target first: {order}")
    for row in rows:
        target, words, difference = TARGETS.get(row["host"], (None, "", "no target"))
        check((row["target"], row["difference"]) == (words, difference),
              f"{row['host']}: against its target: {row['target']!r} {row['difference']!r}")
    check(next((r["other_vendor_entries"] for r in rows if r["host"] == "r-leftover"), "")
          == f"{LEFTOVER}:1 (stable)", "r-leftover: its leftover entry named")
    check(next((r["other_repositories"] for r in rows if r["host"] == "r-leftover"), "")
          == f"{SITE_LIST}:1 (https://repo.example.org/site)", "r-leftover: the site's own repository named")
    check(sorted(r["host"] for r in rows) == sorted(HOSTS), f"a row a host: {sorted(r['host'] for r in rows)}")
    for row in rows:
        name = row["host"]
        release, behaviours, (state, kind, branch, mirror) = HOSTS[name]
        want = {"state": state, "list": kind, "branch": branch, "mirror": mirror}
        check({k: row[k] for k in want} == want, f"{name}: {row}")
        if name in HOSTILE:
            named = HOSTILE[name][1]
            check(state != "failed" or row["reason"].startswith("its result cannot be read: ")
                  and (not named or named in row["reason"]) and len(row["reason"]) < 2000,
                  f"{name}: its row says what was wrong: {row['reason'][:300]!r}")
            if name == "r-surrogate":
                check(row["version"] == "\ufffd" and row["reason"] == "\ufffd",
                      f"{name}: what no UTF-8 file can hold shown as U+FFFD: {row}")
            continue
        if state != "ok":
            reason = ("korvinet is not installed here: no /usr/bin/korvinet-apply" if state == "failed"
                      else "")
            check(row["reason"] and (not reason or row["reason"] == reason), f"{name}: its reason: {row['reason']!r}")
            continue
        # The host's own files.
        version = fleet.host_file(name, "/etc/astra_version").strip()
        check(row["version"] == version, f"{name}: version {row['version']!r}, the host has {version!r}")
        build = "" if "build-file" in behaviours or release == "none" else fleet.host_file(
            name, "/etc/astra/build_version").strip()
        check(row["build"] == build, f"{name}: build {row['build']!r}, the host has {build!r}")
        listed = fleet.host_file(name, "/etc/apt/sources.list")
        if kind in ("stable", "frozen"):
            check(listed == expected_list(branch, mirror or None), f"{name}: the host's list is {kind} {branch}")
        elif kind == "other":
            check(listed == fixture("old.list"), f"{name}: the host's list is another")
        saved = fleet.host_file(name, "/etc/apt/sources.list.save") != ""
        check(row["save"] == ("yes" if saved else "no"), f"{name}: .save {row['save']}, the host: {saved}")
        mtime = fleet.on_host(name, "date", "-u", "-r", "/etc/apt/sources.list", "+%Y-%m-%dT%H:%M:%SZ").stdout.strip()
        check(row["list_changed"] == (mtime if kind != "none" else ""), f"{name}: changed {row['list_changed']!r}, "
              f"the host: {mtime!r}")
        if name == "r-bad-build":
            check(row["reason"] == message("read-failed", path="/etc/astra/build_version", reason="Access denied"),
                  f"{name}: the unreadable file said as the window says it: {row['reason']!r}")
        if name == "r-no-release":
            check(row["reason"] == message("no-os"), f"{name}: no release file: {row['reason']!r}")

    # No cell a spreadsheet would read as a formula: each is text, its quote
    # first, white space of any kind and full-width signs included.
    with open(table, newline="") as f:
        cells = {r[0]: r for r in csv.reader(f)}
    formulas = cells.get("r-formulas", [])
    columns = cells.get("host", [])
    at = {name: columns.index(name) for name in columns}
    check(formulas[at["state"]] == "ok" and all(formulas[at[c]].startswith("'") for c in (
        "reason", "version", "build", "list", "branch", "mirror", "list_changed")),
          f"r-formulas: every cell kept as text: {formulas}")

    # Template syntax from a host: nothing ran on the controller, and every
    # field is shown as the host said it.
    check(not os.path.exists(mark), "a host's text ran a command on the controller")
    said = json.loads(HOSTILE["r-template"][0])
    entries = f'{said["other_vendor_entries"][0]["file"]}:1 ({said["other_vendor_entries"][0]["subtree"]})'
    repositories = f'{said["other_repositories"][0]["file"]}:2 ({said["other_repositories"][0]["uri"]})'
    shown = {"version": said["version"], "build": said["build"], "list": said["list"], "branch": said["branch"],
             "mirror": said["mirror"], "list_changed": said["list_changed"], "other_vendor_entries": entries,
             "other_repositories": repositories, "reason": "; ".join(said["warnings"])}
    template_row = next((r for r in rows if r["host"] == "r-template"), {})
    check({k: template_row.get(k) for k in shown} == shown, f"r-template: its text as it said it: {template_row}")

    # korvinet_info in check mode is the same look.
    stats, results, took = fleet.playbook("korvinet.fleet.report", "--check", "-e", "korvinet_report_hosts=astra",
                                          "-e", f"korvinet_report_html={html}.check", "-e",
                                          f"korvinet_report_csv={table}.check")
    # (An unreachable host's reason is SSH's, which varies from run to run.)
    def steady(rows):
        return [dict(r, reason="") if r["state"] == "unreachable" else r for r in rows]

    checked = csv_rows(table + ".check") if os.path.exists(table + ".check") else []
    check(steady(checked) == steady(rows), f"the same report in check mode: {checked}")

    # The page: self-contained, opened in a real browser with no network.
    page = open(html).read() if os.path.exists(html) else ""
    check("<b>x</b>" not in page and "&lt;b&gt;x&lt;/b&gt;" in page, "a host's HTML shown as text")
    check(all(value in html_text.unescape(page) for value in shown.values()),
          "r-template: the page shows its text as it said it")
    outside = re.findall(r'(?:src|href)\s*=|url\(|@import|<link|<script', page)
    check(not outside, f"the page loads nothing: {outside}")
    os.makedirs(ARTEFACTS, exist_ok=True)
    shot = ARTEFACTS + "/fleet-report.png"
    browser = ["unshare", "--net", "--", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
               f"--user-data-dir={fleet.dir}/chromium", "--hide-scrollbars", "--window-size=1280,2200"]
    # Its profile, crash reports and caches in the fleet's folder, not root's home.
    home = fleet.dir + "/browser-home"
    browser_env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_CACHE_HOME=home + "/.cache")
    subprocess.run(browser + [f"--screenshot={shot}", "file://" + html], capture_output=True, timeout=120,
                   env=browser_env)
    check(os.path.exists(shot) and os.path.getsize(shot) > 10000, f"the browser's screenshot: {shot}")
    dom = subprocess.run(browser + ["--dump-dom", "file://" + html], capture_output=True, text=True,
                         timeout=120, env=browser_env).stdout
    text = re.sub(r"<[^>]+>", " ", dom)
    for words in ["Korvinet fleet report", "Hosts against their target", "off target", "other vendor entries",
                  "Hosts per release and build", "Hosts per subtree and branch",
                  "1.8.3 / 1.8.3.2", "1.8.3 / build unreadable", "frozen 1.8.3 via " + MIRROR, "unreachable", *HOSTS]:
        check(words in text, f"the page shows {words!r}")
    check(re.search(rf"<b>{len(HOSTS)}</b>\s*hosts", dom) and re.search(r"<b>1</b>\s*unreachable", dom),
          "the summary counts the hosts")
    # At 1280 px, why each host is where it is shows on the page: every
    # reason cell ends within the window's width.
    measured = fleet.dir + "/report-measured.html"
    with open(measured, "w") as f:
        f.write(page.replace("</body>", "<script>const r = [...document.querySelectorAll('td.reason')]"
                             ".map(c => c.getBoundingClientRect()); document.body.dataset.reasons = r.length; "
                             "document.body.dataset.right = Math.ceil(Math.max(0, ...r.map(b => b.right)));"
                             "</script></body>"))
    laid_out = subprocess.run(browser + ["--dump-dom", "file://" + measured], capture_output=True, text=True,
                              timeout=120, env=browser_env).stdout
    right = re.search(r'data-right="(\d+)"', laid_out)
    reasons = re.search(r'data-reasons="(\d+)"', laid_out)
    check(right and reasons and int(reasons.group(1)) == len(HOSTS) and int(right.group(1)) <= 1280,
          f"every reason within a 1280 px page: {right and right.group(1)} px, {reasons and reasons.group(1)} cells")
    print(f"report: the page as a browser shows it: {shot}")

finish("report")
