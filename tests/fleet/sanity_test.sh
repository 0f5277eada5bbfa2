#!/bin/bash
# ansible-test's sanity checks on the collection, as the collection
# ecosystem runs them, offline with Debian's packages. ansible-test itself
# runs every test that needs no Python package of its own; the ones that do
# (and for which it would fetch pip and their pinned versions from the
# Internet into virtual environments of its own) run here from ansible-test's
# own tree with Debian's python3 and packages: the module validator (with
# python3-voluptuous), the YAML linter (yamllint, also of the documentation in
# the plugins), pep8 (pycodestyle with ansible-test's settings), pylint (with
# ansible-test's configuration and plugins), runtime-metadata, and
# ansible-doc of every module and role. The collection's ignore file
# (tests/sanity/ignore-2.14.txt) holds only what cannot apply, each with its
# reason, and is applied to all of them. Not run: the changelog linter
# (antsibull-changelog, which Debian does not have; changelogs/changelog.yaml
# is checked as YAML here), PowerShell's, and the import test (it needs a
# virtual environment of its own).
# usage: sanity_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d -t korvinet-sanity.XXXXXX)
trap 'rm -rf "$work"' EXIT
sanity=$(/usr/bin/python3 -c 'import ansible_test, os; print(os.path.dirname(ansible_test.__file__))')/_util/controller/sanity
version=$(sed -n 's/^version: *//p' "$src/ansible/collection/galaxy.yml")
root=$work/ansible_collections/korvinet/fleet
mkdir -p "${root%/*}"
cp -r "$src/ansible/collection" "$root"
cd "$root"
git init -q && git add -A && git -c user.name=sanity -c user.email=sanity@example.org commit -qm sanity
ignores=tests/sanity/ignore-2.14.txt
status=0

# What a test found, less what the ignore file lets pass (PATH TEST:CODE).
ignored() { # ignored TEST: filters "PATH:LINE:COLUMN: CODE message" lines on stdin
  local test=$1 line path code
  while IFS= read -r line; do
    path=${line%%:*}
    code=$(sed -E 's/^[^:]*:[0-9]+:[0-9]+: E?([a-z0-9-]+).*/\1/' <<<"$line")
    grep -qE "^$path $test:$code( |\$)" "$ignores" 2>/dev/null && continue
    printf '%s\n' "$line"
  done
}
# A checker's findings are its output: its own exit status says nothing more.
findings() { "$@" || true; }
report() { # report TEST: its findings on stdin; any fails the test
  local found
  found=$(ignored "$1")
  if [ -n "$found" ]; then
    printf '%s: %s\n' "$1" "$found"
    status=1
  else
    echo "sanity: $1 passed"
  fi
}

echo "== ansible-test's own"
ansible-test sanity --color no --python-interpreter /usr/bin/python3 --python 3.11 \
  --skip-test validate-modules --skip-test yamllint --skip-test pep8 --skip-test pylint \
  --skip-test ansible-doc --skip-test import --skip-test runtime-metadata --skip-test changelog \
  --skip-test pslint 2>&1 | grep -v -e '^WARNING: Using locale' -e '^WARNING: Reviewing' || status=1

echo "== with Debian's packages"
findings env PYTHONPATH="$work" /usr/bin/python3 "$sanity/validate-modules/validate.py" --format plain --arg-spec \
  --collection ansible_collections/korvinet/fleet --collection-version "$version" plugins/modules/*.py 2>&1 |
  sed -nE '/^[^ ]+:[0-9]+:[0-9]+: /p' | report validate-modules

git ls-files '*.yml' '*.yaml' 'plugins/*.py' | findings /usr/bin/python3 "$sanity/yamllint/yamllinter.py" |
  /usr/bin/python3 -c 'import json, sys
for m in json.load(sys.stdin)["messages"]:
    print("%(path)s:%(line)s:%(column)s: %(code)s %(message)s" % m)' 2>&1 | report yamllint

mapfile -t python < <(git ls-files '*.py')
ignore_pep8=$(grep -v '^#' "$sanity/pep8/current-ignore.txt" | grep . | paste -sd,)
findings pycodestyle --max-line-length 160 --config /dev/null --ignore "$ignore_pep8" "${python[@]}" | report pep8

mkdir -p "$work/pylint"
findings env PYLINTHOME="$work/pylint" PYTHONPATH="$sanity/pylint/plugins:$work" \
  ANSIBLE_TEST_MODULES_PATH="$root/plugins/modules/" ANSIBLE_TEST_MODULE_UTILS_PATH="$root/plugins/module_utils/" \
  /usr/bin/python3 -m pylint --jobs 0 --reports n --max-line-length 160 --max-complexity 20 \
  --rcfile "$sanity/pylint/config/collection.cfg" --output-format parseable \
  --load-plugins deprecated,string_format,unwanted,pylint.extensions.mccabe \
  --collection-name korvinet.fleet --collection-version "$version" "${python[@]}" 2>&1 |
  sed -nE 's/^([^:]+):([0-9]+): \[[A-Z]([0-9]+)\(([a-z-]+)\), [^]]*\] (.*)/\1:\2:0: \4 \5/p' | report pylint

echo meta/runtime.yml | findings /usr/bin/python3 "$sanity/code-smell/runtime-metadata.py" 2>&1 |
  sed -E 's/^([^:]+):([0-9]+):([0-9]+): /\1:\2:\3: runtime-metadata /' | report runtime-metadata

# Every plugin's and role's documentation as ansible-doc reads it, warnings
# being failures too.
ansible_doc() { # ansible_doc TYPE NAME
  local out
  out=$(ANSIBLE_COLLECTIONS_PATH=$work ansible-doc --json -t "$1" "korvinet.fleet.$2" 2>&1 >/dev/null) ||
    out="failed: $out"
  [ -z "$out" ] || printf '%s:0:0: ansible-doc %s\n' "$2" "$out"
}
{
  for module in plugins/modules/*.py; do ansible_doc module "$(basename "$module" .py)"; done
  for role in roles/*/; do ansible_doc role "$(basename "$role")"; done
} | report ansible-doc

/usr/bin/python3 -c 'import sys, yaml; yaml.safe_load(open("changelogs/changelog.yaml"))["releases"]' ||
  { echo "changelogs/changelog.yaml is not a changelog"; status=1; }
exit "$status"
