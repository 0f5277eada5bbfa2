#!/bin/bash
# Builds the packages the package tests share (korvinet and korvinet-apply),
# each build from a fresh copy of the source tree (tools/package):
#   OUT/a     the package as released
#   OUT/b     the same commit again, in another directory, a second later, with
#             another umask, locale and time zone: it must be bit for bit the
#             same. Built beside a (each build runs one job at a time)
#   OUT/next  a higher version of them, for the upgrade tests: a's files under
#             the next Debian revision, repacked rather than built again
# Both a and b are built dated a day ahead of the clock, as a build made
# before its changelog's date is: no file time may then depend on the build.
# usage: build_debs.sh SOURCE_DIR OUT
set -euo pipefail
src=$(cd "$1" && pwd)
out=$2
rm -rf "$out"
mkdir -p "$out"
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
epoch=$(($(date +%s) + 86400))
echo "$epoch" >"$out/source-date-epoch"
build() { # build NAME [tools/package options]
  local name=$1
  shift
  "$src/tools/package" --out "$out/$name" "$@" >"$out/$name.log" 2>&1 ||
    { tail -40 "$out/$name.log"; echo "FAIL: building $name"; exit 1; }
}
(umask 022 && export LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH=$epoch && build a) &
first=$!
sleep 1
status=0
(umask 002 && export LC_ALL=C TZ=Asia/Vladivostok SOURCE_DATE_EPOCH=$epoch && build b) || status=$?
wait "$first" || status=$?
[ "$status" = 0 ] || exit "$status"

next_version="${version%-*}-$((${version##*-} + 1))"
mkdir -p "$out/next"
for package in korvinet korvinet-apply; do
  rm -rf "$out/next.tree"
  dpkg-deb -R "$out/a/${package}_${version}_amd64.deb" "$out/next.tree"
  # The version, and the window's dependency on korvinet-apply of its own.
  sed -i -e "s/^Version: .*/Version: $next_version/" -e "s/(= $version)/(= $next_version)/" \
    "$out/next.tree/DEBIAN/control"
  dpkg-deb --root-owner-group -b "$out/next.tree" "$out/next/${package}_${next_version}_amd64.deb" >/dev/null
done
rm -rf "$out/next.tree"
ls -l "$out"/*/*.deb
