#!/usr/bin/python3
"""A closed network on a simulated fleet (tools/testbed/fleet-up): hosts that cannot
reach the vendor's address, and one host made the site's mirror by the
collection's mirror role from the project's copy of the vendor's
repositories (debmirror, nginx, a systemd timer; the host's services run by
the stand-in for systemd). The hosts activated through it (korvinet_mirror)
fetch with real APT and verify with the vendor's key; a mirror whose files
were changed after the copy is refused by every host; a branch the mirror
does not hold fails and the old list comes back; the timer's next refresh
mends the copy.

usage: closed_network_test.py SOURCE_DIR KORVINET_APPLY
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvinet_test import Fleet, check, expected_list, finish, fixture, message, wait_until  # noqa: E402

SRC, APPLY = (os.path.abspath(a) for a in sys.argv[1:3])
BOOK = SRC + "/tests/fleet/closed_network.yml"
# The fleet's host that makes the site mirror, and the mirror's address.
SITE = "c-mirror"
MIRROR = f"http://{SITE}.fleet.example.org/astra"
OLD = fixture("old.list")
# name: (subtree, branch, status) of the activation through the mirror,
# which holds stable and frozen 1.8.3.
HOSTS = {
    "c-stable": ("stable", "", "ok"),
    "c-frozen": ("frozen", "1.8.3", "ok"),
    "c-missing": ("frozen", "1.8.5", "refresh-failed"),
}
# What the mirror holds, below astra/.
HELD = [f"{tree}/{part}-repository" for tree in ("stable/1.8_x86-64", "frozen/1.8_x86-64/1.8.3")
        for part in ("main", "extended")]
ROOT = "/srv/korvinet-site-mirror/astra"
# The project's copy of the vendor's repositories, and its other key.
COPY_DIR = subprocess.run([SRC + "/tools/testbed/vendor-mirror", "build"], check=True, capture_output=True,
                          text=True).stdout.strip()
COPY = COPY_DIR + "/www/astra"
UNIT = "korvinet-site-mirror"


with Fleet([f"{SITE}:1.8.3:systemd=standin"] +
           [f"{name}:1.8.3:vendor=unreachable" for name in HOSTS]) as fleet:
    apply_on_hosts = fleet.dir + "/korvinet-apply"
    subprocess.run(["cp", APPLY, apply_on_hosts], check=True)
    os.makedirs(fleet.dir + "/host_vars")
    with open(fleet.dir + "/site.ini", "w") as f:  # the group the playbook makes the mirror on
        f.write(f"[site_mirror]\n{SITE}\n")
    for name, (subtree, branch, _) in HOSTS.items():
        with open(f"{fleet.dir}/host_vars/{name}.yml", "w") as f:
            f.write(f"korvinet_subtree: {subtree}\nkorvinet_branch: \"{branch}\"\n")

    def play(*extra):
        return fleet.playbook(BOOK, "-i", fleet.dir + "/site.ini", "-e",
                              "fleet_apply_under_test=" + apply_on_hosts, *extra)

    doc = subprocess.run(["ansible-doc", "-t", "role", "korvinet.fleet.mirror"], capture_output=True, text=True,
                         env=fleet.env)
    check(doc.returncode == 0 and all(v in doc.stdout for v in (
        "korvinet_mirror_upstream", "korvinet_mirror_keyring", "korvinet_mirror_frozen_branches",
        "korvinet_mirror_schedule")), f"ansible-doc documents the mirror role: {doc.stderr[-300:]}")

    # Closed: the vendor's address is out of the hosts' reach.
    stats, results, took = play("--limit", "c-frozen", "-e", "korvinet_mirror=", "-e", "fleet_mirror=false")
    r = results.get("c-frozen", {})
    check(stats.get("c-frozen", {}).get("failed") == 1 and r.get("rolled_back")
          and fleet.host_file("c-frozen", "/etc/apt/sources.list") == OLD,
          f"the vendor unreachable from the closed network: {r.get('msg')!r}")

    # The mirror, then the hosts through it.
    stats, results, took = play()
    print(f"closed network: mirror and {len(HOSTS)} hosts in {took:.1f} s", flush=True)
    check(stats.get(SITE, {}).get("failed") == 0,
          f"the mirror role ran: {results.get(SITE, {}).get('msg')!r}\n{results['output'][-2000:]}")
    for held in HELD:
        for path in ("dists/1.8_x86-64/InRelease", "dists/1.8_x86-64/main/binary-amd64/Packages.gz"):
            with open(f"{COPY}/{held}/{path}", "rb") as f:
                vendor = f.read()
            mirrored = subprocess.run(["nsenter", "-t", fleet.pid(SITE), "-m", "cat", f"{ROOT}/{held}/{path}"],
                                      capture_output=True).stdout
            check(mirrored == vendor, f"the mirror's {held}/{path} is the vendor's, byte for byte")
    check(fleet.on_host(SITE, "test", "-e", ROOT + "/frozen/1.8_x86-64/1.8.5").returncode != 0,
          "the mirror holds only what was asked")
    # The refresh script as the role rendered it, linted like the project's own.
    rendered = fleet.host_file(SITE, "/usr/local/sbin/korvinet-site-mirror-sync")
    lint = subprocess.run(["shellcheck", "-"], input=rendered, capture_output=True, text=True)
    check(rendered and lint.returncode == 0, f"shellcheck on the rendered refresh script: {lint.stdout[-1500:]}")
    timer = fleet.on_host(SITE, "systemctl", "is-enabled", UNIT + ".timer")
    check(timer.stdout.strip() == "enabled", f"the refresh's timer is enabled: {timer.stdout}{timer.stderr}")
    verify = fleet.on_host(SITE, "systemd-analyze", "verify", f"/etc/systemd/system/{UNIT}.service",
                           f"/etc/systemd/system/{UNIT}.timer")
    check(verify.returncode == 0, f"systemd takes the units as written: {verify.stdout}{verify.stderr}")
    # The refresh runs as a user of its own, sandboxed: systemd's own score of
    # the unit at most 2.0 ("OK"; the same unit without its sandboxing scores
    # 9.4, "UNSAFE"; --threshold counts in tenths).
    security = fleet.on_host(SITE, "systemd-analyze", "security", "--offline=true", "--threshold=20",
                             f"/etc/systemd/system/{UNIT}.service")
    check(security.returncode == 0, f"the refresh's sandbox: {security.stdout[-2500:]}{security.stderr[-600:]}")
    owner = fleet.on_host(SITE, "stat", "-c", "%U", f"{ROOT}/{HELD[0]}/dists/1.8_x86-64/InRelease").stdout.strip()
    check(owner == "korvinet-mirror", f"the copy written by the refresh's own user, not root: {owner!r}")

    for name, (subtree, branch, status) in HOSTS.items():
        s, r = stats.get(name, {}), results.get(name, {})
        listed = fleet.host_file(name, "/etc/apt/sources.list")
        if status == "ok":
            check(s.get("failed") == 0 and s.get("changed") == 1, f"{name}: activated through the mirror: "
                  f"{r.get('msg')!r} {r.get('stderr', '')[-500:]!r}")
            check(listed == expected_list(branch, MIRROR), f"{name}: the entries at the mirror: {listed!r}")
            # APT's own record of what it fetched and verified.
            lists = fleet.on_host(name, "ls", "/var/lib/apt/lists").stdout
            check(f"{SITE}.fleet.example.org_astra_" in lists and "_InRelease" in lists,
                  f"{name}: APT fetched the mirror's signed indexes: {lists}")
        else:
            check(s.get("failed") == 1 and r.get("status") == status and r.get("rolled_back")
                  and listed == OLD, f"{name}: a branch the mirror lacks fails, its old list back: "
                  f"{r.get('msg')!r}")
            check(r.get("msg") == message("activated-refresh-failed-rolled-back", subtree="frozen",
                                          note="код 100"), f"{name}: in the program's words: {r.get('msg')!r}")

    # Tampered with after the copy: every host refuses it, with APT's code.
    for held in HELD:
        fleet.on_host(SITE, "sed", "-i", "s/^Date: /Date: X/", f"{ROOT}/{held}/dists/1.8_x86-64/InRelease")
    stats, results, took = play("--limit", "c-stable,c-frozen", "-e", "fleet_mirror=false")
    tampered_words = {}
    for name in ("c-stable", "c-frozen"):
        r = results.get(name, {})
        subtree = HOSTS[name][0]
        check(stats.get(name, {}).get("failed") == 1 and r.get("status") == "refresh-failed"
              and r.get("msg") == message("activated-refresh-failed", subtree=subtree, note="код 100"),
              f"{name}: a tampered mirror refused: {r.get('msg')!r}")
        tampered_words[name] = r.get("stderr", "")
        check("InRelease" in r.get("stderr", "") and ("BADSIG" in r.get("stderr", "")
                                                       or "signatures were invalid" in r.get("stderr", "")),
              f"{name}: APT says why: {r.get('stderr', '')[-800:]!r}")
        check(fleet.host_file(name, "/etc/apt/sources.list") == expected_list(HOSTS[name][1], MIRROR),
              f"{name}: its list as it was")
    print("closed network: a host's view of the tampered mirror:\n" + tampered_words.get("c-frozen", "")[-600:])

    # The timer's next refresh (its service started, as the timer does)
    # takes the vendor's files again, and the hosts work again.
    tick = fleet.on_host(SITE, "systemctl", "start", UNIT + ".service")
    check(tick.returncode == 0, f"the timer's refresh: {tick.stderr}")
    stats, results, took = play("--limit", "c-stable,c-frozen", "-e", "fleet_mirror=false")
    for name in ("c-stable", "c-frozen"):
        check(stats.get(name, {}).get("failed") == 0, f"{name}: the mended mirror works: "
              f"{results.get(name, {}).get('msg')!r}")

    # A copy that does not verify with the key it is given is not taken:
    # the role fails and the mirror keeps serving what it had.
    served = fleet.host_file(SITE, f"{ROOT}/{HELD[0]}/dists/1.8_x86-64/InRelease")
    stats, results, took = play("--limit", SITE, "-e", f"korvinet_mirror_keyring={COPY_DIR}/other.gpg")
    check(stats.get(SITE, {}).get("failed") == 1, f"the mirror refuses a copy its key does not sign: {stats}")
    check(fleet.host_file(SITE, f"{ROOT}/{HELD[0]}/dists/1.8_x86-64/InRelease") == served,
          "the mirror serves what it had")

    # What a caller may set is checked whole: a line break in any variable,
    # a root that would serve a system tree, a schedule systemd does not read.
    rendered_files = [f"/usr/local/sbin/{UNIT}-sync", f"/etc/systemd/system/{UNIT}.service",
                      f"/etc/systemd/system/{UNIT}.timer", "/etc/nginx/sites-available/korvinet-site-mirror"]
    made = [fleet.host_file(SITE, f) for f in rendered_files]
    hostile = [
        {"korvinet_mirror_frozen_branches": ["1.8.3\n"]},
        {"korvinet_mirror_frozen_branches": [183]},
        {"korvinet_mirror_root": "/srv/m\n"},
        {"korvinet_mirror_root": "/srv/m\nroot /"},
        {"korvinet_mirror_root": "/"},
        {"korvinet_mirror_root": "/."},
        {"korvinet_mirror_root": "/srv"},
        {"korvinet_mirror_root": "/etc/korvinet-mirror"},
        {"korvinet_mirror_root": "/srv/../etc"},
        {"korvinet_mirror_schedule": "*-*-* 03:00:00\nUnit=evil.service"},
        {"korvinet_mirror_schedule": "someday"},
        {"korvinet_mirror_upstream": "https://dl.example.org/astra\n"},
        {"korvinet_mirror_upstream": "https://dl.example.org/astra%0aX"},
        {"korvinet_mirror_keyring": "/etc/apt/trusted.gpg.d/korvinet-mirror.gpg\n"},
        {"korvinet_mirror_upstream_ca": "/etc/korvinet-mirror/ca.crt\n"},
        {"korvinet_mirror_port": "80\n"},
        {"korvinet_mirror_root": "/var/www"},
        {"korvinet_mirror_root": "/var/lib/korvinet-mirror"},
        {"korvinet_mirror_root": "/var/www/../lib"},
        {"korvinet_mirror_proxy": "http://proxy.example.org:3128\n"},
        {"korvinet_mirror_proxy": "http://user:secret@proxy.example.org:3128"},
        {"korvinet_mirror_proxy": "socks5://proxy.example.org:1080"},
    ]
    for extra in hostile:
        stats, results, took = play("--limit", SITE, "-e", "fleet_hosts=false", "-e", json.dumps(extra))
        check(stats.get(SITE, {}).get("failed") == 1, f"refused: {extra}: {stats.get(SITE)}")
        check([fleet.host_file(SITE, f) for f in rendered_files] == made, f"nothing changed: {extra}")

    # A mirror in a served tree (/var/www), reaching its upstream through the
    # site's proxy (on the controller, the way out): its copy the vendor's,
    # every fetch through the proxy.
    proxy_log = fleet.dir + "/proxy.log"
    served = subprocess.Popen(["nsenter", "-t", fleet.controller, "-n", "--", SRC + "/tools/testbed/http-proxy",
                               "0.0.0.0", "3128", proxy_log, "--resolve", "dl.astralinux.ru=10.77.255.254"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        check(wait_until(lambda: fleet.in_controller("bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/3128",
                                                     capture_output=True).returncode == 0, timeout=30),
              "the proxy listens")
        www = "/var/www/korvinet-mirror"
        stats, results, took = play("--limit", SITE, "-e", "fleet_hosts=false", "-e", f"korvinet_mirror_root={www}",
                                    "-e", "korvinet_mirror_proxy=http://fleet-controller.example.org:3128")
        check(stats.get(SITE, {}).get("failed") == 0,
              f"a mirror under /var/www through a proxy: {results.get(SITE, {}).get('msg')!r}")
        with open(f"{COPY}/{HELD[0]}/dists/1.8_x86-64/InRelease", "rb") as f:
            vendor = f.read()
        mirrored = subprocess.run(["nsenter", "-t", fleet.pid(SITE), "-m", "cat",
                                   f"{www}/astra/{HELD[0]}/dists/1.8_x86-64/InRelease"], capture_output=True).stdout
        check(mirrored == vendor, "the copy under /var/www is the vendor's, byte for byte")
        tunnels = open(proxy_log).read() if os.path.exists(proxy_log) else ""
        check("CONNECT dl.astralinux.ru:443 " in tunnels, f"the upstream reached through the proxy: {tunnels[:300]!r}")
    finally:
        served.terminate()
        served.wait()

leftover = subprocess.run(["pgrep", "-f", fleet.dir], capture_output=True, text=True).stdout.strip()
check(not leftover and not os.path.exists(fleet.dir), f"nothing left of the fleet: {leftover}")
finish("closed network")
