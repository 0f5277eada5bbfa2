#!/bin/bash
# Builds the packages the package tests share, each from a fresh copy of the
# source tree (tools/package):
#   OUT/a     the package as released
#   OUT/b     the same commit again, in another directory, later, with another
#             umask, locale and time zone: it must be bit for bit the same
#   OUT/next  a higher version of it, for the upgrade test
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
(umask 022 && export LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH=$epoch && build a)
sleep 1
(umask 002 && export LC_ALL=C TZ=Asia/Vladivostok SOURCE_DATE_EPOCH=$epoch && build b)
build next --version "${version%-*}-$((${version##*-} + 1))"
ls -l "$out"/*/*.deb
