# shellcheck shell=bash
# Sourced by every stand-in of a simulated host (and by tools/testbed/host-setup for
# tool_setting). Reads the host's settings (host.conf beside the stand-in,
# written by tools/testbed/host-setup), logs the call to STATE/commands.log and,
# when the stand-in ends, its name and the time in milliseconds to
# STATE/ends.log.
#
# How a stand-in behaves, one --tool NAME=KIND[:ARG] each (the last of a
# KIND counts):
#   NAME=fail[:N]        ends with status N (default 100) without doing its work
#   NAME=signal:SIG      ends killed by signal SIG without doing its work
#   NAME=delay:SECS      sleeps SECS before anything else
#   NAME=await:FILE      waits (30 s at most) for STATE/FILE to exist before
#                        anything else: a test's other party has done its part
#   NAME=await-channel:FILE
#                        waits (30 s at most) until STATE/FILE holds, as a
#                        line, the channel the stand-in runs from (the folder
#                        of the program's script that started it): the other
#                        party has done its part for this very run
#   NAME=missing         is not on PATH
#   fly-term=xterm|inline|detached|string|joined|split
#                        how the terminal takes and runs its command
#                        (tools/testbed/standins/fly-term; default: xterm on a display
#                        where it is installed, else inline)
#   astra-update=release:BUILD
#                        a successful update leaves the release files as the
#                        vendor's packages of BUILD would (the build version
#                        BUILD, the OS version BUILD without its last part);
#                        the real updater gets them from the packages it
#                        installs
#   astra-update=run:SCRIPT
#                        a successful update also runs SCRIPT (shell)
#   mirror=stopped|key:other|ca:other|tamper:inrelease|tamper:packages|
#          unsigned|missing:BRANCH
#                        the copy of the vendor's repositories is not served;
#                        signed by a key / served with a certificate that APT
#                        does not trust; its InRelease or Packages files
#                        changed after signing; not signed at all; or without
#                        the frozen BRANCH (tools/testbed/vendor-mirror)
#   list=stable|frozen:BRANCH|none
#                        the host's source list already holds those entries
#                        (tests/fixtures), or there is none
#   build-file=unreadable
#                        /etc/astra/build_version cannot be read
#   systemd=standin      services are managed by tools/testbed/standins/systemctl
#                        (the host has no systemd of its own)
#   etc-apt=read-only    /etc/apt is on a read-only mount
#   syslog=missing       the host has no log socket (/dev/log); by default
#                        tools/testbed/standins/log-socket takes every message into
#                        STATE/syslog.log
# For the stand-ins, NAME is fly-term, apt (apt and apt-get alike) or
# astra-update; list,
# build-file, etc-apt, mirror, systemd and syslog are the host's own
# (tools/testbed/host-setup).
# shellcheck disable=SC2154  # state, apt and tools come from host.conf
# A stand-in that cannot read how it is to behave, or log what it does, fails
# (status 125, as a program that could not be run): it must never do, or
# pretend to do, the real tool's work in its place.
broken() {
  echo "${0##*/}: stand-in broken: $*" >&2
  exit 125
}
# shellcheck source=/dev/null  # host.conf is written by tools/testbed/host-setup
. "${BASH_SOURCE[0]%/*}/host.conf" || broken "cannot read its settings (${BASH_SOURCE[0]%/*}/host.conf)"
if [ -z "${state:-}" ] || [ -z "${apt:-}" ] || [[ ${tools@a} != *a* ]]; then
  broken "its settings (host.conf) are incomplete"
fi

# tool_setting VAR NAME KIND: VAR gets the ARG of the last NAME=KIND[:ARG],
# "yes" when it has none, nothing when there is none. Into a variable, not
# printed: a command substitution would fork the shell for each setting.
tool_setting() {
  local setting_ value_=""
  for setting_ in "${tools[@]}"; do
    if [ "$setting_" = "$2=$3" ]; then value_=yes; fi
    case "$setting_" in "$2=$3:"*) value_=${setting_#"$2=$3:"} ;; esac
  done
  printf -v "$1" '%s' "$value_"
}
[ -z "${settings_only:-}" ] || return 0

me=${0##*/}
# apt and apt-get are APT's two faces: one tool's settings (apt=fail...).
tool=$me
[ "$me" != apt-get ] || tool=apt
printf '%s\n' "$me $*" >>"$state/commands.log" || broken "cannot log its call to $state/commands.log"
# The stand-in's name and the time in milliseconds (without starting date).
log_end() {
  local t=${EPOCHREALTIME/./}
  printf '%s %s\n' "$me" "${t%???}" >>"$state/ends.log" || broken "cannot log its end to $state/ends.log"
}
trap log_end EXIT
# setting VAR KIND: this stand-in's own setting of KIND (tool_setting).
setting() { tool_setting "$1" "$tool" "$2"; }
setting delay delay
[ -z "$delay" ] || sleep "$delay"
# await_for TEST: TEST (a command) is true, looked at for 30 s at most.
await_for() {
  for _ in {1..300}; do
    if "$@"; then return 0; fi
    sleep 0.1
  done
}
setting await await
if [ -n "$await" ]; then await_for test -e "$state/$await" || true; fi
setting await_channel await-channel
if [ -n "$await_channel" ]; then
  # The script that started this stand-in is its parent's last argument.
  mapfile -d '' -t parent_args </proc/$PPID/cmdline
  channel=${parent_args[-1]%/*}
  await_for grep -qxF "$channel" "$state/$await_channel" 2>/dev/null || true
fi

# Whether the stand-in is to fail instead of doing its work.
failing() {
  local fail signal
  setting fail fail
  setting signal signal
  [ -n "$fail$signal" ]
}

# Ends the stand-in as told, once it has been seen to run.
simulated_end() {
  local fail signal
  setting fail fail
  setting signal signal
  if [ -n "$signal" ]; then
    trap - EXIT
    log_end
    kill -"$signal" $$
  fi
  if [ -n "$fail" ]; then
    [ "$fail" != yes ] || fail=100
    echo "$me: simulated failure" >&2
    exit "$fail"
  fi
}
