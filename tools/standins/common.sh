# Sourced by every stand-in of the simulated host. Reads the host's settings
# (simhost.conf beside the stand-in, written by simhost), logs the call to
# STATE/commands.log and, when the stand-in ends, its name and the time in
# milliseconds to STATE/ends.log. Settings per stand-in, NAME with '-' as '_':
#   delay_NAME=SECS  sleep before doing anything
#   fail_NAME=N      end with status N instead of doing the work
#   signal_NAME=SIG  end killed by signal SIG instead of doing the work
me=${0##*/}
key=${me//-/_}
. "${BASH_SOURCE[0]%/*}/simhost.conf"
printf '%s\n' "$me $*" >>"$state/commands.log"
trap 'printf "%s %s\n" "$me" "$(date +%s%3N)" >>"$state/ends.log"' EXIT
setting() { local v="${1}_$key"; printf '%s' "${!v:-}"; }
delay=$(setting delay)
[ -z "$delay" ] || sleep "$delay"
# The simulated failures, once the stand-in has been seen to run.
simulated_end() {
  local fail signal
  fail=$(setting fail)
  signal=$(setting signal)
  if [ -n "$signal" ]; then
    trap - EXIT
    printf "%s %s\n" "$me" "$(date +%s%3N)" >>"$state/ends.log"
    kill -"$signal" $$
  fi
  if [ -n "$fail" ]; then echo "$me: simulated failure" >&2; exit "$fail"; fi
}
