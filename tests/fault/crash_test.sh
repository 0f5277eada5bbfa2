#!/bin/bash
# Kills korvinet with SIGKILL at random moments of an activation, many times,
# and checks after each kill that /etc/apt/sources.list is either the complete
# old file or the complete new one. The kill comes from a kernel timer armed
# in the program's own process as the click reaches it (the probe's
# killclick), at a delay spread on a log scale from 100 us to 300 ms: on both
# sides of the replacement even while the program waits long for a core (the
# timer runs on), and the test fails unless some kills found each.
# usage: crash_test.sh SOURCE_DIR KORVINET PROBE_MODULE [RUNS]
set -euo pipefail
src=$(cd "$1" && pwd)
korvinet=$(realpath "$2")
probe=$(realpath "$3")
runs=${4:-200}
work=$(mktemp -d -t korvinet-crash.XXXXXX)
trap 'rm -rf "$work"' EXIT

cp "$src/tests/fixtures/old.list" "$work/old"
cp "$src/tests/fixtures/frozen-1.8.3.list" "$work/new"

# One simulated host for all runs; each run starts from the old file.
cat >"$work/runs" <<RUNS
#!/bin/bash
# Temporaries counted by a glob: a run is short, and processes cost.
shopt -s nullglob
old_kept=0 new_complete=0 damaged=0 killed=0 left=0 most=0
for i in \$(seq $runs); do
  cp "$work/old" /etc/apt/sources.list
  rm -f /etc/apt/sources.list.save
  status=0
  { timeout -s KILL 30 "$korvinet" >/dev/null 2>&1 || status=\$?; } 2>/dev/null
  [ "\$status" = 137 ] && killed=\$((killed + 1))
  if cmp -s /etc/apt/sources.list "$work/old"; then old_kept=\$((old_kept + 1))
  elif cmp -s /etc/apt/sources.list "$work/new"; then new_complete=\$((new_complete + 1))
  else damaged=\$((damaged + 1)); echo "run \$i: half-written:"; cat /etc/apt/sources.list; fi
  # A kill can leave its temporary; the next activation tidies it away, so
  # they never pile up.
  temporaries=(/etc/apt/.sources.list*)
  now=\${#temporaries[@]}
  [ "\$now" -gt 0 ] && left=\$((left + 1))
  [ "\$now" -gt "\$most" ] && most=\$now
done
echo "$runs runs, \$damaged half-written files (old kept \$old_kept, new complete \$new_complete, killed \$killed, runs after which a temporary was present \$left, never more than \$most at once)"
if [ "\$old_kept" = 0 ] || [ "\$new_complete" = 0 ]; then
  echo "the kills did not fall on both sides of the replacement"
  exit 1
fi
[ "\$damaged" = 0 ] && [ "\$killed" -ge $((runs * 9 / 10)) ] && [ "\$most" -le 2 ]
RUNS
chmod +x "$work/runs"
status=0
# Every run with the probe's click that arms the kill.
"$src/tools/testbed/launch" --state "$work/state" --bind "$work" --probe "$probe" --events /dev/null --timeout 20 \
  --actions "shown;killclick:Button1:100:300000;sleep:3000;close" -- "$work/runs" || status=$?
exit "$status"
