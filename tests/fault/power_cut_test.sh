#!/bin/bash
# Cuts the power at random moments of an activation on a real ext4 file
# system, many times, and checks what the disk held at each cut once its
# journal is replayed: /etc/apt/sources.list is the complete old list or the
# complete new one, sources.list.save (where present) the complete old list,
# at most one temporary of ours is left, and the file system is clean.
#
# /etc/apt of the simulated host is an ext4 image on a loop device, mounted
# with noauto_da_alloc (no rename heuristic to hide a missing fsync) and
# commit=1 (the journal committed every second). A cut: SIGKILL from a timer
# in the program's own process, log-uniform from 100 us to 2 s after the
# click, so that cuts fall on both sides of the replacement even while the
# program waits long for a core (the timer runs on); then a random 0 to 2 s
# wait (journal commits land, dirty data is not written back for 30 s); then
# a copy of the image file, which is what reached the disk: the mounted file
# system's page cache is lost with the cut. The copy is mounted read-write to
# replay its journal.
#
# usage: power_cut_test.sh [--entries] SOURCE_DIR PROGRAM PROBE_MODULE CUTS [SHIM]
# PROGRAM is korvinet; with SHIM (the fault shim), fsync and fdatasync do
# nothing: the cuts must then find damaged lists, or the test could not catch
# a missing sync. With --entries, PROGRAM is korvinet-apply, turning a
# leftover vendor entry of sources.list.d off before it writes the list (a
# change set of the entry file, the .save, the list and the run's record),
# and the cut is SHIM's own timer in it, log-uniform from 100 us to 2 s
# after it starts: the entry file, too, is its complete old or complete new
# self at every cut.
set -euo pipefail
entries=""
if [ "${1:-}" = --entries ]; then entries=1; shift; fi
src=$(cd "$1" && pwd)
korvinet=$(realpath "$2")
probe=$(realpath "$3")
cuts=$4
shim=${5:+$(realpath "$5")}
# A cut is mostly the wait for the journal (below), not work: more hosts
# than cores keep the cores busy.
workers=4
work=$(mktemp -d -t korvinet-power.XXXXXX)

# Every mount and loop device of ours goes, whatever ended the run.
cleanup() {
  set +e
  grep -o " $work/[^ ]*" /proc/mounts | sort -r | while read -r m; do umount -l "$m"; done
  for dev in $(losetup -j "$work" -n -O NAME 2>/dev/null; losetup -n -O NAME,BACK-FILE | awk -v w="$work" 'index($2, w) == 1 {print $1}'); do
    losetup -d "$dev"
  done
  rm -rf "$work"
}
trap cleanup EXIT

cp "$src/tests/fixtures/old.list" "$work/old"
cp "$src/tests/fixtures/frozen-1.8.3.list" "$work/new"
cp "$src/tests/fixtures/old-stable.list" "$work/entry-old"
printf '# korvinet-disabled: %s' "$(cat "$work/entry-old")" >"$work/entry-new"
echo >>"$work/entry-new"

# The disk as it was before the activation: the old list (and the leftover
# entry), synced.
mkdir -p "$work/template/sources.list.d"
cp "$work/old" "$work/template/sources.list"
[ -z "$entries" ] || cp "$work/entry-old" "$work/template/sources.list.d/old-stable.list"
mkfs.ext4 -q -F -d "$work/template" "$work/template.img" 16M >/dev/null

# One worker per simulated host: cuts one after another, a line per cut.
cat >"$work/cuts" <<'CUTS'
#!/bin/bash
set -uo pipefail
work=$1 id=$2 count=$3 korvinet=$4 shim=$5 entries=$6
img=$work/disk$id.img copy=$work/copy$id.img look=$work/look$id events=$work/events$id
mkdir -p "$look"
wrapper=() args=()
if [ -n "$entries" ]; then
  args=(frozen 1.8.3 --disable-other-vendor-entries --refresh)
elif [ -n "$shim" ]; then
  wrapper=(env LD_PRELOAD="$shim" FAULT_NOSYNC=1)
fi
# What a cut does besides the program is counted by the shell itself, not by
# processes of their own: there are hundreds of cuts.
shopt -s nullglob
refreshes() { # refreshes VAR: the refreshes started so far, into VAR
  local line n=0
  while IFS= read -r line; do [[ $line != "apt "* ]] || n=$((n + 1)); done <"$KORVINET_HOST_STATE/commands.log"
  printf -v "$1" '%d' "$n"
}
for i in $(seq "$count"); do
  cp --sparse=always "$work/template.img" "$img"
  mount -o loop,noauto_da_alloc,commit=1 "$img" /etc/apt || { echo "cut $id.$i: no mount"; continue; }
  refreshes before
  killed=0
  : >"$events"
  delay=-
  if [ -n "$entries" ]; then
    # Log-uniform from 100 us to 2 s: the shell's own arithmetic, in tenths
    # of a decade (e^(ln 100 + r (ln 2e6 - ln 100))).
    delay=$(awk -v r="$RANDOM" 'BEGIN { printf "%d", exp(log(100) + r / 32767 * (log(2000000) - log(100))) }')
    wrapper=(env LD_PRELOAD="$shim" FAULT_KILL_AFTER_US="$delay")
  fi
  { timeout -s KILL 30 "${wrapper[@]}" "$korvinet" "${args[@]}" >/dev/null 2>&1 || killed=$?; } 2>/dev/null
  # When the timer was to fire, from the probe's "armed" event.
  while IFS=$'\t' read -r kind field; do
    [ "$kind" != armed ] || delay=$((${field#delay_ns=} / 1000))
  done <"$events"
  refresh=no
  refreshes after
  [ "$after" = "$before" ] || refresh=yes
  printf -v pause '%d.%03d' $((RANDOM % 2)) $((RANDOM % 1000))
  sleep "$pause"
  cp --sparse=always "$img" "$copy"  # what the disk held at the cut
  umount /etc/apt || umount -l /etc/apt
  # Replay the journal, then look.
  if ! mount -o loop "$copy" "$look"; then echo "cut $id.$i: delay_us=$delay killed=$killed unmountable"; continue; fi
  if cmp -s "$look/sources.list" "$work/old"; then list=old
  elif cmp -s "$look/sources.list" "$work/new"; then list=new
  else list=damaged; fi
  save=none
  if [ -e "$look/sources.list.save" ]; then
    if cmp -s "$look/sources.list.save" "$work/old"; then save=old; else save=damaged; fi
  fi
  entry=none
  if [ -n "$entries" ]; then
    if cmp -s "$look/sources.list.d/old-stable.list" "$work/entry-old"; then entry=old
    elif cmp -s "$look/sources.list.d/old-stable.list" "$work/entry-new"; then entry=new
    else entry=damaged; fi
  fi
  temporaries=("$look"/.sources.list*.korvinet-* "$look"/sources.list.d/.*.korvinet-*)
  temps=${#temporaries[@]}
  [ "$list" = damaged ] && { echo "--- cut $id.$i: sources.list is"; od -c "$look/sources.list" | head -5; }
  umount "$look"
  e2fsck -fn "$copy" >/dev/null 2>&1 && fsck=clean || fsck=unclean
  echo "cut $id.$i: delay_us=$delay killed=$killed refresh=$refresh list=$list save=$save entry=$entry temporaries=$temps fsck=$fsck"
done
CUTS
chmod +x "$work/cuts"

start=$(date +%s)
per=$(((cuts + workers - 1) / workers))
pids=()
for id in $(seq "$workers"); do
  n=$per
  [ $((id * per)) -le "$cuts" ] || n=$((cuts - (id - 1) * per))
  mkdir -p "$work/state$id"
  "$src/tools/testbed/launch" --state "$work/state$id" --bind "$work" --probe "$probe" --events "$work/events$id" \
    --timeout 20 \
    --actions "shown;killclick:Button1:100:2000000;sleep:3000;close" --tool apt=delay:2 --loop-devices \
    -- "$work/cuts" "$work" "$id" "$n" "$korvinet" "$shim" "$entries" >"$work/log$id" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
cat "$work"/log* | grep -v '^cut ' || true

lines=$(cat "$work"/log* | grep '^cut ' || true)
count() { grep -c "$1" <<<"$lines" || true; }
done_cuts=$(count 'fsck=')
old=$(count 'list=old')
new=$(count 'list=new')
damaged=$(($(count 'list=damaged') + $(count 'save=damaged') + $(count 'entry=damaged') + $(count unmountable)))
entry_old=$(count 'entry=old')
entry_new=$(count 'entry=new')
temporaries=$(grep -c 'temporaries=[1-9]' <<<"$lines" || true)
too_many=$(grep -c 'temporaries=[2-9]' <<<"$lines" || true)
unclean=$(count 'fsck=unclean')
killed=$(count 'killed=137')
refreshed=$(count 'refresh=yes')
mode=""
[ -z "$entries" ] || mode=", an entry file turned off in the same run (old kept $entry_old, new complete $entry_new)"
[ -n "$entries" ] || [ -z "$shim" ] || mode=", fsync and fdatasync made no-ops"
echo "power cuts$mode: $done_cuts cuts, $damaged damaged (old kept $old, new complete $new, killed $killed, after the refresh had started $refreshed, cuts after which a temporary was found $temporaries, more than one $too_many, unclean file systems $unclean) in $(($(date +%s) - start)) s"

# A failed run shows every cut, in the order of their delays.
show_cuts_if_failed() {
  local status=$?
  [ "$status" = 0 ] || sort -t= -k2 -n <<<"$lines"
  cleanup
}
trap show_cuts_if_failed EXIT
[ "$done_cuts" = "$cuts" ] || { echo "only $done_cuts of $cuts cuts were made"; exit 1; }
[ "$killed" -ge $((cuts * 9 / 10)) ] || { echo "too few cuts landed during the activation"; exit 1; }
if [ -n "$shim" ] && [ -z "$entries" ]; then
  [ "$damaged" -gt 0 ] || { echo "a writer that never syncs was not caught"; exit 1; }
else
  if [ "$old" = 0 ] || [ "$new" = 0 ]; then
    echo "the cuts did not fall on both sides of the replacement"
    exit 1
  fi
  if [ -n "$entries" ] && { [ "$entry_old" = 0 ] || [ "$entry_new" = 0 ]; }; then
    echo "the cuts did not fall on both sides of the entry file's change"
    exit 1
  fi
  [ "$damaged" = 0 ] && [ "$too_many" = 0 ] && [ "$unclean" = 0 ]
fi
