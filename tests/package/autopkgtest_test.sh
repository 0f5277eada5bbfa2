#!/bin/bash
# Runs the packages' own tests (debian/tests) against the installed packages
# (korvinet and korvinet-apply) with autopkgtest's runner, on this machine
# (the null runner). They are purged again afterwards when the machine did
# not have them: the simulated hosts are views of the machine's packages, and
# each fleet host that saw them would purge them again.
# usage: autopkgtest_test.sh SOURCE_DIR DEBS_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
debs=("$2"/a/korvinet_*.deb "$2"/a/korvinet-apply_*.deb)
work=$(mktemp -d -t korvinet-autopkgtest.XXXXXX)
had=$(dpkg-query -W -f='${Status}' korvinet 2>/dev/null || true)
had_apply=$(dpkg-query -W -f='${Status}' korvinet-apply 2>/dev/null || true)
# Runs a command with man-db's flag unset for it alone: the package's manual
# pages would otherwise have man-db's trigger rebuild the machine's whole
# manual index on each install and removal (some 4 CPU-seconds each), for a
# package that is purged again. An empty folder stands over man-db's state in
# a mount namespace of the command's own; the machine's index and setting
# stay as they were, and man still finds the pages without the index.
mkdir "$work/man-db"
without_man_index() {
  # shellcheck disable=SC2016  # the inner shell expands them
  unshare --mount --propagation private -- \
    bash -c 'mount --bind "$1" /var/lib/man-db && shift && exec "$@"' _ "$work/man-db" "$@"
}
leave() {
  local purged=0
  local packages=()
  if [ "$had" != "install ok installed" ] && dpkg-query -W korvinet >/dev/null 2>&1; then packages+=(korvinet); fi
  if [ "$had_apply" != "install ok installed" ] && dpkg-query -W korvinet-apply >/dev/null 2>&1; then
    packages+=(korvinet-apply)
  fi
  if [ ${#packages[@]} -gt 0 ]; then
    without_man_index dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; purged=1; }
  fi
  rm -rf "$work"
  [ "$purged" = 0 ] || { echo "FAIL: dpkg --purge ${packages[*]} left a package on this machine"; exit 1; }
}
trap leave EXIT
# The tests run from a clean copy of the source tree, as from a source package.
mkdir "$work/src"
(cd "$src" && git ls-files -co --exclude-standard | grep -v -e '^build' -e '^out/' | tar -cf - -T -) |
  tar -xf - -C "$work/src"
status=0
without_man_index autopkgtest --no-built-binaries "${debs[@]}" "$work/src/" -- null >"$work/log" 2>&1 || status=$?
sed -n '/^autopkgtest .*: @@@@@@@@@@@@@@@@@@@@ summary/,$p' "$work/log"
[ "$status" = 0 ] || { tail -60 "$work/log"; echo "FAIL: autopkgtest exited with $status"; exit 1; }
echo "autopkgtest: all tests of the installed package passed"
