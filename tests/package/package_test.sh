#!/bin/bash
# Checks korvinet's Debian packages (built by build_debs.sh): the version,
# lintian, the desktop entry, the polkit policy, the files and modes each
# ships, their dependencies (korvinet-apply needs nothing of GTK, X or
# pkexec; the window needs its own korvinet-apply); then installs both into a
# throwaway root and starts the installed program from its desktop entry's
# command (pkexec) under Xvfb, in the simulated host, with a private system
# bus and polkit daemon.
# usage: package_test.sh SOURCE_DIR PROBE_MODULE DEBS_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
probe=$(realpath "$2")
debs=$(cd "$3" && pwd)
work=$(mktemp -d -t korvinet-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
deb="$debs/a/korvinet_${version}_amd64.deb"
apply_deb="$debs/a/korvinet-apply_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb"
[ -f "$apply_deb" ] || fail "no $apply_deb"

step "one version: CMake project, package and window caption"
project=$(sed -n 's/^project(korvinet VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
[ "${version%-*}" = "$project" ] || fail "package version $version, project version $project"
grep -q "Korvinet | \" KORVINET_VERSION" "$src/ui/source.cpp" || fail "caption not built from the version"

step "lintian"
# lintian's scratch files go with the test's (it leaves some in TMPDIR).
TMPDIR="$work" lintian --fail-on error,warning,info "$deb" "$apply_deb" || fail "lintian"

step "dependencies, as the built packages declare them and the programs link"
depends=$(dpkg-deb -f "$apply_deb" Depends)
if grep -Eiq 'gtk|gdk|pango|atk|x11|pkexec|polkit' <<<"$depends"; then
  fail "korvinet-apply depends on the desktop: $depends"
fi
dpkg-deb -x "$apply_deb" "$work/apply"
needed=$(objdump -p "$work/apply/usr/bin/korvinet-apply" | awk '$1 == "NEEDED" {print $2}')
if grep -Eiq 'gtk|gdk|pango|atk|X11|cairo' <<<"$needed"; then
  fail "korvinet-apply links the desktop: $needed"
fi
dpkg-deb -f "$deb" Depends | tr ',' '\n' | grep -qx " *korvinet-apply (= $version)" ||
  fail "korvinet does not depend on its own korvinet-apply: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$apply_deb" Description | grep -q 'korvinet-apply' || fail "korvinet-apply's description"
dpkg-deb -f "$deb" Description | grep -q 'korvinet-apply' || fail "korvinet's description names no korvinet-apply"

step "desktop entry and polkit policy"
dpkg-deb -x "$deb" "$work/x"
desktop-file-validate "$work/x/usr/share/applications/korvinet.desktop" || fail "desktop entry"
xmllint --noout --dtdvalid /usr/share/polkit-1/policyconfig-1.dtd \
  "$work/x/usr/share/polkit-1/actions/ru.korvinet.korvinet.policy" || fail "polkit policy"
policy="$work/x/usr/share/polkit-1/actions/ru.korvinet.korvinet.policy"
grep -q '<allow_active>auth_admin_keep</allow_active>' "$policy" || fail "allow_active"
grep -q 'exec.path">/usr/bin/korvinet<' "$policy" || fail "exec.path"
grep -q 'exec.allow_gui">true<' "$policy" || fail "allow_gui"
grep -qx 'Exec=pkexec /usr/bin/korvinet' "$work/x/usr/share/applications/korvinet.desktop" || fail "Exec"
grep -qx 'Icon=korvinet' "$work/x/usr/share/applications/korvinet.desktop" || fail "Icon"
zcat "$work/x/usr/share/man/man1/korvinet.1.gz" | grep -q '^.SH EXIT STATUS' || fail "manual page"
zcat "$work/x/usr/share/man/man1/korvinet.1.gz" | grep -q "^.TH KORVINET 1 .*korvinet ${project}" ||
  fail "manual page version"

step "files and modes"
for package in "$deb" "$apply_deb"; do
  name=${package##*/}
  dpkg-deb -c "$package" | awk -v p="${name%%_*}" '{print p, $1, $2, $6}'
done | sort >"$work/contents"
sort "$src/tests/package/contents.txt" | diff -u - "$work/contents" || fail "package contents"

step "install into a throwaway root"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-script-chrootless -i "$apply_deb" "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "dpkg -i"; }
dpkg --root="$root" -s korvinet | grep -q '^Status: install ok installed' || fail "not installed"
dpkg --root="$root" -s korvinet-apply | grep -q '^Status: install ok installed' || fail "korvinet-apply not installed"

step "start the installed program from its desktop entry under Xvfb"
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/korvinet.desktop")
mkdir "$work/state"
events="$work/state/events"
# Inside the simulated host: the installed files where the desktop entry
# expects them, a private system bus and polkit daemon for pkexec, and the
# probe's settings where pkexec's cleared environment cannot lose them. The
# probe is loaded as the host's own GTK settings say (its gtkrc): started
# through pkexec, the program loads no module its caller names.
setup="
set -e
cp -p '$root/usr/bin/korvinet' /usr/bin/korvinet
mkdir -p /usr/share/polkit-1/actions /run/dbus /etc/gtk-2.0
cp -p '$root'/usr/share/polkit-1/actions/* /usr/share/polkit-1/actions/
printf 'gtk-modules = \"%s\"\\n' '$probe' >/etc/gtk-2.0/gtkrc
"
cat >"$work/launch" <<LAUNCH
#!/bin/bash
printf 'PROBE_OUT=%s\nPROBE_ACTIONS=%s\nPROBE_TIMEOUT=%s\n' "\$PROBE_OUT" "\$PROBE_ACTIONS" "\$PROBE_TIMEOUT" \
  >/etc/korvinet-probe.conf
dbus-daemon --system --nofork --nopidfile &
bus=\$!
/usr/lib/polkit-1/polkitd --no-debug >/dev/null 2>&1 &
polkitd=\$!
for _ in \$(seq 100); do
  dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames 2>/dev/null |
    grep -q org.freedesktop.PolicyKit1 && break
  sleep 0.1
done
status=0
timeout 60 $exec_line || status=\$?
kill \$polkitd \$bus 2>/dev/null
wait 2>/dev/null
exit \$status
LAUNCH
chmod +x "$work/launch"
"$src/tools/testbed/launch" --state "$work/state" --bind "$work" --probe "$probe" --actions "shown;dump;close" \
  --timeout 20 --setup "$setup" -- "$work/launch" || fail "the installed program exited with $?"
grep -q $'^window\ttitle=Korvinet | '"${project}" "$events" || { cat "$events" 2>/dev/null; fail "no window"; }
grep -q $'^widget\tname=Label2\t.*text=Версия ОС: 1.8.3' "$events" || fail "no release information"
echo "packages korvinet_${version}_amd64.deb and korvinet-apply_${version}_amd64.deb: all checks passed"
