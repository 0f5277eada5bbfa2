#!/bin/bash
# A stand-in that cannot read how it is to behave, or log what it does, fails
# loudly (status 125, "stand-in broken") and never takes a path that looks
# like its work done: a refresh that "succeeded" because the stand-in could
# not read its settings would let the program report what never happened.
# Each case breaks one thing in a simulated host, then calls each stand-in.
# usage: standins_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
fail() { echo "FAIL: $*"; exit 1; }

# What breaks, as shell commands in the host before the calls.
cases=(
  "settings missing|rm /usr/local/sbin/host.conf"
  "settings incomplete|sed -i '/^apt=/d' /usr/local/sbin/host.conf"
  "shared code missing|rm /usr/local/sbin/common.sh"
  "call log unwritable|rm -f \"\$SIMHOST_STATE/commands.log\"; mkdir \"\$SIMHOST_STATE/commands.log\""
  "too few descriptors|ulimit -n 5"
)
calls=("apt update --error-on=any" "fly-term --hide-menubar --hide-tabbar -e /bin/true" "astra-update -A -r -T")

checked=0
for entry in "${cases[@]}"; do
  name=${entry%%|*} breaking=${entry#*|}
  for call in "${calls[@]}"; do
    # Each call's status and standard error, as the host saw them.
    out=$("$src/tools/testbed/simhost" --apt standin -- /bin/bash -c "$breaking; $call 2>&1; echo \"status \$?\"" 2>&1) ||
      fail "$name, $call: the host itself failed: $out"
    # Loud: its own status and a word on standard error (its own, or the
    # shell's when not even a descriptor for that could be had).
    case "$out" in
      *"stand-in broken"*"status 125" | *"Too many open files"*"status 125") ;;
      *) fail "$name, $call: not a loud failure: $out" ;;
    esac
    checked=$((checked + 1))
  done
done
# The same host, unbroken, takes each call as it should: the cases above fail
# for what they break, not for the way the test calls.
out=$("$src/tools/testbed/simhost" --apt standin -- /bin/bash -c "apt update --error-on=any >/dev/null && astra-update -A -r -T >/dev/null && echo ok" 2>&1)
[ "$out" = ok ] || fail "an unbroken host's stand-ins failed: $out"
echo "stand-ins: $checked broken calls, each failed loudly; an unbroken host's worked"
