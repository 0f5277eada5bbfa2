#!/bin/bash
# Install, upgrade, remove and purge on a throwaway root: the source list and
# its .save stay as they were at every step, and after the purge nothing of
# the package is left.
# usage: lifecycle_test.sh DEBS_DIR   (from build_debs.sh: a/ and next/)
set -euo pipefail
debs=$1
work=$(mktemp -d /tmp/korvinet-lifecycle.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc/apt"
touch "$root/var/lib/dpkg/status"
printf 'deb https://deb.example.org/debian bookworm main\n' >"$root/etc/apt/sources.list"
printf 'deb https://old.example.org/debian bookworm main\n' >"$root/etc/apt/sources.list.save"
lists() { sha256sum "$root/etc/apt/sources.list" "$root/etc/apt/sources.list.save"; }
lists >"$work/lists"
snapshot() { (cd "$root" && find . ! -path './var/lib/dpkg/*' | sort); }
snapshot >"$work/before"
dpkg_root() { dpkg --root="$root" --force-depends --force-script-chrootless "$@" >>"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg $*"; }; }
version() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status} ${Version}' korvinet 2>/dev/null || true; }

a=$(ls "$debs"/a/korvinet_*.deb)
next=$(ls "$debs"/next/korvinet_*.deb)
dpkg_root -i "$a"
[ "$(version)" = "install ok installed $(dpkg-deb -f "$a" Version)" ] || fail "install: $(version)"
[ -x "$root/usr/bin/korvinet" ] || fail "install: no program"
lists | cmp -s - "$work/lists" || fail "install changed the source list"

dpkg_root -i "$next"
[ "$(version)" = "install ok installed $(dpkg-deb -f "$next" Version)" ] || fail "upgrade: $(version)"
[ -x "$root/usr/bin/korvinet" ] || fail "upgrade: no program"
lists | cmp -s - "$work/lists" || fail "upgrade changed the source list"

dpkg_root -r korvinet
[ ! -e "$root/usr/bin/korvinet" ] || fail "remove left the program"
lists | cmp -s - "$work/lists" || fail "remove changed the source list"

dpkg_root -P korvinet
! version | grep -qv '^unknown ok not-installed' || fail "purge: $(version)"
lists | cmp -s - "$work/lists" || fail "purge changed the source list"
snapshot | diff -u "$work/before" - || fail "files of the package are left after purge"
[ -z "$(find "$root/var/lib/dpkg/info" -name 'korvinet*')" ] || fail "dpkg still has korvinet's records"
echo "lifecycle: installed $(dpkg-deb -f "$a" Version), upgraded to $(dpkg-deb -f "$next" Version), removed and purged; source list and .save unchanged, nothing left"
