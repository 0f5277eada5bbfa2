#!/bin/bash
# Orca reading the program: orca_test.py in the simulated host, on a private
# X server and session bus (where Orca finds the accessibility bus).
# usage: orca_test.sh SOURCE_DIR KORVINET PROBE_MODULE VERSION
set -euo pipefail
src=$(cd "$1" && pwd)
exec "$src/tools/testbed/launch" --accessible --probe "$(realpath "$3")" --timeout 300 \
  -- /usr/bin/python3 "$src/tests/a11y/orca_test.py" "$(realpath "$2")" "$4"
