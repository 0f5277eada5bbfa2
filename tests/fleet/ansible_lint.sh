#!/bin/bash
# ansible-lint's production profile on the collection (its galaxy.yml and
# roles), the example playbooks and the closed network's test playbook, with the collection installed from its
# archive, as the playbooks expect it.
# usage: ansible_lint.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d -t korvinet-lint.XXXXXX)
trap 'rm -rf "$work"' EXIT
collections=$("$src/tools/collection" "$work")
cd "$src/ansible"
ANSIBLE_COLLECTIONS_PATH=$collections ansible-lint --offline -p production \
  playbook.yml waves.yml collection/galaxy.yml collection/roles/korvinet collection/roles/mirror \
  collection/playbooks/report.yml \
  "$src/tests/fleet/closed_network.yml"
