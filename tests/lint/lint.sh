#!/bin/bash
# Lint over the whole tree; any finding fails: shellcheck on every shell
# script (and on the bash completion the build makes), clang-format on the C
# and C++ sources, pyflakes on the Python, perl's own compile check with
# warnings on the Perl.
# (ansible-lint on the collection is a test of its own; a Jinja template of
# a script is checked as the script it renders to, by the test that renders
# it.)
# usage: lint.sh SOURCE_DIR [MADE_SCRIPT...]
set -uo pipefail
cd "$1" || exit 2
shift
made=("$@")
status=0
mapfile -t files < <(git ls-files)
shell=() cxx=() python=() perl=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  case "$f" in
    *.cpp | *.h | *.c) cxx+=("$f") ;;
    *.j2) ;;
    *.py) python+=("$f") ;;
    *)
      case "$(head -c 64 "$f" | tr -d '\000' | head -n 1)" in
        '#!/bin/bash'* | '#!/bin/sh'* | '# shellcheck shell='*) shell+=("$f") ;;
        '#!/usr/bin/python3'*) python+=("$f") ;;
        '#!/usr/bin/perl'*) perl+=("$f") ;;
      esac ;;
  esac
done
shellcheck -x "${shell[@]}" || status=1
if [ ${#made[@]} -gt 0 ]; then shellcheck -s bash "${made[@]}" || status=1; fi
clang-format --dry-run --Werror "${cxx[@]}" || status=1
pyflakes3 "${python[@]}" || status=1
for f in "${perl[@]}"; do
  out=$(perl -wc "$f" 2>&1)
  if [ "$out" != "$f syntax OK" ]; then echo "$out"; status=1; fi
done
echo "lint: ${#shell[@]} shell scripts (and ${#made[@]} made by the build), ${#cxx[@]} C and C++ files, ${#python[@]} Python files, ${#perl[@]} Perl"
exit "$status"
