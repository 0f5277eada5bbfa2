#!/bin/bash
# A display is not handed to a new X server while the one before it on that
# number is still on its way out. Xvfb, ending, closes its sockets and only
# then removes its socket file; a server started on the same number in
# between loses its file to the one leaving, and a client with a network
# namespace of its own (as in a simulated host), which reaches a server only
# through that file, finds no display. Here the first server's removal is
# held back two seconds (strace delays its unlink) while a second starts; a
# client in a namespace of its own must then reach the second.
# usage: xserver_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
pids=() first="" first_pid="" second="" second_pid=""
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null' EXIT

# serve VAR: a server from tools/testbed/xserver; VAR gets its display number
# and VAR_pid its pid once it serves.
serve() {
  local fd
  exec {fd}< <(exec "$src/tools/testbed/xserver")
  printf -v "${1}_pid" %s "$!"
  pids+=("$!")
  read -r -t 20 -u "$fd" "$1" || fail "no X server started"
  exec {fd}<&-
}

serve first
# Every unlink of the first server waits two seconds, once strace is on it.
strace -f -o /dev/null -e trace=unlink,unlinkat -e inject=unlink,unlinkat:delay_enter=2000000 \
  -p "$first_pid" 2>/dev/null &
pids+=("$!")
until grep -q '^TracerPid:[[:space:]]*[1-9]' "/proc/$first_pid/status"; do sleep 0.05; done
kill -TERM "$first_pid"
# Its sockets closed, its file not yet removed.
while grep -q "@/tmp/.X11-unix/X$first\$" /proc/net/unix; do sleep 0.05; done
serve second
wait "$first_pid" || true
kill -0 "$second_pid" 2>/dev/null || fail "the second server ended"
out=$(unshare --net -- /usr/bin/python3 -c \
  "import Xlib.display; print(Xlib.display.Display(':$second').screen().width_in_pixels)" 2>&1) ||
  fail "a client in a namespace of its own cannot reach :$second (the first was :$first): $out"
echo "PASS: :$first ended while :$second started; :$second serves ($out pixels wide)"
