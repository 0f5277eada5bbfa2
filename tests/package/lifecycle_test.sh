#!/bin/bash
# Install, upgrade, remove and purge both packages on a throwaway root: the
# source list and its .save stay as they were at every step, and after the
# purge nothing of the packages is left (the record korvinet-apply keeps for
# restore included).
# usage: lifecycle_test.sh DEBS_DIR   (from build_debs.sh: a/ and next/)
set -euo pipefail
debs=$1
work=$(mktemp -d -t korvinet-lifecycle.XXXXXX)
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
version() { # version PACKAGE
  dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status} ${Version}' "$1" 2>/dev/null || true
}
installed() { # installed DEB...: each package of DEB installed at its version
  local deb
  for deb; do
    [ "$(version "$(dpkg-deb -f "$deb" Package)")" = "install ok installed $(dpkg-deb -f "$deb" Version)" ] ||
      fail "$(dpkg-deb -f "$deb" Package): $(version "$(dpkg-deb -f "$deb" Package)")"
  done
}

a=("$debs"/a/korvinet_*.deb "$debs"/a/korvinet-apply_*.deb)
next=("$debs"/next/korvinet_*.deb "$debs"/next/korvinet-apply_*.deb)
dpkg_root -i "${a[@]}"
installed "${a[@]}"
for program in korvinet korvinet-apply; do [ -x "$root/usr/bin/$program" ] || fail "install: no $program"; done
lists | cmp -s - "$work/lists" || fail "install changed the source list"
# What a run leaves for restore, as korvinet-apply keeps it.
mkdir -p "$root/var/lib/korvinet"
echo record >"$root/var/lib/korvinet/last-change"

dpkg_root -i "${next[@]}"
installed "${next[@]}"
[ -x "$root/usr/bin/korvinet" ] || fail "upgrade: no program"
lists | cmp -s - "$work/lists" || fail "upgrade changed the source list"
[ -f "$root/var/lib/korvinet/last-change" ] || fail "upgrade lost the record for restore"

dpkg_root -r korvinet korvinet-apply
for program in korvinet korvinet-apply; do [ ! -e "$root/usr/bin/$program" ] || fail "remove left $program"; done
lists | cmp -s - "$work/lists" || fail "remove changed the source list"
[ -f "$root/var/lib/korvinet/last-change" ] || fail "remove lost the record for restore"

dpkg_root -P korvinet korvinet-apply
for package in korvinet korvinet-apply; do
  ! version "$package" | grep -qv '^unknown ok not-installed' || fail "purge: $(version "$package")"
done
lists | cmp -s - "$work/lists" || fail "purge changed the source list"
snapshot | diff -u "$work/before" - || fail "files of the package are left after purge"
[ -z "$(find "$root/var/lib/dpkg/info" -name 'korvinet*')" ] || fail "dpkg still has korvinet's records"
echo "lifecycle: installed $(dpkg-deb -f "${a[0]}" Version), upgraded to $(dpkg-deb -f "${next[0]}" Version), removed and purged; source list and .save unchanged, nothing left"
