#!/bin/bash
# Runs the package's own tests (debian/tests) against the installed package
# with autopkgtest's runner, on this machine (the null runner: fine on a
# throwaway CI machine, where installing the package does no harm).
# usage: autopkgtest_test.sh SOURCE_DIR DEBS_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
deb=$(ls "$2"/a/korvinet_*.deb)
work=$(mktemp -d /tmp/korvinet-autopkgtest.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The tests run from a clean copy of the source tree, as from a source package.
mkdir "$work/src"
(cd "$src" && git ls-files -co --exclude-standard | grep -v -e '^build' -e '^out/' | tar -cf - -T -) |
  tar -xf - -C "$work/src"
status=0
autopkgtest --no-built-binaries "$deb" "$work/src/" -- null >"$work/log" 2>&1 || status=$?
sed -n '/^autopkgtest .*: @@@@@@@@@@@@@@@@@@@@ summary/,$p' "$work/log"
[ "$status" = 0 ] || { tail -60 "$work/log"; echo "FAIL: autopkgtest exited with $status"; exit 1; }
echo "autopkgtest: all tests of the installed package passed"
