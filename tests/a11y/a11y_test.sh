#!/bin/bash
# The program as a screen reader sees it: the real program in the simulated
# host under Xvfb, on a private session bus with the accessibility bus and
# the GTK 2 bridge (gail, atk-bridge); screen_reader.py lists it with pyatspi
# while the probe clicks through a stable activation.
# usage: a11y_test.sh SOURCE_DIR KORVINET PROBE_MODULE
set -euo pipefail
src=$(cd "$1" && pwd)
korvinet=$(realpath "$2")
probe=$(realpath "$3")
work=$(mktemp -d -t korvinet-a11y.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat >"$work/inside" <<INSIDE
#!/bin/bash
"$korvinet" >"$work/stderr" 2>&1 &
program=\$!
status=0
timeout 40 /usr/bin/python3 "$src/tests/a11y/screen_reader.py" "$work" || status=\$?
touch "$work/window" "$work/box"
wait \$program || { echo "the program ended with \$?"; status=1; }
exit \$status
INSIDE
chmod +x "$work/inside"
"$src/tools/testbed/launch" --accessible --state "$work" --probe "$probe" --timeout 40 \
  --actions "shown;wait:{state}/window;click:RadioButton1;click:Button1;wait:{state}/box;dialog:ok;close" \
  -- "$work/inside"
