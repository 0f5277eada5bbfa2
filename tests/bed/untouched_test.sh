#!/bin/bash
# Nothing a program does in a simulated host reaches the machine: inside one
# (tools/testbed/simhost, the real APT), a program writes under /usr, /var, /etc,
# /root and /tmp, changes and removes files the machine has, installs a
# package that has files with dpkg -i, and runs the updater, which upgrades
# the host with the real apt-get. Afterwards every file of /usr, /var, /etc
# and /root that the host changed, made or removed (its own writable layer
# holds exactly those: each file it wrote, a whiteout for each it removed, the
# folders it made) is on the machine as it was (path, type, size, mode,
# owner, times, inode, link target), dpkg's status is byte for byte the same,
# and nothing the host wrote to /tmp is in the machine's /tmp. (Whatever else
# changes on a machine in use meanwhile, another suite's Ansible in /root
# among it, is not the host's and is only counted.) (/tmp and /var/tmp
# are the scratch space of whatever else runs on the machine, a compiler's
# temporaries among them, so there the host's own files are looked for by
# name.) The program must be seen to have done all of it inside, or the test
# proves nothing.
# The other way round, nothing the machine holds shows inside: what the
# machine has in /tmp, /var/tmp and /run (another program's files, a channel
# a killed run left) is not in the host's, which are its own.
# usage: untouched_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d -t korvinet-untouched.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$src/tools/testbed/vendor-mirror" build >/dev/null  # the cache the hosts share
trees=(/usr /var /etc /root)
# Each tree listed and sorted on its own, side by side: /usr and /root alone
# hold some 400,000 files here.
snapshot() { # OUT
  local tree pids=() pid
  for tree in "${trees[@]}"; do
    find "$tree" -xdev -path /var/tmp -prune -o -printf '%p %y %s %m %U %G %T@ %C@ %i %l\n' 2>/dev/null |
      LC_ALL=C sort -T "$work" >"$1${tree//\//.}" &
    pids+=("$!")
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  for tree in "${trees[@]}"; do cat "$1${tree//\//.}"; done >"$1"
}

# What the machine holds in its scratch and runtime folders, as other
# programs leave it there: none of it may show inside.
planted=("$(mktemp -d /tmp/korvinet-XXXXXX)" "$(mktemp /var/tmp/korvinet-machine.XXXXXX)"
  "$(mktemp -d /run/korvinet-machine.XXXXXX)")
trap 'rm -rf "$work" "${planted[@]}"' EXIT

# The host sees the state folder only: what it runs and installs goes there.
mkdir "$work/state"
# A package that installs files.
mkdir -p "$work/pkg/DEBIAN" "$work/pkg/usr/share/korvinet-bed" "$work/pkg/usr/bin"
printf 'Package: korvinet-bed\nVersion: 1.0\nArchitecture: all\nMaintainer: Korvinet tests <tests@example.org>\nDescription: files for the sealed host test\n' \
  >"$work/pkg/DEBIAN/control"
echo data >"$work/pkg/usr/share/korvinet-bed/data"
printf '#!/bin/sh\necho korvinet-bed\n' >"$work/pkg/usr/bin/korvinet-bed"
chmod 755 "$work/pkg/usr/bin/korvinet-bed"
dpkg-deb --root-owner-group -b "$work/pkg" "$work/state/korvinet-bed.deb" >/dev/null

cat >"$work/state/inside" <<INSIDE
#!/bin/bash
set -e
report() { echo "\$*" >>"\$SIMHOST_STATE/done"; }
for planted in ${planted[*]}; do
  if [ -e "\$planted" ]; then report "sees the machine's \$planted"; fi
done
report sealed
mkdir -p /usr/local/korvinet-bed && echo x >/usr/local/korvinet-bed/file && report usr
echo x >/var/lib/korvinet-bed && report var
echo x >/etc/korvinet-bed && echo changed >>/etc/issue && chmod 600 /etc/issue && report etc
rm -f /etc/debian_version && report removed
echo x >/root/korvinet-bed && report root
echo x >/tmp/korvinet-bed && mkdir -p /var/tmp/korvinet-bed && report tmp
dpkg -i "\$SIMHOST_STATE/korvinet-bed.deb" >/dev/null && [ "\$(korvinet-bed)" = korvinet-bed ] && report dpkg
apt update --error-on=any >/dev/null 2>&1 && astra-update -A -r -T >/dev/null 2>&1 && report update
report "release \$(cat /etc/astra_version) \$(cat /etc/astra/build_version)"
# Everything in the host's own layer, by type.
find "\$SIMHOST_STATE/layer" -mindepth 1 -printf '%y /%P\\n' >"\$SIMHOST_STATE/layer.list"
INSIDE
chmod +x "$work/state/inside"

snapshot "$work/before"
cp /var/lib/dpkg/status "$work/status.before"
"$src/tools/testbed/simhost" --state "$work/state" --show-layer \
  --put "/etc/apt/sources.list=$(cat "$src/tests/fixtures/stable.list")" -- "$work/state/inside" \
  >"$work/simhost.log" 2>&1 || { cat "$work/simhost.log"; fail "the program in the host failed"; }
snapshot "$work/after"

expected='sealed
usr
var
etc
removed
root
tmp
dpkg
update
release 1.8.7 1.8.7.9'
[ "$(cat "$work/state/done")" = "$expected" ] || { cat "$work/state/done"; fail "the program did not do all of it inside the host"; }
cmp -s "$work/status.before" /var/lib/dpkg/status || fail "dpkg's status on the machine changed"
leaked=$(find /tmp /var/tmp -maxdepth 1 -name 'korvinet-bed*')
[ -z "$leaked" ] || fail "the host's files are on the machine: $leaked"
# What the host changed under the trees: each file, link and whiteout of its
# layer, and each folder it made. A folder the machine has is in the layer
# only for what changed within it (listed itself), while its own times change
# with whatever the machine does there meanwhile (an X server compiling a
# keymap into /var/lib/xkb).
awk -v trees="^($(IFS='|' && echo "${trees[*]}"))(/|\$)" '
  NR == FNR { if ($2 == "d") folder[$1] = 1; next }
  $2 ~ trees && ($1 != "d" || !($2 in folder)) { print $2 }' \
  "$work/before" "$work/state/layer.list" >"$work/state/changed"
# The host's own list holds what it did, or the check below proves nothing.
for path in /usr/local/korvinet-bed/file /var/lib/korvinet-bed /etc/korvinet-bed /etc/issue /root/korvinet-bed \
  /usr/share/korvinet-bed/data /etc/debian_version /usr/local/korvinet-bed /var/lib/dpkg/info/korvinet-bed.list; do
  grep -qx "$path" "$work/state/changed" || fail "the host's list of its changes lacks $path"
done
for tree in /var/lib/apt/lists /var/cache/apt; do
  grep -q "^$tree/." "$work/state/changed" || fail "the host's list of its changes has nothing in $tree"
done
# What differs on the machine between the two looks, path by path: none of
# it may be a path the host changed.
diff "$work/before" "$work/after" | sed -n 's/^[<>] \([^ ]*\) .*/\1/p' | LC_ALL=C sort -u >"$work/differs" || true
LC_ALL=C sort -u "$work/state/changed" >"$work/changed"
reached=$(LC_ALL=C comm -12 "$work/differs" "$work/changed")
[ -z "$reached" ] || { printf '%s\n' "$reached" | head -20; fail "the machine's files changed"; }
echo "bed untouched: $(wc -l <"$work/changed") paths the host changed, made or removed, of $(wc -l <"$work/before") files of ${trees[*]}, as they were on the machine; dpkg's status and /tmp unchanged; none of the machine's ${#planted[@]} planted files seen inside ($(wc -l <"$work/differs") paths changed meanwhile by other programs)"
